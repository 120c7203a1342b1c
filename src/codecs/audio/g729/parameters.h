// The quantiser indices that a G.729 frame carries, and their order and widths in the bit stream.
#pragma once

#include <array>
#include <bit>

#include "codecs/audio/g729/g729_frame.h"
#include "codecs/audio/speech/celp.h"

namespace korvane::g729 {

using namespace speech;

inline constexpr int kFrame = kG729FrameSamples;
inline constexpr int kSubframes = kFrame / kSubframe;

using FrameFilters = std::array<Lpc, kSubframes>;

struct LsfIndices {
    int predictor = 0;
    int firstStage = 0;
    int lowerHalf = 0;
    int upperHalf = 0;
};

struct SubframeParameters {
    int lag = 0;
    int positions = 0;
    int signs = 0;
    int firstGain = 0;
    int secondGain = 0;
};

struct SpeechParameters {
    LsfIndices lsf;
    int lagParity = 0;
    std::array<SubframeParameters, kSubframes> subframes;
};

struct SidParameters {
    int predictor = 0;
    int firstStage = 0;
    int secondStage = 0;
    int energy = 0;
};

struct CodedFrame {
    EG729FrameType type = eG729NoData;
    SpeechParameters speech; // of eG729Speech
    SidParameters sid;       // of eG729SID
};

// Calls `visit(field, width)` for each field in transmission order.
template <class Visitor>
void ForEachField(SpeechParameters& frame, Visitor visit)
{
    visit(frame.lsf.predictor, 1);
    visit(frame.lsf.firstStage, 7);
    visit(frame.lsf.lowerHalf, 5);
    visit(frame.lsf.upperHalf, 5);
    for (SubframeParameters& subframe : frame.subframes) {
        const bool first = &subframe == &frame.subframes.front();
        visit(subframe.lag, first ? 8 : 5);
        if (first)
            visit(frame.lagParity, 1);
        visit(subframe.positions, 13);
        visit(subframe.signs, 4);
        visit(subframe.firstGain, 3);
        visit(subframe.secondGain, 4);
    }
}

template <class Visitor>
void ForEachField(SidParameters& frame, Visitor visit)
{
    visit(frame.predictor, 1);
    visit(frame.firstStage, 5);
    visit(frame.secondStage, 4);
    visit(frame.energy, 5);
    int padding = 0;
    visit(padding, 1);
}

// Odd parity over the six upper bits of the first subframe's lag.
constexpr int LagParity(int lagIndex)
{
    return (std::popcount(static_cast<unsigned>(lagIndex >> 2)) + 1) & 1;
}

} // namespace korvane::g729
