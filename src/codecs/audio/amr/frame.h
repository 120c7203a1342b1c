// An AMR frame as the speech decoder wants it, and the three byte formats in which it can arrive.
#pragma once

#include <optional>
#include <span>

#include "codecs/audio/amr/amr_decoder.h"
#include "codecs/audio/speech/celp.h"

namespace korvane::amr {

using namespace speech;

inline constexpr int kFrame = kAmrFrameSamples;
inline constexpr int kSubframes = kFrame / kSubframe;

// Named after the bit rate. The values index the tables.
enum EAMRMode : uint8_t { MR475, MR515, MR59, MR67, MR74, MR795, MR102, MR122, MRDTX };

enum EAMRRxFrameType : uint8_t {
    RX_SPEECH_GOOD,
    RX_SPEECH_DEGRADED,
    RX_ONSET,
    RX_SPEECH_BAD,
    RX_SID_FIRST,
    RX_SID_UPDATE,
    RX_SID_BAD,
    RX_NO_DATA,
};

constexpr bool IsSid(EAMRRxFrameType type)
{
    return type == RX_SID_FIRST || type == RX_SID_UPDATE || type == RX_SID_BAD;
}

// Whether the frame has the bit allocation of its mode, rather than that of MRDTX.
constexpr bool HasSpeechLayout(EAMRRxFrameType type)
{
    return !IsSid(type) && type != RX_NO_DATA;
}

struct Frame {
    EAMRRxFrameType type = RX_NO_DATA;
    EAMRMode mode = MR475;                // never MRDTX
    std::array<int16_t, 57> parameters{}; // in the order in which the decoder uses them
};

using FrameFilters = std::array<Lpc, kSubframes>;

// Nothing for a type or mode that does not exist. Frames that name no mode get `previousMode`.
std::optional<Frame> ReadFrame(BitReader& in, AmrInputFormat format, bool rxFrameTypes, EAMRMode previousMode);

// The frame that resets a decoder, recognised as a whole or only up to the end of its first subframe.
bool IsHomingFrame(const Frame& frame, bool firstSubframeOnly);

} // namespace korvane::amr
