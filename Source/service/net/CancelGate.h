#pragma once

#include <atomic>

/** Settles the race between a transfer's commit and a cancel from another thread without
    either side ever waiting for the other: whichever comes first wins.

    The commit claims the right to name its file just before the name is taken; a cancel
    before the claim stops the commit (the file is abandoned), a cancel after it changes
    nothing (the file is whole and kept). Flushing the file to the disk happens before the
    claim, so a cancel never waits for the disk.
*/
class CancelGate
{
public:
    /** Stops the commit unless it has claimed its name already. Never blocks.
        True when the cancel took effect, false when the commit had claimed first.
    */
    bool cancel()
    {
        auto expected = open;
        return state.compare_exchange_strong (expected, cancelled) || expected == cancelled;
    }

    /** The commit's claim; false when a cancel came first. After true, cancel() has no effect. */
    bool claimCommit()
    {
        auto expected = open;
        return state.compare_exchange_strong (expected, claimed);
    }

    bool isCancelled() const { return state.load() == cancelled; }

private:
    static constexpr int open = 0, cancelled = 1, claimed = 2;
    std::atomic<int> state { open };
};
