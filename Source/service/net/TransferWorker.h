#pragma once

#include "service/net/Transfer.h"

#include <functional>
#include <memory>

/** The one thread of a process that runs HTTP transfers, several at a time, with
    libcurl's multi interface. Transfers to one host share its connections.

    Held through juce::SharedResourcePointer (see TransferQueue): created with the first
    user, its thread started with the first transfer, and joined when the last user goes.
    Other threads start and cancel transfers through a locked queue and wake the thread;
    they never touch a running transfer. Progress is reported on the worker thread; the
    outcome on a finishing thread (see TransferFinisher), after the answer's file has been
    committed, so that neither a flush to the disk nor the owner's work on an answer ever
    holds up the other transfers, or a cancel.
*/
class TransferWorker final
{
public:
    using Id = juce::uint64;

    struct Callbacks
    {
        std::function<void (const TransferProgress&)> progress; ///< worker thread, may be empty
        std::function<void (TransferOutcome)> finished;         ///< a finishing thread, exactly once
    };

    TransferWorker();
    ~TransferWorker();

    /** Queues a transfer; it starts at once on the worker. Any thread. */
    Id start (TransferRequest, Callbacks);

    /** Stops a transfer wherever it is; its outcome (cancelled) follows. Never waits for
        the transfer, nor for its file's commit. False when it came too late to stop that
        commit, which had claimed the file's name: the whole file is kept and the outcome
        says where. Unknown or ended ids are ignored. Any thread.
    */
    bool cancel (Id);

    /** True when called on the worker thread itself. */
    bool isWorkerThread() const;

private:
    class Loop;
    std::unique_ptr<Loop> loop;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TransferWorker)
};
