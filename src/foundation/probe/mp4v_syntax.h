// MPEG-4 Visual header syntax (ISO/IEC 14496-2 §6.2) over a BitReader: the one implementation behind mp4v_header.h,
// the probe and the decoder. Results are 0, -1, kErrMissingMarker or kErrEmptyPicture; a caller also checks the
// reader's Ok().
#pragma once

#include "foundation/probe/h263_header.h"

namespace korvane::mp4v {

inline constexpr uint32_t kSequenceStartCode = 0x1B0;
inline constexpr uint32_t kUserDataStartCode = 0x1B2;
inline constexpr uint32_t kGroupStartCode = 0x1B3;
inline constexpr uint32_t kVisualObjectStartCode = 0x1B5;
inline constexpr uint32_t kPlaneStartCode = 0x1B6;
inline constexpr unsigned kQuantiserBits = 5;

constexpr bool IsStartCode(uint32_t word)
{
    return word >> 8 == 1;
}

constexpr bool IsVideoObjectStartCode(uint32_t word)
{
    return word >= 0x100 && word <= 0x11F;
}

constexpr bool IsLayerStartCode(uint32_t word)
{
    return word >= 0x120 && word <= 0x12F;
}

// The bits that a time increment takes in the stream.
constexpr unsigned CodedIncrementBits(const TMp4VObjectLayer& layer)
{
    return std::max(layer.timeIncrementBits, 1u);
}

// Passes the stuffing in front of a start code.
void NextStartCode(BitReader& in);
// Reads every user-data section at the position. False when the data ends inside one.
bool ReadUserData(BitReader& in, TVideoDecUserData& userData);
bool FindGroupOrPlane(BitReader& in);

// Finds the sequence header, or else a video object or short-header picture, and reads up to the layer.
// `present` tells whether there was a sequence header; its own user data goes to `sequenceData`.
Result ReadSequence(BitReader& in, TMp4VObjectSequence& sequence, bool& present, TVideoDecUserData& sequenceData,
                    TVideoDecUserData& userData);

// Reads a layer header behind its start code as far as the picture size, whatever its profile.
Result ReadLayerSize(BitReader& in, TMp4VObjectLayer& layer);
Result ReadLayer(BitReader& in, TMp4VObjectLayer& layer, TVideoDecUserData& userData);

// `seconds` gets the time code, or nothing when no group header stands at the position.
Result ReadGroup(BitReader& in, std::optional<uint32_t>& seconds, TVideoDecUserData& userData);

// Reads modulo_time_base.
uint32_t ReadElapsedSeconds(BitReader& in);

Result ReadShortHeader(BitReader& in, TH263PictureHeader& header, TVideoDecUserData& userData);

} // namespace korvane::mp4v
