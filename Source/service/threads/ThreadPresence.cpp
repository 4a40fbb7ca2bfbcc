#include "service/threads/ThreadPresence.h"

#include <cerrno>
#include <chrono>
#include <thread>

#include <sys/syscall.h>
#include <unistd.h>

namespace
{
std::atomic<int> liveThreads { 0 };

int currentThreadId() noexcept
{
    return (int) ::syscall (SYS_gettid);
}

/** True while the kernel still has the thread: a signal 0 reaches only a thread that is
    there, and finds none (ESRCH) once it has exited. A thread id is given to a new thread
    only after the kernel has cycled through every other free one, so the answer is about
    this thread.
*/
bool threadExists (int id) noexcept
{
    return ::syscall (SYS_tgkill, ::getpid(), id, 0) == 0 || errno != ESRCH;
}

void waitForEnd (int id) noexcept
{
    // What is left after the body is a few microseconds of JUCE's and the C library's code:
    // yielding is enough almost always; a thread held up by the scheduler gets millisecond
    // naps.
    for (int attempt = 0; threadExists (id); ++attempt)
    {
        if (attempt < 200)
            std::this_thread::yield();
        else
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    --liveThreads;
}
} // namespace

ThreadPresence::~ThreadPresence()
{
    waitUntilGone();
}

void ThreadPresence::arrived() noexcept
{
    ++liveThreads;
    const auto earlier = threadId.exchange (currentThreadId());

    if (earlier != 0)
        waitForEnd (earlier);
}

void ThreadPresence::waitUntilGone() noexcept
{
    auto id = threadId.load();

    // A thread cannot wait for its own end.
    if (id == 0 || id == currentThreadId())
        return;

    if (threadId.compare_exchange_strong (id, 0))
        waitForEnd (id);
}

int ThreadPresence::countLive() noexcept
{
    return liveThreads.load();
}
