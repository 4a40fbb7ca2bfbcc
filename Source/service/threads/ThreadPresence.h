#pragma once

#include <atomic>

/** Tells when one of our threads has really ended, as the kernel sees it, and counts the
    threads of ours that are still there.

    juce::Thread::stopThread() returns as soon as run() has returned, while the thread
    still runs the rest of JUCE's thread function (code of this module) and then the C
    library's exit: a host that unloads the module right after the last instance would
    have it run on into code that is no longer mapped. So every thread of ours calls
    arrived() first thing in its body, and its owner, once the thread was told to stop and
    its body has returned, waits in waitUntilGone() until the kernel no longer knows the
    thread. Being a member of the owner, it also waits when the owner is destroyed.
*/
class ThreadPresence final
{
public:
    ThreadPresence() = default;

    /** Waits for the last thread that arrived here, as waitUntilGone() does. */
    ~ThreadPresence();

    /** On the thread itself, first thing in its body: it counts among the live threads of
        ours until an owner sees it gone. A thread that arrives where an earlier one (the
        owner's previous run) has not been seen gone yet waits for that one first.
    */
    void arrived() noexcept;

    /** Returns once the thread that arrived last has ended in the kernel: no instruction of
        it runs any more. Call it once that thread's body has returned or is sure to return
        (after stopThread()); it returns at once when no thread arrived. Never on the thread
        itself.
    */
    void waitUntilGone() noexcept;

    /** How many threads of ours, in the whole process, have arrived and not yet been seen
        gone. Zero once every owner has ended its thread.
    */
    static int countLive() noexcept;

private:
    std::atomic<int> threadId { 0 };

    ThreadPresence (const ThreadPresence&) = delete;
    ThreadPresence& operator= (const ThreadPresence&) = delete;
};
