#pragma once

#include "service/api/RenderJob.h"
#include "service/track/TrackDocument.h"

#include <array>

/** Where one render stands, as a view shows it: its phase and the share of the current
    transfer done (0 to 1, negative while its length is unknown; 0 while rendering).
*/
struct RenderProgress
{
    enum class Phase
    {
        none, ///< not running: finished, failed, cancelled, or no such render
        uploading,
        rendering,
        downloading
    } phase = Phase::none;

    float fraction = 0.0f;

    bool operator== (const RenderProgress&) const = default;
};

/** Starts the track's renders, up to maxJobs at once, each on a render job of its own
    (all on the process's one transfer worker), and keeps their records in the track's
    document current: the job id once the upload is taken, each step, and how it ended.
    A render that was rendering when the project was saved is followed again, by its job
    id, once a token is there.

    It sends a change message whenever any of its jobs moves: a step, an ending, or the
    progress of a transfer (at most about once per whole percent), so views repaint on
    events rather than on a clock. Message thread only.
*/
class TrackRenderer final : public juce::ChangeBroadcaster,
                            private juce::ChangeListener
{
public:
    /** The most renders in flight at once: as many as artists can be marked. */
    static constexpr int maxJobs = (int) larkhelm::maxMarkedArtists;

    explicit TrackRenderer (larkhelm::TrackDocument&);
    ~TrackRenderer() override;

    /** Renders the document's chosen file with its pitch for the catalogue record given.
        Returns the new render's key, or empty text while any render runs.
    */
    juce::String start (const juce::ValueTree& artistRecord, const juce::String& token);

    /** Renders the document's chosen file with its pitch once for each record, all at once,
        one job each. Returns the new renders' keys in the records' order; none, with
        nothing started, while any render runs or for no records or more than maxJobs.
    */
    juce::StringArray startAll (const std::vector<juce::ValueTree>& artistRecords, const juce::String& token);

    /** Renders an earlier render's input again with its artist and pitch, in its place in
        the list. False when no job is free, that render runs, or there is no such render.
    */
    bool renderAgain (const juce::String& key, const juce::ValueTree& artistRecord, const juce::String& token);

    /** Follows the renders still waiting for their job's result, oldest first, on the jobs
        that are free.
    */
    void resumeWaiting (const juce::String& token);

    /** True while a saved render waits to be followed again. */
    bool hasWaitingRender() const;

    /** Cancels the render with this key alone: its transfer stops, a partly written result
        goes, and its record ends cancelled. False when that render is not running.
    */
    bool cancel (const juce::String& key);

    /** Cancels everything that runs. */
    void cancelAll();

    /** True while any job runs. */
    bool isBusy() const;

    /** How many jobs run. */
    int getNumBusy() const;

    /** The keys of the renders that run, in the order of their jobs. */
    juce::StringArray getRunningKeys() const;

    /** The key of the first render that runs, or empty text. */
    juce::String getRunningKey() const;

    /** Where the render with this key stands; Phase::none when it does not run. */
    RenderProgress getProgress (const juce::String& key) const;

    /** What the renders in flight amount to: the phase of the one least far along, and the
        mean share done of those in that phase whose length is known.
    */
    RenderProgress getCombinedProgress() const;

    /** The first job, which a single render runs on when every job is free. The others
        take their result folder and retry deadline from it.
    */
    RenderJob& getFirstJob() noexcept { return *slots.front().job; }

    /** The job that runs alone, when exactly one runs; else null. */
    const RenderJob* getOnlyBusyJob() const;

    /** The failures of ended jobs that no window has shown yet (named after the artist when
        several renders ran together); taking them empties the lists.
    */
    juce::StringArray takeAlerts();

    /** What no window has shown yet of results that did arrive; taking them empties the lists. */
    juce::StringArray takeNotes();

    /** The result that arrived last, of any job. */
    juce::File getLastResultFile() const { return lastResult; }

private:
    struct Slot
    {
        std::unique_ptr<RenderJob> job;
        juce::String key;         ///< the render it runs, or empty text
        juce::String lastKey;     ///< the render it ran last, whose alerts it may hold
        bool namedAlerts = false; ///< started with others: its alerts name its artist
        juce::File seenResult;    ///< the job's last result when it last reported
    };

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void follow (Slot&);
    Slot* freeSlot();
    Slot* slotRunning (const juce::String& key);
    const Slot* slotRunning (const juce::String& key) const;
    juce::String addRender (const juce::ValueTree& artistRecord);
    void begin (Slot&, const juce::String& key, const juce::ValueTree& artistRecord, const juce::String& token);
    const larkhelm::RenderRecord* firstWaiting() const;

    larkhelm::TrackDocument& document;
    std::array<Slot, (size_t) maxJobs> slots;
    juce::File lastResult;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TrackRenderer)
};
