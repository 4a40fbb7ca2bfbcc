#include <gtest/gtest.h>

#include "service/threads/ThreadPresence.h"

#include <juce_core/juce_core.h>

#include <chrono>
#include <thread>

#include <sys/syscall.h>
#include <unistd.h>

namespace
{
/** What a thread runs after its body has returned and stopThread() has let its owner go:
    thread-local objects are destroyed by the C library as the thread exits. This one takes
    its time, so that a thread still running then is there to be seen.
*/
struct SlowExit
{
    ~SlowExit() { std::this_thread::sleep_for (std::chrono::milliseconds (10)); }
    bool used = false;
};

/** A thread of ours with an empty body: it ends as soon as it is told to. */
class ShortThread final : public juce::Thread
{
public:
    ShortThread() : juce::Thread ("short") {}
    ~ShortThread() override { stopThread (-1); }

    void run() override
    {
        presence.arrived();
        id = (int) ::syscall (SYS_gettid);

        thread_local SlowExit slowExit;
        slowExit.used = true;

        while (! threadShouldExit())
            wait (-1);
    }

    ThreadPresence presence;
    std::atomic<int> id { 0 };
};

bool kernelListsThread (int id)
{
    return juce::File ("/proc/self/task").getChildFile (juce::String (id)).isDirectory();
}
} // namespace

TEST (ThreadPresence, OnceWaitedForTheThreadIsGoneFromTheKernelAndNoLongerCounted)
{
    ASSERT_EQ (ThreadPresence::countLive(), 0);

    for (int i = 0; i < 20; ++i)
    {
        ShortThread thread;
        ASSERT_TRUE (thread.startThread());

        while (thread.id.load() == 0)
            juce::Thread::yield();

        EXPECT_EQ (ThreadPresence::countLive(), 1);
        ASSERT_TRUE (thread.stopThread (-1));

        // stopThread() has seen the body return; the thread itself may still be running.
        thread.presence.waitUntilGone();
        EXPECT_FALSE (kernelListsThread (thread.id.load())) << "round " << i;
        EXPECT_EQ (ThreadPresence::countLive(), 0);
    }
}

TEST (ThreadPresence, ARestartedThreadWaitsForItsPredecessorAndEachIsCountedOnce)
{
    ASSERT_EQ (ThreadPresence::countLive(), 0);

    ShortThread thread;
    std::vector<int> ids;

    for (int run = 0; run < 20; ++run)
    {
        thread.id = 0;
        ASSERT_TRUE (thread.startThread());

        while (thread.id.load() == 0)
            juce::Thread::yield();

        // The new run arrived only once the one before it had really ended.
        if (! ids.empty())
        {
            EXPECT_FALSE (kernelListsThread (ids.back())) << "run " << run;
        }

        EXPECT_EQ (ThreadPresence::countLive(), 1) << "run " << run;
        ids.push_back (thread.id.load());
        ASSERT_TRUE (thread.stopThread (-1));
    }

    thread.presence.waitUntilGone();
    EXPECT_EQ (ThreadPresence::countLive(), 0);
    EXPECT_FALSE (kernelListsThread (ids.back()));
}

TEST (ThreadPresence, AnOwnerWithNoThreadThatArrivedWaitsForNothing)
{
    ThreadPresence presence;
    presence.waitUntilGone();
    EXPECT_EQ (ThreadPresence::countLive(), 0);
}
