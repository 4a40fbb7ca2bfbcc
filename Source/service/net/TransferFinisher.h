#pragma once

#include <juce_core/juce_core.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

/** The threads that finish what the transfer worker started: committing a downloaded file
    (a flush that can wait for a slow disk), removing a large partial one, and the work
    the owners do on an answer before it reaches them (parsing a large catalogue).

    A task never waits behind another that is stuck on the disk while fewer than
    maxThreads run: a thread is added whenever every thread is busy. Threads are made
    when first needed and all joined by the destructor, after every posted task has run.
*/
class TransferFinisher final
{
public:
    explicit TransferFinisher (int maxThreads = 8);

    /** Runs every task posted so far, then joins the threads. */
    ~TransferFinisher();

    /** Runs the task on one of the threads. Any thread, but not after destruction began. */
    void post (std::function<void()> task);

private:
    void serve();

    const size_t maxThreads;
    std::mutex lock;
    std::condition_variable wake;
    std::deque<std::function<void()>> tasks;
    std::vector<std::thread> threads;
    size_t idle = 0;
    bool stopping = false;

    JUCE_DECLARE_NON_COPYABLE (TransferFinisher)
};
