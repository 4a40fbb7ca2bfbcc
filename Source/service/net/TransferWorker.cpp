#include "service/net/TransferWorker.h"

#include "service/net/CurlTransfer.h"
#include "service/threads/KeepLoaded.h"
#include "service/threads/ThreadPresence.h"
#include "service/net/TransferFinisher.h"

#include <deque>
#include <map>
#include <mutex>

namespace
{
void initialiseCurlOnce()
{
    // Thread safe from libcurl 7.84 on; done before the first multi handle all the same.
    [[maybe_unused]] static const auto result = curl_global_init (CURL_GLOBAL_DEFAULT);

    // A name lookup that a cancelled transfer leaves behind (see finish()) ends on a
    // thread of libcurl's own, maybe after the module is gone: libcurl stays loaded.
    larkhelm::keepLoaded (reinterpret_cast<const void*> (&curl_multi_init));
}
} // namespace

class TransferWorker::Loop final : public juce::Thread
{
public:
    Loop() : juce::Thread ("transfers")
    {
        initialiseCurlOnce();
        multi = curl_multi_init();
    }

    ~Loop() override
    {
        signalThreadShouldExit();
        wake();
        stopThread (-1);

        // What ended last is settled, and reported, before anything here goes.
        finisher.reset();

        // Its users wait for their outcomes before they let go, so normally nothing is
        // left here; whatever is still queued is owed its one outcome all the same.
        for (auto& queued : pending)
            if (queued.callbacks.finished != nullptr)
                queued.callbacks.finished (cancelled());

        if (multi != nullptr)
            curl_multi_cleanup (multi);
    }

    Id start (TransferRequest request, Callbacks callbacks)
    {
        Id id = 0;
        std::deque<Queued> unstarted;

        {
            const std::scoped_lock sl (queueLock);
            id = nextId++;
            auto gate = std::make_shared<CancelGate>();
            gates[id] = gate;
            pending.push_back ({ id, std::move (request), std::move (callbacks), std::move (gate) });

            // Without a thread nothing would ever end what waits: it ends here instead.
            if (! isThreadRunning() && ! startThread())
                unstarted.swap (pending);
        }

        for (auto& queued : unstarted)
            report (queued.id, queued.callbacks, TransferOutcome::ended (TransferReason::notConnected, "cannot start the transfer thread"));

        wake();
        return id;
    }

    bool cancel (Id id)
    {
        auto stopped = true;

        {
            const std::scoped_lock sl (queueLock);
            cancels.push_back (id);

            // At once, not when the worker gets to it, and without waiting for a commit
            // that is flushing: unless that commit has claimed its name, it names nothing.
            if (const auto found = gates.find (id); found != gates.end())
                stopped = found->second->cancel();
        }

        wake();
        return stopped;
    }

    void run() override
    {
        presence.arrived();

        while (! threadShouldExit())
        {
            takeQueuedWork();

            int running = 0;
            curl_multi_perform (multi, &running);
            collectEndedTransfers();

            if (curl_multi_poll (multi, nullptr, 0, 1000, nullptr) != CURLM_OK)
                juce::Thread::sleep (10);
        }

        while (! active.empty())
            finish (active.begin()->first, cancelled());

        takeQueuedWork();
    }

private:
    struct Queued
    {
        Id id;
        TransferRequest request;
        Callbacks callbacks;
        std::shared_ptr<CancelGate> gate;
    };

    struct Active
    {
        std::unique_ptr<CurlTransfer> transfer;
        Callbacks callbacks;
    };

    static TransferOutcome cancelled() { return TransferOutcome::ended (TransferReason::cancelled, "cancelled"); }

    void report (Id id, Callbacks& callbacks, TransferOutcome outcome)
    {
        {
            const std::scoped_lock sl (queueLock);
            gates.erase (id);
        }

        if (callbacks.finished != nullptr)
            callbacks.finished (std::move (outcome));
    }

    void wake()
    {
        if (multi != nullptr)
            curl_multi_wakeup (multi);
    }

