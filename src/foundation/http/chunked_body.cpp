#include "foundation/http/chunked_body.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace korvane {
namespace {

// Longer than any chunk line with extensions that a server writes, and any trailer.
constexpr size_t kMostLineBytes = 1024;
constexpr size_t kMostTrailerBytes = 8 * 1024;
// A chunk is never this large; a size above it is a line that lies.
constexpr uint64_t kMostChunkBytes = uint64_t{1} << 40;

std::optional<uint8_t> HexValue(uint8_t byte)
{
    if (byte >= '0' && byte <= '9')
        return static_cast<uint8_t>(byte - '0');
    const uint8_t lower = byte | 0x20;
    if (lower >= 'a' && lower <= 'f')
        return static_cast<uint8_t>(lower - 'a' + 10);
    return std::nullopt;
}

} // namespace

ChunkedBody::Progress ChunkedBody::State() const
{
    return part_ == Part::Done ? Progress::Ended : part_ == Part::Broken ? Progress::Broken : Progress::More;
}

size_t ChunkedBody::Decode(ByteSpan coded)
{
    size_t written = 0;
    for (size_t at = 0; at < coded.size() && part_ != Part::Done && part_ != Part::Broken;) {
        if (part_ == Part::Data) {
            const size_t count = static_cast<size_t>(std::min<uint64_t>(left_, coded.size() - at));
            std::memmove(coded.data() + written, coded.data() + at, count);
            written += count;
            at += count;
            left_ -= count;
            if (left_ == 0)
                part_ = Part::DataEnd;
            continue;
        }
        if (!TakeLineByte(coded[at++]))
            part_ = Part::Broken;
    }
    return written;
}

bool ChunkedBody::TakeLineByte(uint8_t byte)
{
    switch (part_) {
    case Part::Size:
    case Part::Extension:
    case Part::SizeLineEnd:
        if (++lineLength_ > kMostLineBytes)
            return false;
        return TakeSizeByte(byte);
    // The data must end where its size says: CR LF, or a line feed alone.
    case Part::DataEnd:
        if (byte == '\r')
            return part_ = Part::DataLineEnd, true;
        [[fallthrough]];
    case Part::DataLineEnd:
        if (byte != '\n')
            return false;
        part_ = Part::Size;
        lineLength_ = digits_ = 0;
        left_ = 0;
        return true;
    case Part::Trailer: return TakeTrailerByte(byte);
    default: return false;
    }
}

// chunk-size [ chunk-ext ] CRLF; blanks before the extensions, as some servers write them.
bool ChunkedBody::TakeSizeByte(uint8_t byte)
{
    if (part_ == Part::Size) {
        if (const auto value = HexValue(byte)) {
            left_ = left_ * 16 + *value;
            ++digits_;
            return left_ <= kMostChunkBytes;
        }
        if (digits_ == 0)
            return false;
        if (byte == ';' || byte == ' ' || byte == '\t')
            return part_ = Part::Extension, true;
    }
    if (part_ != Part::SizeLineEnd && byte == '\r')
        return part_ = Part::SizeLineEnd, true;
    if (byte == '\n') {
        lineLength_ = 0;
        part_ = left_ == 0 ? Part::Trailer : Part::Data;
        return true;
    }
    // An extension is text; a CR must be followed by its LF.
    return part_ == Part::Extension && byte != '\r' && (byte >= ' ' || byte == '\t');
}

// Lines of fields, up to an empty one.
bool ChunkedBody::TakeTrailerByte(uint8_t byte)
{
    if (++trailerBytes_ > kMostTrailerBytes || ++lineLength_ > kMostLineBytes)
        return false;
    if (byte == '\n') {
        const bool empty = lineLength_ == 1 || (lineLength_ == 2 && lastTrailerByte_ == '\r');
        lineLength_ = 0;
        if (empty)
            part_ = Part::Done;
        return true;
    }
    lastTrailerByte_ = byte;
    return byte == '\r' || byte == '\t' || byte >= ' ';
}

} // namespace korvane
