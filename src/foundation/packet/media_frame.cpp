// The typed face of the DataPacket format, over the record functions.
#include "foundation/packet/media_frame.h"

namespace korvane {
namespace {

void CopyFields(const FrameHeader& from, TDataPacketInfo& to)
{
    to.headerLength = from.headerLength;
    to.payloadLength = from.payloadLength;
    to.codec = from.codec;
    to.frameCount = from.frameCount;
    to.frameType = static_cast<uint32_t>(from.type);
    to.seconds = from.seconds;
    to.milliseconds = from.milliseconds;
    to.equalFrameSizes = from.equalFrameSizes;
    to.sampleRate = from.sampleRate;
    to.channels = from.channels;
    to.digitalInputs = from.digitalInputs;
    to.digitalOutputs = from.digitalOutputs;
    to.motion = from.motion;
    to.localTime = from.localTime;
    to.digitalIoValid = from.digitalIoValid;
    to.trailingFlag = from.trailingFlag;
}

// A record's frame type is a whole word; one that the header's four bits cannot hold names no key frame.
FrameType FrameTypeOf(uint32_t recordType)
{
    constexpr uint32_t kLargestFrameType = 0xF;
    return recordType > kLargestFrameType ? FrameType::Other : static_cast<FrameType>(recordType);
}

FrameHeader PlainFields(const TDataPacketInfo& info)
{
    FrameHeader header;
    header.codec = info.codec;
    header.type = FrameTypeOf(info.frameType);
    header.headerLength = info.headerLength;
    header.payloadLength = info.payloadLength;
    header.frameCount = info.frameCount;
    header.seconds = info.seconds;
    header.milliseconds = info.milliseconds;
    header.localTime = info.localTime;
    header.equalFrameSizes = info.equalFrameSizes;
    header.sampleRate = info.sampleRate;
    header.channels = info.channels;
    header.digitalInputs = info.digitalInputs;
    header.digitalOutputs = info.digitalOutputs;
    header.digitalIoValid = info.digitalIoValid;
    header.motion = info.motion;
    header.trailingFlag = info.trailingFlag;
    return header;
}

void AddExtras(const DataPacketExtras& extras, FrameHeader& header)
{
    header.zonePresent = extras.zonePresent;
    header.daylightOffset = extras.daylightOffset;
    header.zoneOffset = extras.zoneOffset;
    header.utcSeconds = extras.utcSeconds;
    header.width = extras.width;
    header.height = extras.height;
    header.smallValue = extras.smallValue;
    header.crop = extras.crop;
    header.flagValue = extras.flagValue;
}

ByteView BytesOf(ByteView packet, const FrameHeader& header)
{
    return packet.first(static_cast<size_t>(std::min<uint64_t>(packet.size(), header.PacketSize())));
}

} // namespace

FrameHeader FrameHeaderOf(const TDataPacketInfo& info)
{
    FrameHeader header = PlainFields(info);
    if (const TDataPacketInfoEx* extended = info.Extended())
        AddExtras(*extended, header);
    return header;
}

MediaFrame MediaFrameOf(const TDataPacketInfo& info)
{
    return {FrameHeaderOf(info), info.packet ? info.Bytes() : ByteView{}};
}

std::optional<MediaFrame> ParseMediaFrame(ByteView packet, PacketExtent extent)
{
    TDataPacketInfo info;
    // The plain parse only reads the packet.
    info.packet = const_cast<uint8_t*>(packet.data());
    if (Failed(DataPacket_Parse(&info, packet.size(), extent)))
        return std::nullopt;
    const FrameHeader header = PlainFields(info);
    return MediaFrame{header, BytesOf(packet, header)};
}

std::optional<MediaFrame> ParseMediaFrame(ByteSpan packet, PacketZone zone, PacketExtent extent)
{
    if (zone == PacketZone::None)
        return ParseMediaFrame(ByteView{packet}, extent);
    TDataPacketInfoEx info;
    info.packet = packet.data();
    if (Failed(zone == PacketZone::StampedByHost ? DataPacket_ParseWithHostZone(&info, packet.size(), extent)
                                                 : DataPacket_ParseWithPacketZone(&info, packet.size(), extent)))
        return std::nullopt;
    FrameHeader header = PlainFields(info);
    AddExtras(info, header);
    return MediaFrame{header, BytesOf(packet, header)};
}

std::optional<uint32_t> ComposeFrameHeader(const FrameHeader& header, std::span<const uint32_t> frameSizes,
                                           ByteSpan out)
{
    TDataPacketInfo info;
    CopyFields(header, info);
    info.packet = out.data();
    if (Failed(DataPacket_ComposeHeader(&info, out.size())))
        return std::nullopt;
    if (IsAudioCodec(header.codec)) {
        // A size that the list cannot hold leaves its entry as it is, as the frames are already gathered.
        for (uint32_t index = 0; index < frameSizes.size() && index < info.frameCount; ++index)
            IgnoreResult(DataPacket_SetFrameSize(&info, index, frameSizes[index]));
        return info.headerLength;
    }
    if (frameSizes.empty() || Failed(DataPacket_SetFrameSize(&info, 0, frameSizes[0])) ||
        Failed(DataPacket_ComposeMotionWindows(&info)))
        return std::nullopt;
    return info.headerLength;
}

uint32_t ComposedFrameHeaderLength(const FrameHeader& header)
{
    TDataPacketInfo info;
    CopyFields(header, info);
    return DataPacket_GetComposedHeaderLength(info);
}

void SetFrameCheckByte(ByteSpan packet, const FrameHeader& header)
{
    TDataPacketInfo info;
    info.packet = packet.data();
    info.headerLength = header.headerLength;
    info.payloadLength = header.payloadLength;
    // The header was parsed or composed, so its lengths describe the packet.
    IgnoreResult(DataPacket_SetCheckByte(&info));
}

} // namespace korvane
