// The pieces of an AMR subframe's excitation as the bits describe them: pitch lag, pulses and gains.
#pragma once

#include "codecs/audio/amr/frame.h"
#include "codecs/audio/amr/tables.h"

namespace korvane::amr {

struct SubframeParameters {
    int lag = 0;
    const int16_t* pulses = nullptr; // as many words as the mode's codebook has
    int pitchGain = 0;               // MR795 and MR122 only
    int gain = 0;                    // of the code in those two modes, else of both
};

// The result points into `frame`.
std::array<SubframeParameters, kSubframes> SplitIntoSubframes(const Frame& frame);

// Nothing for an index that is reserved.
std::optional<PitchLag> DecodeLag(EAMRMode mode, int subframe, int index, int previousLag);

// The fixed codebook's vector, Q13 (Q12 in MR122).
Subframe DecodePulses(EAMRMode mode, int subframe, const int16_t* words);

struct Gains {
    int16_t pitch = 0; // Q14
    int16_t code = 0;  // Q1
};

int16_t DecodePitchGain(EAMRMode mode, int subframe, const SubframeParameters& parameters);

// Predicts the code gain from the last four subframes. MR122 has a predictor of its own, and both are always kept up
// to date because the mode can change with any frame.
class CodeGainDecoder {
public:
    int16_t Decode(EAMRMode mode, int subframe, const SubframeParameters& parameters, const Subframe& code);
    // For a subframe whose gain was lost.
    void RepeatAverage();
    // For speech to start from the level of the comfort noise before it.
    void StartFromNoise(int16_t logEnergy);

private:
    static constexpr int16_t kSilentLog2Energy = -2381;

    PastEnergies decibels_ = kSilentEnergies;
    PastEnergies log2_ = {kSilentLog2Energy, kSilentLog2Energy, kSilentLog2Energy, kSilentLog2Energy};
};

} // namespace korvane::amr
