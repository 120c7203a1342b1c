#include "mediadb/frame.h"

#include "foundation/packet/layout.h"

namespace korvane::mediadb {
namespace {

constexpr size_t kFlagsOffset = 10;
constexpr size_t kSecondsOffset = 13;

Frame Describe(const FrameHeader& info, ByteView bytes)
{
    Frame frame;
    std::copy_n(bytes.begin(), frame.head.size(), frame.head.begin());
    frame.rest = bytes.subspan(frame.head.size());
    frame.size = info.PacketSize();
    frame.payloadSize = info.payloadLength;
    frame.codec = info.codec;
    frame.kind = IsAudioCodec(info.codec) ? kAudio : kVideo;
    frame.keyFrame = frame.kind == kVideo && info.IsKey();
    frame.seconds = info.seconds;
    frame.milliseconds = static_cast<uint16_t>(info.milliseconds);
    frame.inputsValid = info.digitalIoValid;
    frame.inputs = static_cast<uint8_t>(info.digitalInputs);
    frame.windows = info.motion;
    // The parse has already made the seconds local.
    ByteWriter{ByteSpan{frame.head}.subspan(kSecondsOffset)}.U32BE(info.seconds);
    frame.head[kFlagsOffset] |= packet_layout::kLocalTime;
    return frame;
}

} // namespace

Frame Frame::From(const MediaFrame& frame)
{
    constexpr uint64_t kMaxFrameSize = 1 << 30;
    const FrameHeader& info = frame.header;
    const uint64_t size = info.PacketSize();
    if (!frame.bytes.data() || info.headerLength < kDataPacketFixedHeaderSize || size > kMaxFrameSize ||
        frame.bytes.size() < size)
        throw StoreError{kErrBadArgument};
    const ByteView bytes = frame.bytes.first(static_cast<size_t>(size));
    // A reader finds the next frame by the length field alone.
    if (ByteReader{bytes}.U32BE() != size - packet_layout::kLengthFieldSize)
        throw StoreError{kErrBadArgument};
    return Describe(info, bytes);
}

std::optional<Frame> Frame::Parse(ByteSpan bytes)
{
    const std::optional<MediaFrame> parsed = ParseMediaFrame(ByteView{bytes}, PacketExtent::HeaderOnly);
    if (!parsed)
        return std::nullopt;
    return Describe(parsed->header, bytes);
}

void Frame::ClearInputsValid()
{
    inputsValid = false;
    head[kFlagsOffset] &= static_cast<uint8_t>(~packet_layout::kDigitalIoValid);
}

} // namespace korvane::mediadb
