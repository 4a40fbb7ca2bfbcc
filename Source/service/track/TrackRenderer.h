#pragma once

#include "service/api/RenderJob.h"
#include "service/track/TrackDocument.h"

/** How far one render has come, for the renders list: its phase, and the share of its
    upload or download done (0 to 1; negative when the length is unknown).
*/
struct RenderProgress
{
    enum class Phase
    {
        none,
        uploading,
        rendering,
        downloading
    };

    Phase phase = Phase::none;
    float fraction = 0.0f;
};

/** Starts the track's renders on the render job and keeps their records in the track's
    document current: the job id once the upload is taken, each step, and how it ended.
    A render that was rendering when the project was saved is followed again, by its
    job id, once a token is there. Message thread only.
*/
class TrackRenderer final : public juce::ChangeBroadcaster,
                            private juce::ChangeListener
{
public:
    TrackRenderer (larkhelm::TrackDocument&, RenderJob&);
    ~TrackRenderer() override;

    /** Renders the document's chosen file with its pitch for the catalogue record given.
        Returns the new render's key, or empty text when the job is busy.
    */
    juce::String start (const juce::ValueTree& artistRecord, const juce::String& token);

    /** Renders an earlier render's input again with its artist and pitch, in its place in
        the list. False when the job is busy or there is no such render.
    */
    bool renderAgain (const juce::String& key, const juce::ValueTree& artistRecord, const juce::String& token);

    /** Follows the oldest render still waiting for its job's result, when the job is free. */
    void resumeWaiting (const juce::String& token);

    /** True while a saved render waits to be followed again. */
    bool hasWaitingRender() const;

    /** Where the render with this key is while it runs; phase none for any other. */
    RenderProgress getProgress (const juce::String& key) const;

    /** Cancels the render with this key; false when it is not the one running. */
    bool cancel (const juce::String& key);

    /** The key of the render the job runs, or empty text. */
    const juce::String& getRunningKey() const noexcept { return runningKey; }

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void begin (const juce::String& key, const juce::ValueTree& artistRecord, const juce::String& token);
    const larkhelm::RenderRecord* firstWaiting() const;

    larkhelm::TrackDocument& document;
    RenderJob& job;
    juce::String runningKey;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TrackRenderer)
};
