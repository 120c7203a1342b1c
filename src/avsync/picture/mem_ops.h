// The memory operations behind the engine's media buffers, and the owner type of such a buffer.
// The table is replaced only while no engine runs; any thread may read it.
#pragma once

#include "foundation/base/bytes.h"

#include <cstddef>
#include <cstdint>

namespace korvane {

struct TMemOps {
    void* (*Malloc)(size_t size); // zeroed, or null
    void (*Free)(void* block);
    void (*Copy)(void* to, const void* from, size_t size);
    void (*Set)(void* to, uint8_t value, size_t size);
};

extern const TMemOps kPlainMemOps;
TMemOps& MemOps();

// A buffer that only grows. It goes back through the operations that it came from.
class MemBlock {
public:
    MemBlock() = default;
    ~MemBlock() { Reset(); }
    MemBlock(const MemBlock&) = delete;
    MemBlock& operator=(const MemBlock&) = delete;

    // Makes room for `size` bytes. Growing adds `headroom` and loses the contents; a failure changes nothing.
    [[nodiscard]] bool Reserve(size_t size, size_t headroom = 0);
    void Reset();

    uint8_t* Data() const { return data_; }
    size_t Capacity() const { return capacity_; }
    ByteSpan Span() const { return {data_, capacity_}; }

private:
    uint8_t* data_ = nullptr;
    size_t capacity_ = 0;
    void (*free_)(void*) = nullptr;
};

} // namespace korvane
