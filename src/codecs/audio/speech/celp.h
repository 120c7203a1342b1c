// The building blocks that G.729 and AMR share bit for bit: both are algebraic CELP coders with a tenth-order
// linear-prediction filter and subframes of 40 samples. All state belongs to the caller.
#pragma once

#include <array>

#include "codecs/audio/speech/fixed_point.h"

namespace korvane::speech {

inline constexpr int kOrder = 10;
inline constexpr int kSubframe = 40;
inline constexpr int kMinLag = 20;
inline constexpr int kMaxLag = 143;
inline constexpr int16_t kOneQ12 = 4096;
inline constexpr int16_t kMaxSharpening = 13017; // 0.8, Q14

using Lsp = std::array<int16_t, kOrder>;          // line spectral pairs: cosines, Q15
using Lsf = std::array<int16_t, kOrder>;          // the same as frequencies
using Lpc = std::array<int16_t, kOrder + 1>;      // A(z), Q12
using FilterMemory = std::array<int16_t, kOrder>; // the last outputs, oldest first
using Subframe = std::array<int16_t, kSubframe>;
using PastEnergies = std::array<int16_t, 4>; // of the fixed codebook, newest first, Q10

inline constexpr Lsp kInitialLsp = {30000, 26000, 21000, 15000, 8000, 0, -8000, -15000, -21000, -26000};
inline constexpr Lpc kFlatFilter = {kOneQ12};
inline constexpr int16_t kSilentEnergy = -14336; // -14 dB
inline constexpr PastEnergies kSilentEnergies = {kSilentEnergy, kSilentEnergy, kSilentEnergy, kSilentEnergy};

Lpc LspToLpc(const Lsp& lsp);
Lsp Midpoint(const Lsp& a, const Lsp& b);
// Frequencies on the scale where 16384 is half the sampling rate.
Lsf LspToNormalisedLsf(const Lsp& lsp);

// Filters a subframe through A(z). The kOrder samples in front of `input` must be readable.
void Residual(const Lpc& filter, const int16_t* input, int16_t* output);

// Filters at most kSubframe samples through 1/A(z), in place if wanted. True when anything saturated.
bool Synthesize(const Lpc& filter, const int16_t* input, int16_t* output, const FilterMemory& memory,
                int count = kSubframe);
// The same for one subframe of a running filter, whose memory moves on.
void SynthesizeAndAdvance(const Lpc& filter, const int16_t* input, int16_t* output, FilterMemory& memory);

struct PitchLag {
    int whole = 0;
    int sixths = 0; // -3 to 3
};

// An 8-bit lag of its own, and a lag counted in thirds from `lowest`.
PitchLag DecodeAbsoluteLag(int index);
PitchLag DecodeRelativeLag(int index, int lowest);

// A frame's excitation behind as much of the past as the adaptive codebook can reach.
template <int FrameSamples>
class ExcitationBuffer {
public:
    int16_t* Frame() { return samples_.data() + kHistory; }
    void Advance() { std::copy(samples_.begin() + FrameSamples, samples_.end(), samples_.begin()); }

    // The remedy for a synthesis filter that overflows.
    void ScaleDown()
    {
        for (int16_t& sample : samples_)
            sample >>= 2;
    }

private:
    static constexpr int kHistory = kMaxLag + 11;
    std::array<int16_t, kHistory + FrameSamples> samples_{};
};

// The adaptive codebook: fills a subframe of an ExcitationBuffer from its past.
void RepeatExcitation(int16_t* excitation, PitchLag lag);

// Adds to each sample the one `lag` earlier, times a Q14 gain (at most 1).
void Sharpen(Subframe& code, int lag, int16_t gain);

// excitation = (excitation x pitchGain + code x codeGain) >> shift, rounded.
void MixExcitation(int16_t* excitation, int16_t pitchGain, const Subframe& code, int16_t codeGain, int shift = 14);

// log2 of the gain (Q16) that the past energies predict for `code`.
int32_t PredictLogGain(const Subframe& code, const PastEnergies& past, int32_t meanEnergy, int16_t decibelsToLog2);

} // namespace korvane::speech
