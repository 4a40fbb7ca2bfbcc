/*
 * Runs posted tasks on threads added on demand, with the queue, idle count and stop flag shared
 * under one lock. post() either adds a thread or wakes a waiting one, and serve() takes tasks from
 * the front, running them unlocked.
 */
#include "service/net/TransferFinisher.h"

TransferFinisher::TransferFinisher (int maxThreadsToUse) : maxThreads ((size_t) juce::jmax (1, maxThreadsToUse)) {}

TransferFinisher::~TransferFinisher()
{
    {
        const std::scoped_lock sl (lock);
        stopping = true;
    }

    wake.notify_all();

    for (auto& thread : threads)
        thread.join();
}

void TransferFinisher::post (std::function<void()> task)
{
    {
        const std::scoped_lock sl (lock);
        jassert (! stopping);
        tasks.push_back (std::move (task));

        // Every thread may be stuck on the disk: this task gets one of its own.
        if (tasks.size() > idle && threads.size() < maxThreads)
        {
            // A woken thread counts as idle until it holds the lock again, so two tasks with one
            // idle thread add another.
            threads.emplace_back ([this] { serve(); });
            return;
        }
    }

    wake.notify_one();
}

void TransferFinisher::serve()
{
    juce::Thread::setCurrentThreadName ("transfer-finish");
    std::unique_lock ul (lock);

    for (;;)
    {
        ++idle;
        wake.wait (ul, [this] { return stopping || ! tasks.empty(); });
        --idle;

        // Empty here means stopping: queued tasks still run first.
        if (tasks.empty())
            return;

        auto task = std::move (tasks.front());
        tasks.pop_front();
        ul.unlock();
        task();
        task = nullptr;
        ul.lock();
    }
}
