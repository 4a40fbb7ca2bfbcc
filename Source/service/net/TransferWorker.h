#pragma once

#include "service/net/Transfer.h"

#include <functional>
#include <memory>

/** The one thread of a process that runs HTTP transfers, several at a time, with
    libcurl's multi interface. Transfers to one host share its connections.

    Held through juce::SharedResourcePointer (see TransferQueue): created with the first
    user, its thread started with the first transfer, and joined when the last user goes.
    Other threads start and cancel transfers through a locked queue and wake the thread;
    they never touch a running transfer. Every callback runs on the worker thread.
*/
class TransferWorker final
{
public:
    using Id = juce::uint64;

    struct Callbacks
    {
        std::function<void (const TransferProgress&)> progress; ///< worker thread, may be empty
        std::function<void (TransferOutcome)> finished;         ///< worker thread, exactly once
    };

    TransferWorker();
    ~TransferWorker();

    /** Queues a transfer; it starts at once on the worker. Any thread. */
    Id start (TransferRequest, Callbacks);

    /** Stops a transfer wherever it is; its outcome (cancelled) follows on the worker.
        Unknown or ended ids are ignored. Any thread.
    */
    void cancel (Id);

    /** True when called on the worker thread itself. */
    bool isWorkerThread() const;

private:
    class Loop;
    std::unique_ptr<Loop> loop;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TransferWorker)
};
