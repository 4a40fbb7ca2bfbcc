#include "StopSignal.h"

#include <atomic>
#include <csignal>
#include <poll.h>
#include <unistd.h>

namespace larkhelm
{
namespace
{
std::atomic<int> firstStopSignal { 0 };
std::atomic<bool> pipeSignalled { false };
static_assert (std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
               "a signal handler may only touch lock-free atomics");

void onStopSignal (int signalNumber) noexcept
{
    if (signalNumber == SIGPIPE)
    {
        pipeSignalled.store (true);
        return;
    }

    auto none = 0;
    firstStopSignal.compare_exchange_strong (none, signalNumber);

    // sigaction is async-signal-safe: the next SIGINT is no longer caught.
    struct sigaction defaultAction
    {};
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset (&defaultAction.sa_mask);
    sigaction (SIGINT, &defaultAction, nullptr);
}

/** True when writing to the descriptor would fail because nobody reads it any more. */
bool lostItsReader (int fd)
{
    pollfd entry { fd, POLLOUT, 0 };
    return ::poll (&entry, 1, 0) == 1 && (entry.revents & POLLERR) != 0;
}

/** A SIGPIPE stops the run only when it came from our own output: libcurl avoids them on
    its sockets, but where one slips through it must not read as "| head" went away.
*/
void confirmPipeSignal()
{
    if (! pipeSignalled.exchange (false))
        return;

    if (lostItsReader (STDOUT_FILENO) || lostItsReader (STDERR_FILENO))
    {
        auto none = 0;
        firstStopSignal.compare_exchange_strong (none, SIGPIPE);
    }
}
} // namespace

void installStopSignalHandlers()
{
    struct sigaction action
    {};
    action.sa_handler = onStopSignal;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;

    for (const auto signalNumber : { SIGINT, SIGTERM, SIGHUP, SIGPIPE })
        sigaction (signalNumber, &action, nullptr);
}

bool stopSignalReceived()
{
    return receivedStopSignal() != 0;
}

int receivedStopSignal()
{
    confirmPipeSignal();
    return firstStopSignal.load();
}

void endBySignal (int signalNumber)
{
    struct sigaction defaultAction
    {};
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset (&defaultAction.sa_mask);
    sigaction (signalNumber, &defaultAction, nullptr);

    sigset_t only;
    sigemptyset (&only);
    sigaddset (&only, signalNumber);
    pthread_sigmask (SIG_UNBLOCK, &only, nullptr);

    ::raise (signalNumber);
}
} // namespace larkhelm
