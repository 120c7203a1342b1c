/*
 * Takes the spectral tilt out of a subframe, synthesises it and steers its energy towards a wanted
 * one; a separate recursive filter removes low frequencies. ControlGain smooths what MatchingGain
 * returns, sample by sample. The objects carry memory between calls, so the subframes of a stream
 * must pass in order, each once.
 */
#include "codecs/audio/speech/post_filter.h"

namespace korvane::speech {
namespace {

// 0.8 times the first reflection coefficient of the filter's impulse response, Q15.
int16_t SpectralTilt(const Lpc& numerator, const Lpc& denominator)
{
    constexpr int kLength = 22;
    constexpr int16_t kStrength = 26214;
    std::array<int16_t, kLength> response{};
    std::copy(numerator.begin(), numerator.end(), response.begin());
    Synthesize(denominator, response.data(), response.data(), {}, kLength);
    const int16_t correlation = High(Dot(response.data(), response.data() + 1, kLength - 1));
    // Divide needs a numerator that is not negative; a positive correlation cannot exceed the
    // energy.
    if (correlation <= 0)
        return 0;
    return Divide(Mul(correlation, kStrength), High(Energy(response.data(), kLength)));
}

} // namespace

int16_t MatchingGain(int32_t actual, int32_t wanted)
{
    if (wanted == 0)
        return 0;
    // One shift short of the full headroom keeps the numerator within 8192 to 16384 and the
    // denominator at 16384 or more, so the ratio is a valid fraction. Two energies of 2^20 give
    // 16384, then 2^22 under the root and a gain of about 4096, which is 1.0.
    const int actualShift = Headroom32(actual) - 1;
    const int wantedShift = Headroom32(wanted);
    const int16_t ratio = Divide(RoundHigh(ShiftLeft(actual, actualShift)), RoundHigh(wanted << wantedShift));
    return RoundHigh(ShiftLeft(InverseSqrt(ShiftRight(ratio << 7, actualShift - wantedShift)), 9));
}

void FormantFilter::Shape(const Lpc& numerator, const Lpc& denominator, Subframe& residual, int16_t* output)
{
    const int16_t tilt = SpectralTilt(numerator, denominator);
    // The loop below overwrites `residual`, yet each step needs the unfiltered sample before it,
    // the first one from the previous subframe.
    Subframe delayed;
    delayed[0] = lastResidual_;
    std::copy(residual.begin(), residual.end() - 1, delayed.begin() + 1);
    lastResidual_ = residual.back();
    for (int n = 0; n < kSubframe; ++n)
        residual[n] = Sat16(residual[n] - (tilt * delayed[n] >> 15));
    SynthesizeAndAdvance(denominator, residual.data(), output, memory_);
}

void FormantFilter::ControlGain(int16_t* samples, int32_t actual, int32_t wanted)
{
    constexpr int16_t kKeep = 29491; // 0.9
    if (actual == 0) {
        gain_ = 0;
        return;
    }
    const int16_t step = Mul(MatchingGain(actual, wanted), kMax16 - kKeep);
    int32_t gain = gain_; // a weighted mean of 16-bit gains, so it stays one
    for (int n = 0; n < kSubframe; ++n) {
        gain = (gain * kKeep >> 15) + step;
        samples[n] = Sat16(samples[n] * gain >> 12);
    }
    gain_ = static_cast<int16_t>(gain);
}

void HighPassFilter::Filter(const Design& design, const int16_t* input, int16_t* output, int count)
{
    const Design d = design;
    HighPassFilter state = *this; // a copy that the stores to `output` cannot alias
    for (int n = 0; n < count; ++n) {
        const int64_t sum = int64_t{input[n] - 2 * state.input1_ + state.input2_} * d.gain +
                            (int64_t{state.output2_} * d.feedback2 >> 16) +
                            (int64_t{state.output1_} * d.feedback1 >> 16);
        state.input2_ = state.input1_;
        state.input1_ = input[n];
        state.output2_ = state.output1_;
        // The state has 16 fractional bits, so the feedback products, shifted right by 16, are
        // back in the scale of the coefficients.
        state.output1_ = Sat32(sum << (16 - d.fractionBits)) & ~1;
        output[n] = Sat16((sum + 2048) >> 12);
    }
    *this = state;
}

} // namespace korvane::speech
