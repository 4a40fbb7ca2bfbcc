#pragma once

#include "processor/RecordingFifo.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <optional>

/** Records the processor's input into a take: a 24-bit WAV file at the host's sample rate
    with the input's channels.

    The audio thread only copies each block into a RecordingFifo; a writer thread polls
    that queue every few milliseconds and writes the file. A take follows the host's
    transport: started while the host is stopped it waits (armed) for playback, and it
    ends when playback stops, on stop(), at the longest take the service accepts, or at
    the first write the disk refuses. The host position of its first sample becomes the
    file's Broadcast Wave time reference. The file's header tells the length written so
    far at least once a second, so a take survives the host's crash but for its last
    second. The recorder tells its listeners (on the message thread) when its state
    changes and when a take is finished.
*/
class TakeRecorder final : public juce::ChangeBroadcaster
{
public:
    enum class State
    {
        idle,
        armed,     // waits for the host's playback
        recording, // the audio thread queues the input
        finishing  // the writer empties the queue and closes the file
    };

    /** Why a take ended. The processor tells the user what an ending means when the take
        is reported (LarkhelmProcessor::takeEnded): an ending that needs a message gets
        its value here and its text there.
    */
    enum class Ending
    {
        stopPressed,
        transportStopped,
        timeLimit,
        cancelled,         // stopped while armed: nothing was recorded, the file is gone
        hostStoppedPlugin, // prepareToPlay or releaseResources ended it
        positionJumped,    // the host's playing position jumped (a loop, a relocation)
        diskFull,          // the disk had no room for a write: the file keeps what it took
        writeFailed        // the disk refused a write for another reason
    };

    struct Take
    {
        juce::File file;
        juce::int64 lengthInSamples = 0; // as in the file, lost samples included as silence
        juce::int64 samplesLost = 0;     // those of them that are in the file
        juce::int64 timeReference = 0;
        double sampleRate = 0.0;
        int numChannels = 0;
        Ending ending = Ending::stopPressed;
        bool written = true; // false when the file could not be kept whole
    };

    /** The longest take the service accepts, in seconds; a take stops one sample short of it. */
    static constexpr double maxTakeSeconds = 600.0;

    TakeRecorder();
    ~TakeRecorder() override;

    /** Allocates the queue for the sample rate and the input's channels. Ends a take in
        progress, as release() does. Never called while process() runs (the hosts'
        prepareToPlay contract).
    */
    void prepare (double sampleRate, int numInputChannels, int maximumBlockSize);

    /** The host stops calling process() for now (it deactivates or re-prepares the
        plug-in): a take in progress ends with what it holds, and waits until its file is
        closed; an armed one, which holds nothing, ends with its empty file deleted. Never
        called while process() runs.
    */
    void release();

    /** Whether takes start with the host's playback and end when it stops. Off in the
        stand-alone app, whose play head only counts samples and never "plays".
    */
    void setFollowsTransport (bool follows) { followsTransport = follows; }

    /** Whether a take starts only with a block that began after arm() called
        onActiveChanged. For an input that onActiveChanged switches on (the stand-alone
        app's muted input): a device callback already under way may have been handed the
        silence of the switched-off input, and must not start the take.
    */
    void setStartsWithAFreshBlock (bool fresh) { startsWithAFreshBlock = fresh; }

    //==============================================================================
    // Message thread.

    /** Opens the take's file and arms: the take starts with the first block in which the
        host plays (at once when it already plays). False when the recorder is busy, has
        no sample rate yet, or the file cannot be opened.
    */
    bool arm (const juce::File& target);

    /** Ends the take, or cancels an armed one (its file is deleted). */
    void stop();

    /** Ends a take in progress as stop() does, waits for its file to be closed, and lets
        go of it: its report then finds no one. For the owner's teardown, on the message
        thread or holding its lock.
    */
    void shutdown();

    State getState() const noexcept { return stateOf (state.load()); }
    bool isActive() const noexcept { return getState() != State::idle; }

    /** The recorded time of the running take, in seconds. */
    double getElapsedSeconds() const noexcept;

    /** The samples of the running take that are in its file so far, lost ones included. */
    juce::int64 getSamplesWritten() const noexcept { return samplesWritten.load(); }

    /** The samples of the running take that found no room in the queue so far. */
    juce::int64 getSamplesLost() const noexcept { return fifo.getSamplesLost(); }

    /** The highest magnitude of the input since the last call. */
    float takePeakLevel() noexcept { return peakLevel.exchange (0.0f); }

    /** The last finished take, if any. */
    const std::optional<Take>& getLastTake() const noexcept { return lastTake; }

    /** Called on the message thread when a take becomes active (true), before its first
        block can be recorded, and when it is over (false).
    */
    std::function<void (bool active)> onActiveChanged;

    /** Stands for a stalled disk in tests: the writer stops emptying the queue until released. */
    void holdWriter (bool shouldHold) noexcept { writerHeld = shouldHold; }

    //==============================================================================
    // Audio thread.

    /** Queues the block's first numInputChannels channels while recording. Allocates
        nothing, takes no lock and makes no system call, except in an offline render
        (nonRealtime): there it waits for room, since losing samples would spoil the
        bounce and the host waits for the block anyway, with no device to starve.
    */
    void process (const juce::AudioBuffer<float>& block, juce::AudioPlayHead* playHead, bool nonRealtime) noexcept;

private:
    class Writer;

    // The state and, once finishing, why, travel in one atomic so that the first of the
    // threads to end a take also gives the reason.
    static constexpr int finishingBase = (int) State::finishing;
    static State stateOf (int value) noexcept { return value >= finishingBase ? State::finishing : (State) value; }

    bool beginFinishing (Ending) noexcept;
    void finishTake (Take);
    void endWriter();

    RecordingFifo fifo;
    std::unique_ptr<Writer> writer;
    std::optional<Take> lastTake;

    double sampleRate = 0.0;
    int numChannels = 0;
    bool followsTransport = true, startsWithAFreshBlock = false;

    // The audio thread's own: where the host's position should be at the next block of
    // the running take, when the host gives one.
    std::optional<juce::int64> nextPosition;

    // process() calls that began before this count of processSequence may have come
    // before onActiveChanged (true) had its effect.
    std::atomic<juce::uint32> firstFreshSequence { 0 };

    std::atomic<int> state { (int) State::idle };
    std::atomic<juce::int64> recordedSamples { 0 }, samplesWritten { 0 }, timeReference { 0 }, sampleLimit { 0 };
    std::atomic<float> peakLevel { 0.0f };
    std::atomic<bool> writerHeld { false };

    // Odd while process() runs: lets the writer know that no block is still being queued
    // once the take is finishing.
    std::atomic<juce::uint32> processSequence { 0 };

    JUCE_DECLARE_WEAK_REFERENCEABLE (TakeRecorder)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TakeRecorder)
};
