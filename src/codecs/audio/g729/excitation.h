// The parts of G.729's excitation that the decoder builds and the encoder must build alike: pulses, gains and
// comfort noise.
#pragma once

#include <span>

#include "codecs/audio/g729/parameters.h"

namespace korvane::g729 {

inline constexpr int kPulses = 4;
inline constexpr int kTrackSpacing = 5;
inline constexpr int16_t kMinSharpening = 3277; // 0.2, Q14

// The second subframe's lag lies in a window of this many whole lags around the first one's.
inline constexpr int kRelativeLagSpan = 9;
constexpr int LowestRelativeLag(int firstLag)
{
    return std::clamp(firstLag - 5, kMinLag, kMaxLag - kRelativeLagSpan);
}

// The fixed codebook's vector, Q13.
Subframe BuildPulses(int positions, int signs);

struct Gains {
    int16_t pitch = 0; // Q14
    int16_t code = 0;  // Q1

    int16_t Sharpening() const { return std::clamp(pitch, kMinSharpening, kMaxSharpening); }
};

// mantissa x 2^-exponent
struct Scaled {
    int16_t mantissa = 0;
    int exponent = 0;
};

class GainPredictor {
public:
    Scaled Predict(const Subframe& code) const;
    // The gains that a row of each codebook makes of the prediction. They join the history.
    Gains Apply(Scaled predicted, int firstRow, int secondRow);
    // Lets the history fade during an erasure.
    void Fade();

private:
    PastEnergies past_ = kSilentEnergies;
};

struct SidEnergy {
    int index = 0;
    int decibels = 0;
};

// From the energy of a frame's excitation, and from one or two energies of the LP residual.
SidEnergy QuantiseExcitationEnergy(Scaled energy);
SidEnergy QuantiseResidualEnergies(std::span<const Scaled> energies);

// The random excitation of Annex B.
class NoiseExcitation {
public:
    struct PitchUse {
        int16_t gain = 0;
        int lag = kSubframe + 1;
    };

    // Every speech frame restarts the sequence, which brings both ends back into step after a loss.
    void Restart() { seed_ = kFirstSeed; }
    // Fills a frame of an ExcitationBuffer, gliding towards `sidGain` unless the noise begins with this frame.
    std::array<PitchUse, kSubframes> Generate(int16_t sidGain, bool afterSpeech, int16_t* excitation);

private:
    static constexpr int16_t kFirstSeed = 11111;

    PitchUse GenerateSubframe(int16_t* excitation);
    Subframe Gaussian();

    int16_t seed_ = kFirstSeed;
    int16_t gain_ = 0;
};

// The envelope of comfort noise until a SID frame brings one: evenly spaced frequencies.
inline constexpr Lsp kInitialNoiseLsp = {31441, 27566, 21458, 13612, 4663, -4663, -13612, -21458, -27566, -31441};

} // namespace korvane::g729
