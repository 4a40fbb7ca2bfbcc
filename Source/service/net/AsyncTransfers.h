#pragma once

#include "service/net/TransferQueue.h"

/** Starts transfers on the process's transfer worker and brings their progress and outcomes
    to the message thread, the one place where their owners react to them.

    Progress is coalesced to at most about 30 calls a second. Once cancel() has returned,
    or the object is gone, nothing more arrives for that transfer: a posted outcome that
    arrives later finds no receiver and does nothing. Message thread only, or a thread that
    holds the message manager's lock (a host tearing the plug-in down on its own thread).
*/
class AsyncTransfers final
{
public:
    using Key = juce::uint64;
    using Finished = std::function<void (TransferOutcome)>;
    using Progress = std::function<void (const TransferProgress&)>;
    using Prepare = std::function<void (const TransferOutcome&)>;

    AsyncTransfers();

    /** Cancels what runs and waits until the worker has let go of it. */
    ~AsyncTransfers();

    /** Starts a transfer; finished is called once on the message thread unless cancelled.
        prepare, if given, runs first on a finishing thread with the same outcome: slow work
        on the answer (parsing a large body) belongs there, not on the message thread.
    */
    Key start (TransferRequest, Finished finished, Progress progress = {}, Prepare prepare = {});

    /** Stops the transfer without waiting for it; neither of its callbacks is called
        after this. Except when it came too late to stop its file's commit, which had
        claimed the file's name: then it returns false, the whole file is kept, and the
        outcome still arrives (progress does not), so that its owner can say where it lies.
    */
    bool cancel (Key);

    /** True from start() until the outcome has been delivered or the transfer cancelled. */
    bool isRunning (Key) const;

    /** True while any transfer started here is running. */
    bool isBusy() const;

private:
    struct Receivers;
    std::shared_ptr<Receivers> receivers;
    TransferQueue queue;
    Key nextKey = 1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AsyncTransfers)
};
