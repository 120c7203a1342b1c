#include "foundation/os/clock.h"
#include "foundation/packet/data_packet.h"
#include "foundation/packet/layout.h"

namespace korvane {
namespace {

using namespace packet_layout;

struct AudioList {
    bool equalSizes = false;
    bool hasSampleRate = false;
    uint32_t frameCount = 0;
    ByteView sizes;

    uint32_t FrameSize(uint32_t index) const
    {
        ByteReader in{sizes};
        in.Skip(equalSizes ? 0 : 2 * index);
        return in.U16BE();
    }
};

AudioList ReadAudioList(ByteReader& in)
{
    AudioList list;
    const uint8_t flags = in.U8();
    list.equalSizes = (flags & kEqualFrameSizes) != 0;
    list.hasSampleRate = (flags & kHasSampleRate) != 0;
    list.frameCount = in.U8();
    list.sizes = in.Bytes(list.equalSizes ? 2 : 2 * std::max(list.frameCount, 1u));
    return list;
}

bool ParseAudioWords(ByteView words, TDataPacketInfo& info)
{
    ByteReader in{words};
    const AudioList list = ReadAudioList(in);
    info.equalFrameSizes = list.equalSizes;
    info.frameCount = list.frameCount;
    if (list.hasSampleRate) {
        info.sampleRate = in.U24BE();
        info.channels = in.U8();
    }
    uint32_t total = 0;
    for (uint32_t i = 0; i < list.frameCount; ++i)
        total += list.FrameSize(i);
    return in.Ok() && total <= info.payloadLength;
}

// Leaves `in` at the first whole byte behind the bit field.
bool ParseMotionWindows(ByteReader& in, TDataPacketInfo& info)
{
    uint32_t cache = 0;
    int cached = 0;
    const auto bits = [&](int count) {
        for (; cached < count; cached += 8)
            cache = cache << 8 | in.U8();
        cached -= count;
        return static_cast<uint16_t>(cache >> cached & ((1u << count) - 1));
    };
    for (MotionWindow& window : info.motion) {
        window.present = bits(1);
        if (!window.present)
            continue;
        window.alert = bits(1);
        window.level = static_cast<uint8_t>(bits(kMotionLevelBits));
        for (uint16_t* coordinate : {&window.x, &window.y, &window.width, &window.height})
            *coordinate = bits(kMotionCoordinateBits);
    }
    info.trailingFlag = bits(1);
    return in.Ok();
}

void ParseDigitalIo(uint8_t type, uint8_t flags, uint16_t zone, TDataPacketInfo& info)
{
    info.digitalIoValid = (flags & kDigitalIoValid) != 0;
    info.digitalOutputs = (flags & kHighOutputsMask) | flags >> kLowOutputsShift;
    info.digitalInputs = type & kLowInputsMask;
    if (flags & kExtendedInputs)
        info.digitalInputs |= (zone >> kMiddleInputsShift & kMiddleInputsMask) | (flags & kInput8) << 8;
}

// What the extended parse needs of the header beyond the plain record.
struct WireFacts {
    uint16_t zone = 0;
    bool localTime = false;
    uint32_t seconds = 0;
    ByteView extRecords;
};

bool ParseHeader(TDataPacketInfo& info, size_t size, PacketExtent extent, WireFacts& wire)
{
    uint8_t* const packet = info.packet;
    info = {};
    info.packet = packet;
    if (!packet)
        return false;

    ByteReader in{{packet, size}};
    const uint64_t total = uint64_t{in.U32BE()} + kLengthFieldSize;
    const uint32_t tag = in.U32BE();
    const CodecRow* codec = FindCodecWhere([&](const CodecRow& row) { return row.ReadsPacketTag(tag); });
    const uint8_t type = in.U8();
    in.Skip(1); // the check byte
    const uint8_t flags = in.U8();
    wire.zone = in.U16BE();
    wire.seconds = in.U32BE();
    wire.localTime = (flags & kLocalTime) != 0;
    info.milliseconds = in.U16BE();
    const ByteView words = in.Bytes(4 * size_t{in.U8()});
    if (!in.Ok() || !codec || total < in.Position() || total > UINT32_MAX ||
        (extent == PacketExtent::Whole && total > size))
        return false;

    info.headerLength = static_cast<uint32_t>(in.Position());
    info.payloadLength = static_cast<uint32_t>(total) - info.headerLength;
    info.codec = codec->id;
    info.sampleRate = codec->soundRate;
    info.channels = codec->soundRate != 0 ? 1 : 0;
    info.frameType = type >> 4;
    info.seconds = wire.seconds + (wire.localTime ? 0 : OSTime_GetHostZone().standardOffset);
    info.localTime = true;
    ParseDigitalIo(type, flags, wire.zone, info);
    if (IsAudioCodec(info.codec))
        return ParseAudioWords(words, info);

    info.frameCount = 1;
    ByteReader video{words};
    if (!ParseMotionWindows(video, info))
        return false;
    if (wire.zone & kHasExtRecords) {
        while (!video.AtEnd() && video.Peek() == 0)
            video.Skip(1);
        wire.extRecords = video.Rest();
    }
    return true;
}

uint16_t StampHostZone(uint8_t* packet, const WireFacts& wire)
{
    const HostZone host = OSTime_GetHostZone();
    const int32_t code = (host.standardOffset + kUtcZoneCode * kSecondsPerZoneCode) / kSecondsPerZoneCode;
    // A UTC time was turned into local standard time, which holds no daylight hour.
    const bool daylightSaving = host.daylightSaving && wire.localTime;
    const auto zone =
        static_cast<uint16_t>((wire.zone & ~(kDaylightSaving | kZoneCodeMask)) | kZonePresent | kZoneStampedByHost |
                              (daylightSaving ? kDaylightSaving : 0) | (code << kZoneCodeShift & kZoneCodeMask));
    ByteWriter{{packet + kZoneOffset, sizeof zone}}.U16BE(zone);
    return zone;
}

// The packet's zone is trusted when it has all of `trustedZoneBits`.
Result ParseExtended(TDataPacketInfoEx* info, size_t size, PacketExtent extent, uint16_t trustedZoneBits)
{
    if (!info)
        return kFailed;
    static_cast<DataPacketExtras&>(*info) = {.width = info->width, .height = info->height};
    WireFacts wire;
    if (!ParseHeader(*info, size, extent, wire))
        return kFailed;

    const uint16_t zone =
        (wire.zone & trustedZoneBits) == trustedZoneBits ? wire.zone : StampHostZone(info->packet, wire);
    info->zonePresent = true;
    info->daylightOffset = zone & kDaylightSaving ? -3600 : 0;
    info->zoneOffset = (((zone & kZoneCodeMask) >> kZoneCodeShift) - kUtcZoneCode) * kSecondsPerZoneCode;
    info->utcSeconds = wire.localTime ? wire.seconds - info->zoneOffset + info->daylightOffset : wire.seconds;
    info->extRecords = wire.extRecords;
    return DataPacket_ParseExtensions(wire.extRecords, info);
}

} // namespace

Result DataPacket_Parse(TDataPacketInfo* info, size_t size, PacketExtent extent)
{
    WireFacts wire;
    return info && ParseHeader(*info, size, extent, wire) ? kOk : kFailed;
}

Result DataPacket_ParseWithHostZone(TDataPacketInfoEx* info, size_t size, PacketExtent extent)
{
    return ParseExtended(info, size, extent, kZonePresent | kZoneStampedByHost);
}

Result DataPacket_ParseWithPacketZone(TDataPacketInfoEx* info, size_t size, PacketExtent extent)
{
    return ParseExtended(info, size, extent, kZonePresent);
}

Result DataPacket_GetAudioFrameSizes(ByteView packet, std::span<uint32_t> sizes)
{
    ByteReader header{packet};
    header.Skip(kWordCountOffset);
    ByteReader words{header.Bytes(4 * size_t{header.U8()})};
    const AudioList list = ReadAudioList(words);
    const uint32_t count = std::max(list.frameCount, 1u);
    if (!words.Ok() || count > sizes.size())
        return kFailed;
    for (uint32_t i = 0; i < count; ++i)
        sizes[i] = list.FrameSize(i);
    return kOk;
}

} // namespace korvane
