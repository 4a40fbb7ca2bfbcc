#pragma once

#include "service/net/TransferQueue.h"
#include "service/threads/ThreadPresence.h"

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>

/** Fills the artist asset cache in the background, one transfer at a time: for each
    record of the model list its picture, then its preview clip, each only when it is
    not cached yet. A pass runs after each catalogue that arrives.
*/
class ArtistDownloader final : public juce::Thread
{
public:
    ArtistDownloader();

    /** Stops the pass, within a few milliseconds also in the middle of a transfer, and
        joins it.
    */
    ~ArtistDownloader() override;

    /** Hands over a new model list; the running pass continues with it. Any thread. */
    void setModels (const juce::ValueTree& modelList);

    /** The model list the pass works on, as last handed over (a handle to the pass's own
        copy). Any thread.
    */
    juce::ValueTree getModels() const;

    /** How many pictures and clips the running or last pass could not fetch. Any thread. */
    int getFailedCount() const noexcept { return failedCount.load(); }

    /** Called on the downloader's thread when an asset could not be fetched and when a pass
        ends. Set it before the first pass starts.
    */
    std::function<void()> onProgress;

    void run() override;

private:
    /** Downloads one asset; false when the transfer could not be started or the
        thread was asked to stop.
    */
    bool download (const juce::URL& address, const juce::File& target, juce::int64 maxBytes);

    /** The pass's own copy of the model list, guarded by modelsLock. */
    juce::ValueTree models;
    juce::CriticalSection modelsLock;
    std::atomic<int> failedCount { 0 };
    TransferQueue transfers;
    ThreadPresence presence; // each pass's thread, until it has really ended

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ArtistDownloader)
};
