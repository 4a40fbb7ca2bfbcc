/*
 * Keeps track of one owner's transfers on the shared worker, so that the destructor can cancel
 * them and wait for their outcomes. start() wraps the finished callback to strike the id off the
 * running list, and perform() builds a blocking call on top of start() and cancel().
 */
#include "service/net/TransferQueue.h"

#include <optional>

TransferQueue::TransferQueue() = default;

TransferQueue::~TransferQueue()
{
    jassert (! worker->isWorkerThread());

    // Held while cancelling: the worker lets go of its own queue lock before it calls finished, so
    // the two locks cannot block each other.
    std::unique_lock ul (running->lock);

    for (const auto id : running->ids)
        worker->cancel (id);

    running->ended.wait (ul, [this] { return running->ids.empty(); });
}

TransferQueue::Id TransferQueue::start (TransferRequest request, Callbacks callbacks)
{
    // The outcome may arrive before the worker's start() has returned the id: whichever
    // of the two comes second settles the list of running transfers.
    struct Entry
    {
        std::optional<Id> id;
        bool ended = false;
    };

    auto entry = std::make_shared<Entry>();

    // The callback shares ownership of the list, which therefore outlives a queue whose destructor
    // returns while the callback is still unlocking.
    Callbacks wrapped { std::move (callbacks.progress),
                        [entry, r = running, onFinished = std::move (callbacks.finished)] (TransferOutcome outcome) {
                            // Called before the id is erased and without the lock, so the
                            // destructor also waits for the owner's callback to return.
                            if (onFinished != nullptr)
                                onFinished (std::move (outcome));

                            const std::scoped_lock sl (r->lock);
                            entry->ended = true;

                            if (entry->id.has_value())
                                r->ids.erase (*entry->id);

                            r->ended.notify_all();
                        } };

    const auto id = worker->start (std::move (request), std::move (wrapped));

    const std::scoped_lock sl (running->lock);
    entry->id = id;

    // An id added after its outcome would never be erased, and the destructor would wait for ever.
    if (! entry->ended)
        running->ids.insert (id);

    return id;
}

bool TransferQueue::cancel (Id id)
{
    return worker->cancel (id);
}

TransferOutcome TransferQueue::perform (TransferRequest request,
                                        const std::function<bool()>& shouldStop,
                                        std::function<void (const TransferProgress&)> progress)
{
    std::mutex lock;
    std::condition_variable ended;
    std::optional<TransferOutcome> outcome;

    const auto id = start (std::move (request),
                           { std::move (progress),
                             [&] (TransferOutcome o) {
                                 const std::scoped_lock sl (lock);
                                 outcome = std::move (o);
                                 // Notified under the lock, as both live on perform()'s stack and
                                 // it could otherwise return first.
                                 ended.notify_all();
                             } });

    auto cancelled = false;
    std::unique_lock ul (lock);

    while (! outcome.has_value())
    {
        ended.wait_for (ul, std::chrono::milliseconds (20));

        if (! cancelled && ! outcome.has_value() && shouldStop != nullptr && shouldStop())
        {
            // Cancelled once, then the loop still waits: the callback refers to these locals, and
            // a commit that claimed its name can still succeed.
            cancelled = true;
            cancel (id);
        }
    }

    return std::move (*outcome);
}

TransferOutcome larkhelm::performTransfer (TransferRequest request, const std::function<bool()>& shouldStop)
{
    TransferQueue queue;
    return queue.perform (std::move (request), shouldStop);
}
