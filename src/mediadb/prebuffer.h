// The pre-event buffer: a ring of the latest frames, which begins where decoding can. When a record starts, the ring
// becomes a queue that is written out. Its memory is allocated at first use and kept.
#pragma once

#include <deque>
#include <memory>

#include "mediadb/frame.h"

namespace korvane::mediadb {

class Prebuffer {
public:
    explicit Prebuffer(size_t capacity) : capacity_(capacity) {}

    bool Empty() const { return read_ == write_; }
    uint64_t Bytes() const { return write_ - read_; }
    void Reset();

    // Gives up old frames as room and the pre-event time allow. False when the frame is not kept.
    bool Add(const Frame& frame, uint32_t preEventSeconds);
    // Whether the next video frame is of use only if it is a key frame.
    bool NeedsKeyFrame() const { return !streams_[kVideo].seen || videoInterrupted_; }

    // As a queue; Add must not follow before a Reset. The oldest frame stays valid until the next call.
    Frame Oldest();
    void Remove(const Frame& oldest) { read_ += oldest.size; }
    bool HasRoomFor(const Frame& frame) const { return frame.size <= capacity_ - (write_ - read_); }
    void Enqueue(const Frame& frame);
    // What the queue still holds becomes the ring again, from the first frame that decoding can begin with.
    void BackToRing(uint32_t preEventSeconds);

private:
    // Positions count every byte ever stored, so they compare without regard to the wrap.
    struct Point {
        uint64_t position;
        uint32_t time;
    };
    struct Stream {
        bool seen = false;
        CodecId codec = CodecId::None;
        Point newest{};
        std::deque<Point> points; // where the ring may begin: at most one a second
    };

    void Note(const Frame& frame, uint64_t position);
    Frame FrameAt(uint64_t position);
    void CopyIn(ByteView bytes);
    void CopyOut(uint64_t position, ByteSpan out) const;
    void MakeRoomFor(const Frame& frame);
    void Trim(uint32_t newestTime, uint32_t preEventSeconds);
    void BeginAt(uint64_t position);
    void Forget(MediaKind kind);

    size_t capacity_;
    std::unique_ptr<uint8_t[]> ring_;
    uint64_t read_ = 0;
    uint64_t write_ = 0;
    std::array<Stream, kMediaKinds> streams_;
    bool videoInterrupted_ = false;
    Buffer scratch_; // for the frame that lies across the wrap
};

} // namespace korvane::mediadb
