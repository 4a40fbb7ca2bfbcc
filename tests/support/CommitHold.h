#pragma once

#include "service/net/CommitSteps.h"

#include <juce_core/juce_core.h>

#include <atomic>

namespace larkhelm::test
{
/** A latch that a commit step or a callback waits at until the test lets it go. It gives
    up after a few seconds, so that code which waits for the held step shows as events in
    the wrong order rather than as a hung test. Once released it stays open.
*/
struct Latch
{
    juce::WaitableEvent reached { true }, release { true };

    /** True when released, false when it gave up. */
    bool hold()
    {
        reached.signal();
        return release.wait (5000);
    }

    bool isHeld() const { return reached.wait (0); }
};

/** Holds the commits of downloaded files in one folder (the artists' pictures and clips
    go on) at one step while it lives, as a disk that is slow to flush would.
*/
class ScopedCommitHold
{
public:
    ScopedCommitHold (larkhelm::commitSteps::Step step, const juce::File& folder)
    {
        latch().reached.reset();
        latch().release.reset();
        heldStep() = step;
        heldFolder() = folder;
        larkhelm::commitSteps::setObserver (&observe);
    }

    ~ScopedCommitHold()
    {
        larkhelm::commitSteps::setObserver (nullptr);
        release();
    }

    bool isHeld() const { return latch().isHeld(); }
    bool waitUntilHeld() { return latch().reached.wait (10000); }
    void release() { latch().release.signal(); }

private:
    // Outlive every commit that may still be leaving the latch.
    static Latch& latch()
    {
        static Latch l;
        return l;
    }

    static std::atomic<larkhelm::commitSteps::Step>& heldStep()
    {
        static std::atomic<larkhelm::commitSteps::Step> step { larkhelm::commitSteps::Step::flush };
        return step;
    }

    // Set before the observer is, so every commit that reads it sees it whole.
    static juce::File& heldFolder()
    {
        static juce::File folder;
        return folder;
    }

    static void observe (larkhelm::commitSteps::Step step, const juce::File& file)
    {
        if (step == heldStep().load() && file.isAChildOf (heldFolder()))
            latch().hold();
    }

    JUCE_DECLARE_NON_COPYABLE (ScopedCommitHold)
};
} // namespace larkhelm::test
