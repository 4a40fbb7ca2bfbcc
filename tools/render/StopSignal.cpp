#include "StopSignal.h"

#include <atomic>
#include <csignal>

namespace larkhelm
{
namespace
{
std::atomic<bool> stopRequested { false };
static_assert (std::atomic<bool>::is_always_lock_free, "a signal handler may only touch lock-free atomics");

void onStopSignal (int) noexcept
{
    stopRequested.store (true, std::memory_order_relaxed);
}
} // namespace

void installStopSignalHandlers()
{
    struct sigaction action
    {};
    action.sa_handler = onStopSignal;
    sigemptyset (&action.sa_mask);
    action.sa_flags = SA_RESTART;

    sigaction (SIGINT, &action, nullptr);
    sigaction (SIGTERM, &action, nullptr);
}

bool stopSignalReceived()
{
    return stopRequested.load (std::memory_order_relaxed);
}
} // namespace larkhelm
