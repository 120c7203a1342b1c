// The growable buffer in which one frame is gathered. It keeps room in front, so that a header and records can be put
// before the finished frame without moving it, and keeps its memory from frame to frame, until the frames of a while
// have needed much less: an outsized frame, such as damaged data makes, costs its memory only for that while.
#pragma once

#include "foundation/base/bytes.h"
#include "foundation/base/recent_peak.h"

#include <memory>

namespace korvane {

// Append and Prepend may move the bytes, and return false, changing nothing, when memory runs out. What they are given
// must not lie inside the buffer.
class FrameBuffer {
public:
    // An outsized frame is forgotten after this many others, or at most twice as many.
    static constexpr uint32_t kFramesRemembered = 256;

    ByteSpan Bytes() const { return {storage_.get() + begin_, Size()}; }
    size_t Size() const { return end_ - begin_; }

    bool Append(ByteView bytes);
    bool AppendZeros(size_t count);
    bool Prepend(ByteView bytes);
    // Afterwards that many bytes can be prepended without a move.
    bool ReserveFront(size_t count) { return MakeRoom(count, 0); }
    void Truncate(size_t size) { end_ = begin_ + std::min(size, Size()); }
    // Ends the frame, and begins an empty one.
    void Clear();
    size_t Capacity() const { return capacity_; }

private:
    bool MakeRoom(size_t front, size_t back);
    size_t CapacityFor(size_t front, size_t size) const;

    std::unique_ptr<uint8_t[]> storage_;
    size_t capacity_ = 0;
    size_t frontRoom_ = 0; // where an empty frame begins
    size_t begin_ = 0;
    size_t end_ = 0;
    RecentPeak recentFrames_{kFramesRemembered};
};

} // namespace korvane
