#pragma once

#include <cstddef>

namespace larkhelm::test
{
/** Counts heap allocations made by the calling thread while a scope is alive.
    Unavailable (isSupported false) in sanitizer builds, which own malloc themselves.
*/
class ScopedAllocationCounter
{
public:
    ScopedAllocationCounter();
    ~ScopedAllocationCounter();

    std::size_t count() const;

    static bool isSupported();
};
} // namespace larkhelm::test
