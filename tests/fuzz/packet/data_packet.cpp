/*
 * Runs the input through the data packet parsers and checks that a plain parse survives being
 * written out again. The entry point works on one mutable copy: the zoned parses and the check
 * byte come first, so the later readers see whatever those left in it. What the plain parse
 * accepts goes to ExpectRecomposable, which composes a header into a new buffer, parses that and
 * compares the two records.
 */
#include "foundation/packet/data_packet.h"

#include <cstdlib>
#include <vector>

using namespace korvane;

namespace {

// A header composed from what a parse found must parse to the same.
void ExpectRecomposable(const TDataPacketInfo& parsed)
{
    // An audio record that parsed must also give its frame sizes, hence the abort.
    uint32_t sizes[kDataPacketMaxAudioFrames] = {};
    if (IsAudioCodec(parsed.codec) && Failed(DataPacket_GetAudioFrameSizes(parsed.Bytes(), sizes)))
        std::abort();
    TDataPacketInfo source = parsed;
    // Payload bytes are not copied and stay zero, which is why the parse below reads the header
    // only.
    std::vector<uint8_t> packet(kDataPacketMaxHeaderSize + parsed.payloadLength);
    source.packet = packet.data();
    if (Failed(DataPacket_ComposeHeader(&source, packet.size())))
        return; // a record that the composer does not write, such as a packet without frames
    const uint32_t frames = IsAudioCodec(source.codec) ? source.frameCount : 1;
    uint32_t payload = 0;
    for (uint32_t frame = 0; frame < frames; ++frame) {
        // With equal sizes the first entry stands for every frame: three frames of 20 make a
        // payload of 60.
        const uint32_t size =
            IsAudioCodec(source.codec) ? sizes[source.equalFrameSizes ? 0 : frame] : parsed.payloadLength;
        payload += size;
        if (payload > parsed.payloadLength || Failed(DataPacket_SetFrameSize(&source, frame, size)))
            return; // equal sizes that add up to more than the payload
    }
    if (IsVideoCodec(source.codec) && Failed(DataPacket_ComposeMotionWindows(&source)))
        std::abort();

    TDataPacketInfo again;
    again.packet = packet.data();
    if (Failed(DataPacket_Parse(&again, packet.size(), PacketExtent::HeaderOnly)))
        std::abort();
    const auto same = [](const TDataPacketInfo& a, const TDataPacketInfo& b) {
        return a.codec == b.codec && a.frameCount == b.frameCount && a.frameType == b.frameType &&
               a.seconds == b.seconds && a.milliseconds == b.milliseconds && a.equalFrameSizes == b.equalFrameSizes &&
               // A rate of 0 is written as none, which reads as the codec's own.
               (a.sampleRate == 0 || (a.sampleRate == b.sampleRate && a.channels == b.channels)) &&
               a.digitalInputs == b.digitalInputs && a.digitalOutputs == b.digitalOutputs &&
               a.digitalIoValid == b.digitalIoValid &&
               (IsAudioCodec(a.codec) || (a.motion == b.motion && a.trailingFlag == b.trailingFlag));
    };
    // The frames may add up to less than the parsed payload, so the length is held against their
    // sum.
    if (!same(parsed, again) || again.payloadLength != payload)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> packet{data, data + size};
    TDataPacketInfoEx info;
    info.packet = packet.data();
    IgnoreResult(DataPacket_ParseWithPacketZone(&info, size, PacketExtent::HeaderOnly));
    if (DataPacket_ParseWithHostZone(&info, size) == kOk)
        IgnoreResult(DataPacket_SetCheckByte(&info));

    uint32_t sizes[kDataPacketMaxAudioFrames];
    IgnoreResult(DataPacket_GetAudioFrameSizes(packet, sizes));
    IgnoreResult(DataPacket_ParseExtensions(packet, &info));

    TDataPacketInfo plain;
    plain.packet = packet.data();
    if (DataPacket_Parse(&plain, size) == kOk)
        ExpectRecomposable(plain);
    return 0;
}
