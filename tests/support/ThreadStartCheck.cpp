#include "support/ThreadStartCheck.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <iostream>
#include <pthread.h>
#include <string>

namespace
{
std::atomic<long> threadsStarted { 0 };
bool passed = true;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool countsThreads = false;
#else
constexpr bool countsThreads = true;
#endif
} // namespace

#if ! defined(__SANITIZE_ADDRESS__) && ! defined(__SANITIZE_THREAD__)
// Every thread of the process starts here, whoever asks: std::thread, juce::Thread,
// libcurl, GLib. The executable's definition comes first in the dynamic linker's search,
// and the C library's own is the next one.
extern "C" int pthread_create (pthread_t* thread, const pthread_attr_t* attributes, void* (*run) (void*), void* argument) noexcept
{
    using Create = int (*) (pthread_t*, const pthread_attr_t*, void* (*) (void*), void*);
    static const auto next = [] {
        Create found = nullptr;
        const auto* symbol = dlsym (RTLD_NEXT, "pthread_create");
        std::memcpy (&found, &symbol, sizeof (found));
        return found;
    }();

    threadsStarted.fetch_add (1, std::memory_order_relaxed);
    return next (thread, attributes, run, argument);
}
#endif

namespace larkhelm::test
{
namespace
{
class ThreadStartListener final : public ::testing::EmptyTestEventListener
{
public:
    void OnTestStart (const ::testing::TestInfo&) override { startedBefore = threadsStarted.load(); }

    void OnTestEnd (const ::testing::TestInfo& info) override
    {
        const auto started = threadsStarted.load() - startedBefore;

        if (started == 0)
            return;

        passed = false;
        std::cerr << "\n"
                  << info.test_suite_name() << "." << info.name() << " started " << started
                  << " thread(s) but has no CTest label \"threads\", so the ThreadSanitizer run would skip it.\n"
                  << "List the suite \"" << info.test_suite_name() << "\" with larkhelm_thread_suites() in the Tests.cmake of its folder.\n"
                  << std::endl;
    }

private:
    long startedBefore = 0;
};
} // namespace

void installThreadStartCheck()
{
    // Set by ctest only: a test run by hand has no label to check against.
    const char* label = std::getenv ("LARKHELM_TEST_THREADS");

    if (! countsThreads || label == nullptr || std::string (label) != "unlabelled")
        return;

    ::testing::UnitTest::GetInstance()->listeners().Append (new ThreadStartListener());
}

bool threadStartCheckPassed()
{
    return passed;
}
} // namespace larkhelm::test
