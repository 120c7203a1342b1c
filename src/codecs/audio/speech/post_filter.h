// What G.729 and AMR both do to synthesised speech before it is heard: the formant post-filter, gain control and the
// output high-pass filter. Each object holds the memory of one stream.
#pragma once

#include "codecs/audio/speech/celp.h"

namespace korvane::speech {

// The Q12 gain that brings a signal of energy `actual` (not 0) to `wanted`.
int16_t MatchingGain(int32_t actual, int32_t wanted);

// The second half of the post-filter A(z/n) / A(z/d); the caller has already taken the residual through A(z/n).
class FormantFilter {
public:
    // Compensates the spectral tilt of the whole filter, then filters through 1/A(z/d). Spoils `residual`.
    void Shape(const Lpc& numerator, const Lpc& denominator, Subframe& residual, int16_t* output);

    // Glides a subframe from energy `actual` towards `wanted`.
    void ControlGain(int16_t* samples, int32_t actual, int32_t wanted);

private:
    FilterMemory memory_{};
    int16_t lastResidual_ = 0;
    int16_t gain_ = kOneQ12;
};

// A second-order high-pass filter whose numerator is gain x (1, -2, 1).
class HighPassFilter {
public:
    struct Design {
        int16_t gain;
        int16_t feedback1;
        int16_t feedback2;
        int fractionBits; // of the coefficients; with 13 the output comes out doubled
    };
    static constexpr Design kDecoderOutput = {7699, 15836, -7667, 13}; // 100 Hz, doubling
    static constexpr Design kEncoderInput = {1899, 7807, -3733, 12};   // 140 Hz, halving

    // In place if wanted.
    void Filter(const Design& design, const int16_t* input, int16_t* output, int count);

private:
    int16_t input1_ = 0;
    int16_t input2_ = 0;
    int32_t output1_ = 0;
    int32_t output2_ = 0;
};

} // namespace korvane::speech
