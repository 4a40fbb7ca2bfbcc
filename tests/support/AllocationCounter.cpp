/*
 * Replaces glibc's allocation functions with versions that add one to a per-thread counter, then
 * hand the request to the matching __libc_ function. A ScopedAllocationCounter zeroes that counter
 * and turns counting on for its thread; its destructor turns it off. The state belongs to the
 * thread, not to the object, so scopes on one thread must not overlap: an inner one would restart
 * the outer count, and its end would stop it.
 */
#include "support/AllocationCounter.h"

#include <cstdlib>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define LARKHELM_COUNT_ALLOCATIONS 0
#else
#define LARKHELM_COUNT_ALLOCATIONS 1
#endif

namespace
{
thread_local bool counting = false;
thread_local std::size_t allocations = 0;

// Runs inside malloc itself, so it must not allocate, or it would call itself without end.
inline void noteAllocation()
{
    if (counting)
        ++allocations;
}
} // namespace

#if LARKHELM_COUNT_ALLOCATIONS
// Every allocation path of glibc, so that operator new and JUCE's HeapBlock are both seen.
extern "C"
{
    void* __libc_malloc (std::size_t);
    void* __libc_calloc (std::size_t, std::size_t);
    void* __libc_realloc (void*, std::size_t);
    void* __libc_memalign (std::size_t, std::size_t);

    void* malloc (std::size_t size)
    {
        noteAllocation();
        return __libc_malloc (size);
    }

    void* calloc (std::size_t count, std::size_t size)
    {
        noteAllocation();
        return __libc_calloc (count, size);
    }

    void* realloc (void* pointer, std::size_t size)
    {
        // One call counts once, whether the block grows, shrinks or moves.
        noteAllocation();
        return __libc_realloc (pointer, size);
    }

    void* aligned_alloc (std::size_t alignment, std::size_t size)
    {
        noteAllocation();
        return __libc_memalign (alignment, size);
    }

    int posix_memalign (void** result, std::size_t alignment, std::size_t size)
    {
        noteAllocation();
        *result = __libc_memalign (alignment, size);
        return *result != nullptr ? 0 : 12;
    }
}
#endif

namespace larkhelm::test
{
ScopedAllocationCounter::ScopedAllocationCounter()
{
    allocations = 0;
    counting = true;
}

ScopedAllocationCounter::~ScopedAllocationCounter()
{
    counting = false;
}

std::size_t ScopedAllocationCounter::count() const
{
    return allocations;
}

bool ScopedAllocationCounter::isSupported()
{
    return LARKHELM_COUNT_ALLOCATIONS != 0;
}
} // namespace larkhelm::test
