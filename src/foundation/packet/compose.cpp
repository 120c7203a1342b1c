#include "foundation/packet/data_packet.h"
#include "foundation/packet/layout.h"

namespace korvane {
namespace {

using namespace packet_layout;

constexpr uint32_t WordsFor(uint32_t bytes)
{
    return (bytes + 3) / 4;
}

uint32_t ListedSizes(const TDataPacketInfo& info)
{
    return info.equalFrameSizes ? 1 : info.frameCount;
}

uint32_t MotionWords(const MotionWindows& windows)
{
    uint32_t bits = 1; // the trailing flag
    for (const MotionWindow& window : windows)
        bits += window.present ? kPresentWindowBits : 1;
    return (bits + 31) / 32;
}

ByteWriter HeaderFrom(const TDataPacketInfo& info, size_t offset)
{
    return ByteWriter{ByteSpan{info.packet, info.headerLength}.subspan(offset)};
}

bool IsComposed(const TDataPacketInfo* info)
{
    return info && info->packet && info->headerLength > kDataPacketFixedHeaderSize + 3;
}

void WriteFixedHeader(ByteWriter& out, const TDataPacketInfo& info, uint32_t tag)
{
    const uint32_t middleInputs = info.digitalInputs & kMiddleInputsMask;
    const bool input8 = (info.digitalInputs & 0x100) != 0;
    const uint32_t flags = (info.digitalOutputs & 3) << kLowOutputsShift | (info.digitalOutputs & kHighOutputsMask) |
                           (info.localTime ? kLocalTime : 0) | (info.digitalIoValid ? kDigitalIoValid : 0) |
                           (middleInputs != 0 || input8 ? kExtendedInputs : 0) | (input8 ? kInput8 : 0);
    out.Reserve(kLengthFieldSize);
    out.U32BE(tag);
    out.U8(info.digitalInputs & kLowInputsMask);
    out.U8(0); // the check byte
    out.U8(static_cast<uint8_t>(flags));
    out.U16BE(static_cast<uint16_t>(middleInputs << kMiddleInputsShift));
    out.U32BE(info.seconds);
    out.U16BE(static_cast<uint16_t>(info.milliseconds));
    out.U8(static_cast<uint8_t>((info.headerLength - kDataPacketFixedHeaderSize) / 4));
}

void WriteAudioList(ByteWriter& out, const TDataPacketInfo& info)
{
    out.U8((info.equalFrameSizes ? kEqualFrameSizes : 0) | (info.sampleRate != 0 ? kHasSampleRate : 0));
    out.U8(static_cast<uint8_t>(info.frameCount));
    out.Zeros(2 * ListedSizes(info));
    if (info.sampleRate != 0) {
        out.U24BE(info.sampleRate);
        out.U8(info.channels);
    }
}

// Sets bits, most significant first, in bytes that are zero and long enough.
class BitFieldWriter {
public:
    explicit BitFieldWriter(ByteSpan bytes) : bytes_{bytes} {}

    // A value that does not fit becomes the largest that does.
    void Put(uint32_t value, int bits)
    {
        value = std::min(value, (1u << bits) - 1);
        for (; bits-- > 0; ++position_)
            bytes_[position_ / 8] |= (value >> bits & 1) << (7 - position_ % 8);
    }

private:
    ByteSpan bytes_;
    size_t position_ = 0;
};

} // namespace

uint32_t DataPacket_GetComposedHeaderLength(const TDataPacketInfo& info)
{
    if (!FindCodec(info.codec))
        return 0;
    if (!IsAudioCodec(info.codec))
        return kDataPacketFixedHeaderSize + 4 * MotionWords(info.motion);

    const bool hasRate = info.sampleRate != 0;
    if (info.frameCount == 0 || info.frameCount > kDataPacketMaxAudioFrames || hasRate != (info.channels != 0) ||
        info.sampleRate > 0xFFFFFF)
        return 0;
    return kDataPacketFixedHeaderSize + 4 * (WordsFor(2 + 2 * ListedSizes(info)) + (hasRate ? 1 : 0));
}

Result DataPacket_ComposeHeader(TDataPacketInfo* info, size_t capacity)
{
    if (!info || !info->packet)
        return kFailed;
    const uint32_t headerLength = DataPacket_GetComposedHeaderLength(*info);
    if (headerLength == 0 || headerLength > capacity)
        return kFailed;

    info->headerLength = headerLength;
    ByteWriter out = HeaderFrom(*info, 0);
    WriteFixedHeader(out, *info, FindCodec(info->codec)->packetTag);
    if (IsAudioCodec(info->codec))
        WriteAudioList(out, *info);
    out.Zeros(out.Remaining());
    return kOk;
}

Result DataPacket_SetFrameSize(TDataPacketInfo* info, uint32_t frameIndex, uint32_t size)
{
    if (!IsComposed(info))
        return kFailed;
    bool lastFrame = true;
    if (IsAudioCodec(info->codec)) {
        if (frameIndex >= info->frameCount || size > UINT16_MAX)
            return kFailed;
        if (frameIndex < ListedSizes(*info)) {
            ByteWriter sizes = HeaderFrom(*info, kAudioSizesOffset);
            sizes.Reserve(2 * frameIndex);
            sizes.U16BE(static_cast<uint16_t>(size));
            if (!sizes.Ok())
                return kFailed;
        }
        info->payloadLength = (frameIndex == 0 ? 0 : info->payloadLength) + size;
        lastFrame = frameIndex == info->frameCount - 1;
    } else if (IsVideoCodec(info->codec) && frameIndex == 0 && size <= UINT32_MAX - info->headerLength) {
        info->payloadLength = size;
    } else {
        return kFailed;
    }

    uint8_t& type = info->packet[kTypeOffset];
    type = static_cast<uint8_t>(info->frameType << 4 | (type & kLowInputsMask));
    if (lastFrame)
        HeaderFrom(*info, 0).U32BE(info->headerLength - kLengthFieldSize + info->payloadLength);
    return kOk;
}

Result DataPacket_ComposeMotionWindows(TDataPacketInfo* info)
{
    if (!IsComposed(info) || !IsVideoCodec(info->codec))
        return kFailed;
    ByteWriter out = HeaderFrom(*info, kDataPacketFixedHeaderSize);
    out.Zeros(4 * MotionWords(info->motion));
    if (!out.Ok())
        return kFailed;

    BitFieldWriter bits{out.Written()};
    for (const MotionWindow& window : info->motion) {
        bits.Put(window.present, 1);
        if (!window.present)
            continue;
        bits.Put(window.alert, 1);
        bits.Put(window.level, kMotionLevelBits);
        for (const uint16_t coordinate : {window.x, window.y, window.width, window.height})
            bits.Put(coordinate, kMotionCoordinateBits);
    }
    bits.Put(info->trailingFlag, 1);
    return kOk;
}

Result DataPacket_SetCheckByte(TDataPacketInfo* info)
{
    if (!info || !info->packet || info->headerLength < kDataPacketFixedHeaderSize)
        return kFailed;
    const ByteSpan bytes = info->Bytes();
    const auto at = [&](size_t position) { return position < bytes.size() ? bytes[position] : uint8_t{0}; };
    const size_t middle = info->headerLength + info->payloadLength / 2;
    bytes[kCheckByteOffset] = at(middle - 5) ^ at(middle) ^ at(middle + 2) ^ at(kMillisecondsLowOffset);
    return kOk;
}

} // namespace korvane
