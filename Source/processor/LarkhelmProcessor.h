#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "processor/PreviewReadAhead.h"
#include "processor/ResultPlayer.h"
#include "processor/StandaloneInput.h"
#include "processor/TakeRecorder.h"
#include "service/track/TrackRenderer.h"
#include "service/track/TrackState.h"

class ServiceSession;
class WindowPreparation;

/** The one audio processor of both deliverables: passes the host's audio through
    (silence in the stand-alone app), plays a preview file over it, and owns the
    process's settings store and service session with the other instances.
*/
class LarkhelmProcessor final : public juce::AudioProcessor,
                                private juce::ChangeListener,
                                private juce::AsyncUpdater
{
public:
    LarkhelmProcessor();
    ~LarkhelmProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlock;

    /** While the host bypasses the plug-in its input passes unchanged, and a take goes on
        recording it: the track is still being played.
    */
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    using juce::AudioProcessor::processBlockBypassed;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int) override;
    const juce::String getProgramName (int) override;
    void changeProgramName (int, const juce::String&) override;

    void getStateInformation (juce::MemoryBlock&) override;
    void setStateInformation (const void*, int) override;

    bool isBusesLayoutSupported (const BusesLayout&) const override;

    /** The user's work on this track: the chosen file, artist and pitch, the takes and the
        renders. Saved with the project; windows are views of it. Message thread only.
    */
    larkhelm::TrackDocument& getDocument() noexcept { return document; }

    /** Renders the chosen file for the chosen artist, found by its id in the session's
        catalogue. False, with nothing started, when either is missing or a job runs.
    */
    bool startRender();

    /** Renders the chosen file once for each marked artist that the catalogue offers, all
        at once, with the same pitch; with none marked, as startRender(). False, with
        nothing started, when there is no file or no marked artist is offered, or while a
        render runs.
    */
    bool startRenders();

    /** Cancels the render with this key alone; false when it is not running. */
    bool cancelRender (const juce::String& renderKey);

    /** Where the render with this key stands; Phase::none when it is not running. Views
        follow the renderer's change messages (getRenderer()) to know when to ask again.
    */
    RenderProgress getRenderProgress (const juce::String& renderKey) const;

    /** Renders an interrupted render again. */
    bool renderAgain (const juce::String& renderKey);

    /** The renders' driver, with their jobs; it sends a change message whenever a render
        moves. Message thread only.
    */
    TrackRenderer& getRenderer();

    /** The settings store that every instance of the process shares, created on first
        use; it reads the stored token only when a window asks for it. Message thread only.
    */
    juce::PropertiesFile* getSettings();

    /** Starts playing the file over the output, replacing any preview, or stops the
        preview when the file is the one already playing. False, and nothing changed, when
        no audio format can read the file; the file is never touched. Message thread only.
    */
    bool togglePreview (juce::File file);

    /** The file of the installed preview, or an empty file when none plays. */
    juce::File getPreviewFile() const { return previewFile; }

    /** How far the installed preview has played, in seconds into its file; nothing when
        none is installed. Message thread only.
    */
    std::optional<double> getPreviewPosition() const;

    /** Plays the finished render's result over the output, replacing a preview. While
        another result plays, the new one continues at the same position in the take, with
        a short crossfade. False, with nothing changed, when the render has no result that
        can be read. Message thread only.
    */
    bool playResult (const juce::String& renderKey);

    /** Stops the result that plays, if any. Message thread only. */
    void stopResultPlayback();

    /** The key of the render whose result plays, or empty text. Message thread only. */
    juce::String getPlayingRenderKey() const;

    /** How far the playing result is, in seconds into its file. Message thread only. */
    std::optional<double> getResultPosition() const;

    /** The renderer's first job, which a single render runs on, created on first use; it
        outlives the editor, and destroying the processor cancels it. Message thread only.
    */
    RenderJob& getRenderJob();

    /** The recorder of the input, which the Record button drives. Message thread only. */
    TakeRecorder& getTakeRecorder() { return takeRecorder; }

    /** The standing with the service (token, catalogue, asset downloads) that every
        instance of the process shares, created on first use; windows are views of it.
        Message thread only.
    */
    ServiceSession& getSession();

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void handleAsyncUpdate() override;
    void takeRecorderWentIdle();
    void takeEnded (const TakeRecorder::Take&);
    void restoreTrack (const larkhelm::TrackStateRead&);
    void resumeRenders();

    /** The catalogue's record of the artist with this id, as the session holds it now. */
    juce::ValueTree findOfferedArtist (const juce::String& artistId);
    void preparePreview (juce::ResamplingAudioSource&, double fileSampleRate, double hostSampleRate, int samplesPerBlock);
    PreviewReadThread& getReadThread();
    void stopPreview();

    // The process's settings store, service session and picture cache, shared by every
    // instance: taken on first use, so that a host that only scans the plug-in starts
    // nothing; let go when the instance goes, the last one ending them.
    struct SharedParts;
    std::unique_ptr<SharedParts> shared;
    SharedParts& getShared();
    larkhelm::TrackDocument document;
    bool listensToSession = false;
    std::unique_ptr<TrackRenderer> renderer; // with its render jobs, made on first use
    // Outlives the preview that reads on it; made with the first preview, so that a host
    // that only scans the plug-in starts no thread.
    std::unique_ptr<juce::SharedResourcePointer<PreviewReadThread>> previewReadThread;
    std::unique_ptr<juce::ResamplingAudioSource> previewSource;
    juce::BufferingAudioReader* previewReader = nullptr; // inside previewSource, swapped with it
    std::atomic<juce::int64> previewPlayedSamples { 0 }; // host samples rendered since installation
    juce::File previewFile;
    ResultPlayer resultPlayer; // after the read thread, which its voices read on
    TakeRecorder takeRecorder;
    larkhelm::StandaloneInputMute inputMute;

    // Makes what the process's windows draw with once the host activates the instance, so
    // that its first window opens quickly; a host that only scans the plug-in makes nothing.
    std::unique_ptr<WindowPreparation> windowPreparation;
    juce::File lastEndedTake;

    // A preview asked for before the host gave a sample rate waits for prepareToPlay;
    // until then it renders silence.
    double previewFileSampleRate = 0.0;
    bool previewAwaitsPrepare = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LarkhelmProcessor)
};
