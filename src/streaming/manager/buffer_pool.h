// The receive buffers of one kind of media. The first free one is lent, so few are ever allocated and those stay warm.
// Any thread may call.
#pragma once

#include "foundation/http/httpclient.h"
#include "foundation/os/sync.h"

#include <array>
#include <memory>

namespace korvane {

class BufferPool {
public:
    static constexpr uint32_t kMaxBuffers = 80;

    // Buffers that are out stay valid.
    void Configure(uint32_t count, uint32_t capacity);
    // Takes back whatever a connection that has ended did not return, and lends nothing until configured again.
    void Reset();

    // Null when all are out.
    THttpRecvBuffer* Lend();
    // Only what Lend lent comes back; anything else is ignored.
    void GiveBack(const THttpRecvBuffer& buffer);

private:
    struct Slot {
        THttpRecvBuffer record;
        std::unique_ptr<uint8_t[]> storage;
        uint32_t allocated = 0;
        bool lent = false;
    };

    CritSec lock_;
    std::array<Slot, kMaxBuffers> slots_;
    uint32_t count_ = 0;
    uint32_t capacity_ = 0;
};

} // namespace korvane
