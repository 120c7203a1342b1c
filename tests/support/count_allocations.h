// Counts the allocations of a whole program. It replaces the global operators, so one file alone may include it.
#pragma once

#include <atomic>
#include <cstdlib>
#include <new>

namespace korvane::test {

inline std::atomic<size_t> allocations = 0;

} // namespace korvane::test

// The other forms of new and delete lead to these.
[[gnu::noinline]] void* operator new(size_t size)
{
    ++korvane::test::allocations;
    if (void* block = std::malloc(size))
        return block;
    throw std::bad_alloc{};
}

[[gnu::noinline]] void operator delete(void* block) noexcept
{
    std::free(block);
}

[[gnu::noinline]] void operator delete(void* block, size_t) noexcept
{
    std::free(block);
}
