// Placement of a module instance and its buffers in one block, which is either the caller's or our own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace korvane {

inline constexpr size_t kInstanceAlignment = 16;

constexpr size_t AlignInstanceSize(size_t size)
{
    return (size + kInstanceAlignment - 1) & ~(kInstanceAlignment - 1);
}

// What a GetMemorySize function answers for `size` bytes of state: a caller's block may start anywhere.
constexpr size_t InstanceBlockSize(size_t size)
{
    return size + kInstanceAlignment - 1;
}

struct InstanceMemory {
    uint8_t* start = nullptr;   // aligned and zeroed; null when memory ran out
    void* allocation = nullptr; // null inside a caller's block

    static InstanceMemory Obtain(void* callerBlock, size_t size)
    {
        void* block = callerBlock ? std::memset(callerBlock, 0, InstanceBlockSize(size))
                                  : std::calloc(1, InstanceBlockSize(size));
        if (!block)
            return {};
        const auto address = reinterpret_cast<uintptr_t>(block);
        return {static_cast<uint8_t*>(block) + (AlignInstanceSize(address) - address), callerBlock ? nullptr : block};
    }

    void Free() const { std::free(allocation); }
};

} // namespace korvane
