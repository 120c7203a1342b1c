// Takes apart an RTP payload of AAC (RFC 3640, mode AAC-hbr). Nothing is kept from packet to packet, so there is no
// object: any thread may call.
#pragma once

#include "streaming/sdp/sdp_decoder.h"

namespace korvane {

inline constexpr Result kM4AErrBadPacket{-2};

// The one layout of access-unit headers that is understood.
inline constexpr AuHeaderLengths kAacHbrLengths{.size = 13, .index = 3, .indexDelta = 3};

inline Result RTPM4AUnpack_CheckLengths(const AuHeaderLengths& lengths)
{
    return lengths == kAacHbrLengths ? kOk : kFailed;
}

struct TRTPM4AUnpackResult {
    uint32_t unitCount = 0;
    ByteView units; // back to back, inside the payload: the caller copies them to where they belong
    uint32_t bytesUsed = 0;
};

// Fills `unitSizes`. kM4AErrBadPacket, with an empty result, for a bad header length, for units that run past the
// payload (as a fragment's does) and for more units than `unitSizes` holds.
Result RTPM4AUnpack_Unpack(ByteView payload, std::span<uint32_t> unitSizes, TRTPM4AUnpackResult* result);

} // namespace korvane