    void takeQueuedWork()
    {
        std::deque<Queued> starting;
        std::vector<Id> stopping;

        {
            const std::scoped_lock sl (queueLock);
            starting.swap (pending);
            stopping.swap (cancels);
        }

        for (auto& queued : starting)
        {
            const auto stoppedAlready = std::find (stopping.begin(), stopping.end(), queued.id) != stopping.end();

            if (stoppedAlready || threadShouldExit())
                report (queued.id, queued.callbacks, cancelled());
            else
                begin (std::move (queued));
        }

        for (const auto id : stopping)
            if (active.count (id) > 0)
                finish (id, cancelled());
    }

    void begin (Queued queued)
    {
        auto transfer = std::make_unique<CurlTransfer> (std::move (queued.request), queued.callbacks.progress, queued.gate);

        if (multi == nullptr)
            return report (queued.id, queued.callbacks, TransferOutcome::ended (TransferReason::notConnected, "cannot create transfers"));

        if (auto refused = transfer->prepare())
            return settleElsewhere (queued.id, transfer->endWith (std::move (*refused)), std::move (queued.callbacks));

        auto* easy = transfer->handle();
        active[queued.id] = { std::move (transfer), std::move (queued.callbacks) };

        if (curl_multi_add_handle (multi, easy) != CURLM_OK)
            finish (queued.id, TransferOutcome::ended (TransferReason::notConnected, "cannot start a transfer"));
    }

    void collectEndedTransfers()
    {
        int left = 0;

        while (auto* message = curl_multi_info_read (multi, &left))
        {
            if (message->msg != CURLMSG_DONE)
                continue;

            const auto found = std::find_if (active.begin(), active.end(), [easy = message->easy_handle] (const auto& entry) {
                return entry.second.transfer->handle() == easy;
            });

            if (found == active.end())
                continue;

            const auto id = found->first;
            auto& transfer = *found->second.transfer;
            const auto code = message->data.result;

            curl_multi_remove_handle (multi, transfer.handle());

            if (transfer.ended (code))
            {
                if (curl_multi_add_handle (multi, transfer.handle()) != CURLM_OK)
                    finish (id, TransferOutcome::ended (TransferReason::notConnected, "cannot follow a redirect"));
            }
            else
            {
                finish (id, std::nullopt);
            }
        }
    }

    /** Ends an active transfer with its own outcome, or with the one given. */
    void finish (Id id, std::optional<TransferOutcome> instead)
    {
        const auto found = active.find (id);

        if (found == active.end())
            return;

        auto entry = std::move (found->second);
        active.erase (found);

        // Removing a handle whose name lookup still runs would wait for it: libcurl's
        // quick exit option makes that lookup be left behind instead.
        curl_multi_remove_handle (multi, entry.transfer->handle());

        auto ending = instead.has_value() ? entry.transfer->endWith (std::move (*instead)) : entry.transfer->takeEnding();
        entry.transfer.reset();
        settleElsewhere (id, std::move (ending), std::move (entry.callbacks));
    }

    /** The slow rest of an ended transfer (its file's commit, the owner's work on the
        answer) runs on the finisher, so this thread goes straight back to the others.
    */
    void settleElsewhere (Id id, TransferEnding ending, Callbacks callbacks)
    {
        auto settling = std::make_shared<std::pair<TransferEnding, Callbacks>> (std::move (ending), std::move (callbacks));
        finisher->post ([this, id, settling] { report (id, settling->second, settling->first.settle()); });
    }

    CURLM* multi = nullptr;
    std::unique_ptr<TransferFinisher> finisher = std::make_unique<TransferFinisher>();
    std::mutex queueLock;
    std::deque<Queued> pending;
    std::vector<Id> cancels;
    std::map<Id, std::shared_ptr<CancelGate>> gates; // guarded by queueLock
    Id nextId = 1;
    std::map<Id, Active> active; // worker thread only
    ThreadPresence presence;     // the destructor's join ends with the thread's real end

    friend class TransferWorker;
};

//==============================================================================
TransferWorker::TransferWorker() : loop (std::make_unique<Loop>()) {}

TransferWorker::~TransferWorker() = default;

TransferWorker::Id TransferWorker::start (TransferRequest request, Callbacks callbacks)
{
    return loop->start (std::move (request), std::move (callbacks));
}

bool TransferWorker::cancel (Id id)
{
    return loop->cancel (id);
}

bool TransferWorker::isWorkerThread() const
{
    return juce::Thread::getCurrentThread() == loop.get();
}
