/*
 * Keeps recent frames end to end in one circular block and tracks, for each stream, the positions
 * at which the ring may begin. Add makes room, stores and notes the frame, then trims by time;
 * both ways of dropping data move the read position to a noted point or empty the ring. Enqueue
 * and Remove work on the same bytes but leave the points alone, so Reset or BackToRing has to come
 * before the next Add.
 */
#include "mediadb/prebuffer.h"

namespace korvane::mediadb {
namespace {

// Bounds the points of both streams together. At the limit frames are still stored, but they offer
// no new place to begin.
constexpr size_t kMaxPoints = 8192;

} // namespace

void Prebuffer::Reset()
{
    read_ = write_ = 0;
    for (const MediaKind kind : kBothKinds)
        Forget(kind);
}

void Prebuffer::Forget(MediaKind kind)
{
    streams_[kind].seen = false;
    streams_[kind].points.clear();
}

bool Prebuffer::Add(const Frame& frame, uint32_t preEventSeconds)
{
    Stream& stream = streams_[frame.kind];
    const bool discontinuous = stream.seen && (frame.codec != stream.codec ||
                                               uint64_t{frame.seconds} + kClockJumpSeconds <= stream.newest.time);
    if (frame.size >= capacity_ || (frame.NeedsEarlierFrames() && (discontinuous || NeedsKeyFrame()))) {
        videoInterrupted_ |= frame.kind == kVideo;
        return false;
    }
    if (discontinuous)
        Reset();
    MakeRoomFor(frame);
    // Making room may have dropped the key frame that this frame depends on, in which case seen is
    // now false.
    if (frame.NeedsEarlierFrames() && !stream.seen)
        return false;

    const uint64_t position = write_;
    Enqueue(frame);
    Note(frame, position);
    Trim(frame.seconds, preEventSeconds);
    return true;
}

void Prebuffer::Note(const Frame& frame, uint64_t position)
{
    Stream& stream = streams_[frame.kind];
    const Point point{position, frame.seconds};
    stream.seen = true;
    stream.codec = frame.codec;
    stream.newest = point;
    videoInterrupted_ &= frame.kind != kVideo;
    const bool newSecond = stream.points.empty() || stream.points.back().time != frame.seconds;
    if (!frame.NeedsEarlierFrames() && newSecond &&
        streams_[kVideo].points.size() + streams_[kAudio].points.size() < kMaxPoints)
        stream.points.push_back(point);
}

// Pictures whose key frame was taken cannot lead the ring. Those that follow sound are passed over when written out.
void Prebuffer::BackToRing(uint32_t preEventSeconds)
{
    for (const MediaKind kind : kBothKinds)
        Forget(kind);
    videoInterrupted_ = false;
    while (!Empty() && FrameAt(read_).NeedsEarlierFrames())
        Remove(FrameAt(read_));
    uint32_t newest = 0;
    for (uint64_t position = read_; position < write_;) {
        const Frame frame = FrameAt(position);
        // A dependent frame ahead of its key frame keeps its bytes but is not noted, so it cannot
        // mark the stream as seen.
        if (!frame.NeedsEarlierFrames() || !NeedsKeyFrame())
            Note(frame, position);
        newest = frame.seconds;
        position += frame.size;
    }
    if (!Empty())
        Trim(newest, preEventSeconds);
}

void Prebuffer::MakeRoomFor(const Frame& frame)
{
    if (HasRoomFor(frame))
        return;
    // Bytes before this position must go. With a capacity of 1000, a write position of 1500 and a
    // frame of 300 it is 800, and the ring then begins at a point there or later.
    const uint64_t firstSurvivor = write_ + frame.size - capacity_;
    for (const MediaKind kind : kBothKinds) {
        const Stream& stream = streams_[kind];
        const auto point = std::ranges::lower_bound(stream.points, firstSurvivor, {}, &Point::position);
        if (point != stream.points.end())
            return BeginAt(point->position);
        // Audio alone may lead the ring only when no video would be left without its key frame.
        if (stream.seen && stream.newest.position >= firstSurvivor)
            break;
    }
    Reset();
}

void Prebuffer::Trim(uint32_t newestTime, uint32_t preEventSeconds)
{
    const auto oldEnough = [&](const Point& point) { return uint64_t{point.time} + preEventSeconds <= newestTime; };
    const Stream& video = streams_[kVideo];
    const bool videoLeads = video.seen && !(oldEnough(video.newest) && streams_[kAudio].seen);
    const std::deque<Point>& points = streams_[videoLeads ? kVideo : kAudio].points;
    // Earlier calls have removed nearly all the points that are old enough.
    const auto firstRecent = std::ranges::find_if_not(points, oldEnough);
    if (firstRecent == points.begin())
        return;
    // The last point that is old enough leads, not the first recent one, so the whole pre-event
    // time stays covered. With 10 seconds, a newest time of 100 and points at 85, 89 and 93, the
    // ring begins at 89.
    BeginAt(std::prev(firstRecent)->position);
    if (!videoLeads)
        Forget(kVideo);
}

void Prebuffer::BeginAt(uint64_t position)
{
    read_ = position;
    for (Stream& stream : streams_) {
        while (!stream.points.empty() && stream.points.front().position < read_)
            stream.points.pop_front();
        // A stream whose newest frame lies before the new start has nothing left, so a frame that
        // needs earlier ones cannot continue it.
        stream.seen &= stream.newest.position >= read_;
    }
}

void Prebuffer::Enqueue(const Frame& frame)
{
    if (!ring_)
        ring_ = std::make_unique_for_overwrite<uint8_t[]>(capacity_);
    CopyIn(frame.head);
    CopyIn(frame.rest);
}

void Prebuffer::CopyIn(ByteView bytes)
{
    const size_t start = static_cast<size_t>(write_ % capacity_);
    // In a ring of 1000 bytes with write_ at 950, 120 bytes are split into 50 at the end and 70 at
    // the front. The caller must have made room, as nothing here checks it.
    const size_t beforeWrap = std::min(bytes.size(), capacity_ - start);
    std::copy_n(bytes.data(), beforeWrap, ring_.get() + start);
    std::copy_n(bytes.data() + beforeWrap, bytes.size() - beforeWrap, ring_.get());
    write_ += bytes.size();
}

void Prebuffer::CopyOut(uint64_t position, ByteSpan out) const
{
    const size_t start = static_cast<size_t>(position % capacity_);
    const size_t beforeWrap = std::min(out.size(), capacity_ - start);
    std::copy_n(ring_.get() + start, beforeWrap, out.data());
    std::copy_n(ring_.get(), out.size() - beforeWrap, out.data() + beforeWrap);
}

Frame Prebuffer::Oldest()
{
    return FrameAt(read_);
}

Frame Prebuffer::FrameAt(uint64_t position)
{
    std::array<uint8_t, sizeof(uint32_t)> lengthField{};
    CopyOut(position, lengthField);
    const size_t size = ByteReader{lengthField}.U32BE() + lengthField.size();
    const size_t start = static_cast<size_t>(position % capacity_);
    ByteSpan bytes;
    if (size <= capacity_ - start) {
        bytes = {ring_.get() + start, size};
    } else {
        scratch_.resize(size);
        CopyOut(position, scratch_);
        bytes = scratch_;
    }
    const std::optional<Frame> frame = Frame::Parse(bytes);
    if (!frame) {
        // Frames are found by stepping over the size of the one before, so a frame that does not
        // parse makes the rest unreachable and the content is given up before the throw.
        Reset();
        throw StoreError{kErrBadArgument};
    }
    return *frame;
}

} // namespace korvane::mediadb
