#include "streaming/parsers/frame_buffer.h"

#include <new>

namespace korvane {
namespace {

// Enough for the longest packet header and the usual records.
constexpr size_t kFrontRoom = 2048;
constexpr size_t kFirstCapacity = 16 * 1024;
// Memory beyond this multiple of what the recent frames need is given back.
constexpr size_t kSpareFactor = 2;

// Not std::ranges::copy, which GCC 12 turns into a byte loop when the source is const.
void Copy(ByteView bytes, uint8_t* target)
{
    std::copy_n(bytes.data(), bytes.size(), target);
}

} // namespace

bool FrameBuffer::MakeRoom(size_t front, size_t back)
{
    if (front <= begin_ && back <= capacity_ - end_)
        return true;
    const size_t size = Size();
    const size_t begin = std::max(frontRoom_, kFrontRoom + front);
    const size_t capacity = std::max(capacity_, CapacityFor(front, size + back));
    std::unique_ptr<uint8_t[]> storage{new (std::nothrow) uint8_t[capacity]};
    if (!storage)
        return false;
    Copy(Bytes(), storage.get() + begin);
    storage_ = std::move(storage);
    capacity_ = capacity;
    frontRoom_ = begin_ = begin;
    end_ = begin + size;
    return true;
}

size_t FrameBuffer::CapacityFor(size_t front, size_t size) const
{
    return std::max(kFirstCapacity, std::max(frontRoom_, kFrontRoom + front) + size * 3 / 2);
}

// Without storage there is no room in front either, so that the next frame finds none and makes it.
void FrameBuffer::Clear()
{
    recentFrames_.Note(Size());
    if (capacity_ > kSpareFactor * CapacityFor(0, recentFrames_.Value())) {
        storage_.reset();
        capacity_ = frontRoom_ = 0;
    }
    begin_ = end_ = frontRoom_;
}

bool FrameBuffer::Append(ByteView bytes)
{
    if (!MakeRoom(0, bytes.size()))
        return false;
    Copy(bytes, storage_.get() + end_);
    end_ += bytes.size();
    return true;
}

bool FrameBuffer::AppendZeros(size_t count)
{
    if (!MakeRoom(0, count))
        return false;
    std::fill_n(storage_.get() + end_, count, uint8_t{0});
    end_ += count;
    return true;
}

bool FrameBuffer::Prepend(ByteView bytes)
{
    if (!MakeRoom(bytes.size(), 0))
        return false;
    begin_ -= bytes.size();
    Copy(bytes, storage_.get() + begin_);
    return true;
}

} // namespace korvane
