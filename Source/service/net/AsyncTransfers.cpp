#include "service/net/AsyncTransfers.h"

#include <juce_events/juce_events.h>

#include <map>

/** The callbacks of the running transfers, read and changed on the message thread only.
    Posted messages hold it by shared pointer, so it outlives its owner until they ran.
*/
struct AsyncTransfers::Receivers
{
    struct Receiver
    {
        TransferQueue::Id id = 0;
        Finished finished;
        Progress progress;
    };

    std::map<Key, Receiver> byKey;

    void deliverProgress (Key key, const TransferProgress& progress)
    {
        if (const auto found = byKey.find (key); found != byKey.end() && found->second.progress != nullptr)
            found->second.progress (progress);
    }

    void deliverOutcome (Key key, TransferOutcome outcome)
    {
        const auto found = byKey.find (key);

        if (found == byKey.end())
            return;

        // Taken out first: the callback may start or cancel other transfers.
        auto finished = std::move (found->second.finished);
        byKey.erase (found);

        if (finished != nullptr)
            finished (std::move (outcome));
    }
};

AsyncTransfers::AsyncTransfers() : receivers (std::make_shared<Receivers>()) {}

// The message thread, or a thread that holds its lock: a host that destroys the plug-in on
// a thread of its own tears the transfers down under the lock, which keeps every report
// of theirs from running meanwhile.
AsyncTransfers::~AsyncTransfers()
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    receivers->byKey.clear();
}

AsyncTransfers::Key AsyncTransfers::start (TransferRequest request, Finished finished, Progress progress, Prepare prepare)
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    const auto key = nextKey++;
    const auto hasProgress = progress != nullptr;
    receivers->byKey[key] = { 0, std::move (finished), std::move (progress) };

    TransferQueue::Callbacks callbacks;

    if (hasProgress)
    {
        // Runs on the worker only, so the time of the last post needs no lock.
        callbacks.progress = [weakReceivers = std::weak_ptr<Receivers> (receivers), key, lastPost = juce::uint32 (0)] (const TransferProgress& p) mutable {
            const auto now = juce::Time::getMillisecondCounter();

            if (now - lastPost < 33)
                return;

            lastPost = now;
            juce::MessageManager::callAsync ([weakReceivers, key, p] {
                if (const auto r = weakReceivers.lock())
                    r->deliverProgress (key, p);
            });
        };
    }

    callbacks.finished = [weakReceivers = std::weak_ptr<Receivers> (receivers), key, prepare = std::move (prepare)] (TransferOutcome outcome) {
        if (prepare != nullptr && outcome.result != TransferOutcome::Result::cancelled)
            prepare (outcome);

        juce::MessageManager::callAsync ([weakReceivers, key, o = std::move (outcome)]() mutable {
            if (const auto r = weakReceivers.lock())
                r->deliverOutcome (key, std::move (o));
        });
    };

    const auto id = queue.start (std::move (request), std::move (callbacks));

    if (const auto found = receivers->byKey.find (key); found != receivers->byKey.end())
        found->second.id = id;

    return key;
}

bool AsyncTransfers::cancel (Key key)
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED
    const auto found = receivers->byKey.find (key);

    if (found == receivers->byKey.end())
        return true;

    if (! queue.cancel (found->second.id))
    {
        found->second.progress = nullptr;
        return false;
    }

    receivers->byKey.erase (found);
    return true;
}

bool AsyncTransfers::isRunning (Key key) const
{
    return receivers->byKey.count (key) > 0;
}

bool AsyncTransfers::isBusy() const
{
    return ! receivers->byKey.empty();
}
