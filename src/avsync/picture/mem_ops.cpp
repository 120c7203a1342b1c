/*
 * Holds the replaceable table of memory calls and grows buffers through it, so that each block
 * goes back to the Free that was current when it was allocated.
 */
#include "avsync/picture/mem_ops.h"

#include <cstdlib>
#include <cstring>

namespace korvane {

constexpr TMemOps kPlainMemOps{
    [](size_t size) { return std::calloc(size, 1); },
    [](void* block) { std::free(block); },
    [](void* to, const void* from, size_t size) { std::memcpy(to, from, size); },
    [](void* to, uint8_t value, size_t size) { std::memset(to, value, size); },
};

TMemOps& MemOps()
{
    static TMemOps ops = kPlainMemOps;
    return ops;
}

bool MemBlock::Reserve(size_t size, size_t headroom)
{
    if (size <= capacity_)
        return true;
    // A sum that wraps round is smaller than size. Allocating before Reset keeps the old block
    // when this fails.
    void* grown = size + headroom >= size ? MemOps().Malloc(size + headroom) : nullptr;
    if (!grown)
        return false;
    Reset();
    data_ = static_cast<uint8_t*>(grown);
    capacity_ = size + headroom;
    free_ = MemOps().Free;
    return true;
}

void MemBlock::Reset()
{
    if (data_)
        free_(data_);
    data_ = nullptr;
    capacity_ = 0;
}

} // namespace korvane
