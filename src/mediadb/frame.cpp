#include "mediadb/frame.h"

#include "foundation/packet/layout.h"

namespace korvane::mediadb {
namespace {

constexpr size_t kFlagsOffset = 10;
constexpr size_t kSecondsOffset = 13;

Frame Describe(const TDataPacketInfo& info, ByteView bytes)
{
    Frame frame;
    std::copy_n(bytes.begin(), frame.head.size(), frame.head.begin());
    frame.rest = bytes.subspan(frame.head.size());
    frame.size = uint64_t{info.headerLength} + info.payloadLength;
    frame.payloadSize = info.payloadLength;
    frame.codec = info.codec;
    frame.kind = IsAudioCodec(info.codec) ? kAudio : kVideo;
    frame.keyFrame = frame.kind == kVideo && info.frameType == kKeyFrame;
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

Frame Frame::From(const TDataPacketInfo& info)
{
    constexpr uint64_t kMaxFrameSize = 1 << 30;
    const uint64_t size = uint64_t{info.headerLength} + info.payloadLength;
    if (!info.packet || info.headerLength < kDataPacketFixedHeaderSize || size > kMaxFrameSize)
        throw StoreError{kErrBadArgument};
    // A reader finds the next frame by the length field alone.
    if (ByteReader{info.Bytes()}.U32BE() != size - packet_layout::kLengthFieldSize)
        throw StoreError{kErrBadArgument};
    return Describe(info, info.Bytes());
}

std::optional<Frame> Frame::Parse(ByteSpan bytes)
{
    TDataPacketInfo info;
    info.packet = bytes.data();
    if (Failed(DataPacket_Parse(&info, bytes.size(), PacketExtent::HeaderOnly)))
        return std::nullopt;
    return Describe(info, bytes);
}

void Frame::ClearInputsValid()
{
    inputsValid = false;
    head[kFlagsOffset] &= static_cast<uint8_t>(~packet_layout::kDigitalIoValid);
}

} // namespace korvane::mediadb
