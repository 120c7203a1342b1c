#include "streaming/parsers/rtp_m4a_unpack.h"

namespace korvane {

Result RTPM4AUnpack_Unpack(ByteView payload, std::span<uint32_t> unitSizes, TRTPM4AUnpackResult* result)
{
    constexpr uint32_t kBitsPerHeader = kAacHbrLengths.size + kAacHbrLengths.index;
    if (!result)
        return kErrNullArgument;
    *result = {};

    ByteReader in{payload};
    const uint32_t headerBits = in.U16BE();
    const uint32_t count = headerBits / kBitsPerHeader;
    if (headerBits % kBitsPerHeader != 0 || count > unitSizes.size())
        return kM4AErrBadPacket;

    size_t total = 0;
    for (uint32_t& size : unitSizes.first(count)) {
        size = in.U16BE() >> kAacHbrLengths.index;
        total += size;
    }
    const ByteView units = in.Bytes(total);
    if (!in.Ok())
        return kM4AErrBadPacket;
    *result = {count, units, static_cast<uint32_t>(in.Position())};
    return kOk;
}

} // namespace korvane
