// H.263 picture headers: the standard one (ITU-T H.263 §5.1), which is also MPEG-4's short video header, and the
// servers' own. Shared by the probe, the stream parsers and the decoders.
#pragma once

#include "foundation/probe/frame_probe.h"
#include "foundation/probe/mp4v_header.h"
#include "foundation/probe/user_data.h"

namespace korvane {

inline constexpr unsigned kH263StartCodeBits = 22;
inline constexpr uint32_t kH263PictureStartCode = 0x20;
inline constexpr uint32_t kH263ExtendedFormat = 7;

struct TH263PictureHeader {
    uint32_t temporalReference = 0;
    uint32_t sourceFormat = 0;
    VopType codingType = VopType::Intra;
    uint32_t quantiser = 0;
    uint32_t optionalModes = 0;           // standard header: PTYPE bits 10 to 13
    std::optional<uint32_t> extendedSize; // the servers' header, with source format 7
};

std::optional<PictureSize> H263StandardSize(uint32_t sourceFormat);
std::optional<PictureSize> H263CustomSize(const TH263PictureHeader& header);

inline bool AtH263PictureStart(const BitReader& in)
{
    return in.Peek(kH263StartCodeBits) == kH263PictureStartCode;
}

// Searches byte by byte from the next boundary, and passes the start code.
bool FindH263PictureStart(BitReader& in);

// The functions below read what follows the start code and answer 0, -1 or kErrMissingMarker.

// The temporal reference and PTYPE only.
Result ReadH263PictureType(BitReader& in, TH263PictureHeader& header);
Result ReadH263StandardHeader(BitReader& in, TH263PictureHeader& header, TVideoDecUserData& userData);
// Checks no value: only the layout of this header is known.
Result ReadH263CustomHeader(BitReader& in, TH263PictureHeader& header);

} // namespace korvane
