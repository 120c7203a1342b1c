/*
 * Walks a media file from the end of its header, frame by frame, reading no more of each than a
 * packet header can take. The constructor settles the header first, because its size places the
 * first frame. Next then advances that position until the data ends or stops making sense.
 */
#include "mediadb/media_scan.h"

#include <limits>

namespace korvane::mediadb {

MediaScan::MediaScan(const std::string& path, const std::string& ownName)
    : file_(path, FileMode::Read, kMdbErrMediaFileMissing), length_(file_.Length())
{
    const ByteSpan bytes =
        ByteSpan{bytes_}.first(static_cast<size_t>(std::min<uint64_t>(length_, MediaHeader::kMaxSize)));
    file_.Read(0, bytes);
    header_ = MediaHeader::Decode(bytes);
    wasClosed_ = !header_.name.empty();
    if (!wasClosed_)
        header_.name = ownName;
    position_ = header_.Size();
}

std::optional<Frame> MediaScan::Next()
{
    // No entry could give the size of a longer file.
    while (position_ < length_ && length_ <= std::numeric_limits<uint32_t>::max()) {
        const uint64_t left = length_ - position_;
        const ByteSpan bytes = ByteSpan{bytes_}.first(static_cast<size_t>(std::min<uint64_t>(left, bytes_.size())));
        file_.Read(position_, bytes);
        const std::optional<Frame> frame = Frame::Parse(bytes);
        if (!frame || frame->size > left) {
            // Behind a whole header that makes no sense there is damage, not an interrupted write.
            const uint64_t claimed = uint64_t{ByteReader{bytes}.U32BE()} + sizeof(uint32_t);
            // Torn means that the file ends inside a frame: the payload runs past the end, or the
            // header itself is cut. position_ stays at the start of that piece, so DataEnd
            // excludes it.
            torn_ = frame || left < kDataPacketFixedHeaderSize || (left < bytes_.size() && claimed > left);
            break;
        }
        frameOffset_ = position_;
        position_ += frame->size;
        if (IsRecordable(frame->codec) && frame->HasUsableTime())
            return frame;
    }
    return std::nullopt;
}

} // namespace korvane::mediadb
