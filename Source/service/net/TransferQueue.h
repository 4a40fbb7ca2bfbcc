#pragma once

#include "service/net/TransferWorker.h"

#include <condition_variable>
#include <mutex>
#include <set>

/** One owner's share of the process's transfer worker: the transfers it started, which
    its destructor cancels and waits for.

    Each started transfer reports progress while it runs (on the worker thread) and exactly
    one outcome when it ends (on a finishing thread): keep those callbacks short and hand
    the work on (see AsyncTransfers for the message thread). All queues of a process share one worker, so
    requests to one host reuse its connections.

    Redirects are followed by the worker rather than by the transfer library, so that every
    hop is checked against the request's AddressRule before anything connects to it (see
    decideRedirect()).
*/
class TransferQueue final
{
public:
    using Id = TransferWorker::Id;
    using Callbacks = TransferWorker::Callbacks;

    TransferQueue();

    /** Cancels this queue's transfers and waits until each has reported its outcome.
        Never call it from one of its own callbacks.
    */
    ~TransferQueue();

    /** Queues a transfer; it starts at once on the worker. Any thread. */
    Id start (TransferRequest, Callbacks);

    /** Stops a transfer wherever it is; its outcome (cancelled) follows. Never waits.
        False when it came too late to stop the commit of its file, which is then kept
        (see TransferWorker::cancel()). Unknown or ended ids are ignored. Any thread.
    */
    bool cancel (Id);

    /** Runs one transfer and waits for its outcome on the calling thread, which must not be
        the message thread of a window. shouldStop is asked every few milliseconds; when it
        says true the transfer is cancelled. progress, if given, is called on the worker.
    */
    TransferOutcome perform (TransferRequest,
                             const std::function<bool()>& shouldStop = {},
                             std::function<void (const TransferProgress&)> progress = {});

private:
    struct Running
    {
        std::mutex lock;
        std::condition_variable ended;
        std::set<Id> ids;
    };

    juce::SharedResourcePointer<TransferWorker> worker;
    std::shared_ptr<Running> running = std::make_shared<Running>();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TransferQueue)
};

namespace larkhelm
{
/** Runs one transfer and waits for it: for tests, tools and threads that have nothing
    else to do meanwhile.
*/
TransferOutcome performTransfer (TransferRequest, const std::function<bool()>& shouldStop = {});
} // namespace larkhelm
