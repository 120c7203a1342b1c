/*
 * Converts between packets and their header struct, which is copied byte for byte to and from the
 * front; a set-up packet is a parameter block wrapped like any other payload.
 */
#include "isom/packet.h"

#include <cstring>

namespace korvane {

std::optional<TIsomSampleHeader> ReadIsomHeader(ByteView packet)
{
    TIsomSampleHeader header;
    if (packet.size() < sizeof header)
        return std::nullopt;
    // Copied out, since the packet's bytes need not be aligned for 32-bit fields.
    std::memcpy(&header, packet.data(), sizeof header);
    // A bare header of 44 passes, and bytes beyond the claimed length are tolerated.
    if (header.totalLength < sizeof header || header.totalLength > packet.size())
        return std::nullopt;
    return header;
}

void WriteIsomHeader(ByteSpan packet, const TIsomSampleHeader& header)
{
    std::memcpy(packet.data(), &header, sizeof header);
}

void ComposeIsomPacket(std::vector<uint8_t>& packet, TIsomSampleHeader header, ByteView payload)
{
    // Leaves room for the header, which goes in last because it needs the final size: ten payload
    // bytes give 54. The payload must not lie in this vector, which may reallocate.
    packet.resize(sizeof header);
    packet.insert(packet.end(), payload.begin(), payload.end());
    header.totalLength = static_cast<uint32_t>(packet.size());
    header.extraLength = 0;
    WriteIsomHeader(packet, header);
}

std::vector<uint8_t> ComposeIsomSetup(uint32_t codec, uint32_t streamId, std::initializer_list<uint32_t> words,
                                      ByteView bytes)
{
    std::vector<uint8_t> parameters(words.size() * sizeof(uint32_t) + bytes.size());
    ByteWriter out{parameters};
    for (const uint32_t word : words)
        out.U32LE(word);
    out.Bytes(bytes);

    std::vector<uint8_t> packet;
    ComposeIsomPacket(packet, {.tag = kIsomTagSetup, .codec = codec, .streamId = streamId}, parameters);
    return packet;
}

} // namespace korvane
