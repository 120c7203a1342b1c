/*
 * Does the fixed-point arithmetic of CELP coding: turns line spectral pairs into filters and
 * frequencies, filters subframes, builds the excitation and predicts the codebook gain. In
 * decoding, a lag index becomes a PitchLag, RepeatExcitation fills the subframe from the past at
 * that lag, MixExcitation adds the code and Synthesize turns the sum into samples. Saturation and
 * rounding are part of the result, so the order of terms and shifts must stay as it is.
 */
#include "codecs/audio/speech/celp.h"

#include "codecs/audio/speech/tables.h"

// The filters here saturate after every term, which is slow and almost never matters. So each first runs with plain
// 32-bit sums, and runs again with the saturating ones only when its samples were large enough to make a difference.

namespace korvane::speech {
namespace {

using Polynomial = std::array<int32_t, kOrder / 2 + 1>; // Q24

// Multiplies out 1 - 2 q z^-1 + z^-2 over every second LSP; by symmetry half of the coefficients will do.
Polynomial ExpandRoots(const Lsp& lsp, int first)
{
    Polynomial f{1 << 24, -1024 * lsp[first]};
    for (int i = 2; i <= kOrder / 2; ++i) {
        const int16_t root = lsp[first + 2 * (i - 1)];
        // The product is a palindrome, so its new middle coefficient starts as the one two places
        // below. The next loop runs downwards because each step needs its lower neighbours as they
        // were before this factor.
        f[i] = f[i - 2];
        for (int j = i; j >= 2; --j)
            f[j] = Sat32(int64_t{f[j]} + f[j - 2] - 2 * int64_t{MulWide(f[j - 1], root)});
        f[1] -= 1024 * root;
    }
    return f;
}

bool CannotSaturate(const Lpc& filter, int32_t peak)
{
    int32_t gain = 0;
    for (const int16_t coefficient : filter)
        gain += std::abs(coefficient);
    return int64_t{gain} * peak < kSafeSum;
}

// From twice a Q12 sum to a sample.
int16_t FinishSample(Accumulator& total)
{
    const int32_t sample = ((total.sum >> 12) + 1) >> 1;
    // The second test catches sums just below -2^28 that rounding brings back to -32768: they
    // count as saturated although the sample fits.
    total.saturated |= sample != Sat16(sample) || total.sum < kMin32 / 8;
    return Sat16(sample);
}

// `output` follows the filter's memory. False when the result cannot be trusted.
bool TrySynthesizeQuickly(const Lpc& filter, const int16_t* input, int16_t* output, int count)
{
    uint32_t outOfRange = 0;
    int32_t previous = output[-1];
    for (int n = 0; n < count; ++n) {
        auto sum = static_cast<uint32_t>(filter[0] * input[n] + kOneQ12 / 2);
        for (int k = kOrder; k > 1; --k)
            sum -= static_cast<uint32_t>(filter[k] * output[n - k]);
        sum -= static_cast<uint32_t>(filter[1]) * static_cast<uint32_t>(previous);
        previous = static_cast<int32_t>(sum) >> 12;
        outOfRange |= static_cast<uint32_t>(std::abs(previous));
        output[n] = static_cast<int16_t>(previous);
    }
    // An output of -32768 fails too, since its absolute value is 32768. The range test alone would
    // miss sums that wrapped into range; the bound on gain times peak, over input, memory and new
    // outputs, rules those out.
    return outOfRange <= kMax16 &&
           CannotSaturate(filter, std::max(Peak(input, count), Peak(output - kOrder, kOrder + count)));
}

constexpr int kPhases = 6;
constexpr int kTapsPerSide = 10;
constexpr int kPaddedTaps = 24; // a whole number of vector registers

// For each phase the taps of both sides in one run, oldest sample first.
constexpr auto kPolyphaseFilter = [] {
    std::array<std::array<int16_t, kPaddedTaps>, kPhases> taps{};
    for (int phase = 0; phase < kPhases; ++phase) {
        for (int i = 0; i < kTapsPerSide; ++i) {
            // Only twenty taps are set. The last four stay zero, so the samples they meet are read
            // but do not count.
            taps[phase][kTapsPerSide - 1 - i] = kInterpolationFilter[phase + kPhases * i];
            taps[phase][kTapsPerSide + i] = kInterpolationFilter[kPhases - phase + kPhases * i];
        }
    }
    return taps;
}();

constexpr int32_t kSafeInterpolationPeak = [] {
    int32_t largestGain = 0;
    for (const auto& taps : kPolyphaseFilter) {
        int32_t gain = 0;
        for (const int16_t tap : taps)
            gain += tap < 0 ? -tap : tap;
        largestGain = std::max(largestGain, gain);
    }
    return static_cast<int32_t>(kSafeSum / largestGain);
}();

} // namespace

Lpc LspToLpc(const Lsp& lsp)
{
    const Polynomial even = ExpandRoots(lsp, 0);
    const Polynomial odd = ExpandRoots(lsp, 1);
    Lpc filter = kFlatFilter;
    for (int k = 1; k <= kOrder / 2; ++k) {
        // `sum` is the even polynomial times 1 + z^-1, `difference` the odd one times 1 - z^-1.
        // The filter is half of their total, so going from Q24 to Q12 takes 13 bits. The first is
        // symmetric and the second antisymmetric, hence the minus for the mirrored coefficient.
        const int64_t sum = Sat32(int64_t{even[k]} + even[k - 1]);
        const int64_t difference = Sat32(int64_t{odd[k]} - odd[k - 1]);
        filter[k] = static_cast<int16_t>(ShiftRightRounded(Sat32(sum + difference), 13));
        filter[kOrder + 1 - k] = static_cast<int16_t>(ShiftRightRounded(Sat32(sum - difference), 13));
    }
    return filter;
}

Lsp Midpoint(const Lsp& a, const Lsp& b)
{
    Lsp middle;
    // Halving first keeps the sum in 16 bits but drops the low bits: 3 and 5 give 3, not 4.
    for (int i = 0; i < kOrder; ++i)
        middle[i] = static_cast<int16_t>((a[i] >> 1) + (b[i] >> 1));
    return middle;
}

Lsf LspToNormalisedLsf(const Lsp& lsp)
{
    Lsf lsf;
    int point = 63;
    for (int i = kOrder - 1; i >= 0; --i) {
        // The LSPs must fall with their index: going backwards they rise, so each search resumes
        // where the last one stopped.
        while (kCosine[point] < lsp[i])
            --point;
        lsf[i] = Sat16(((Sub(lsp[i], kCosine[point]) * kArcCosineSlope[point] + 2048) >> 12) + point * 256);
    }
    return lsf;
}

void Residual(const Lpc& filter, const int16_t* input, int16_t* output)
{
    if (CannotSaturate(filter, Peak(input - kOrder, kOrder + kSubframe))) {
        std::array<int32_t, kSubframe> sums{};
        for (int k = 0; k <= kOrder; ++k) {
            for (int n = 0; n < kSubframe; ++n)
                sums[n] += filter[k] * input[n - k];
        }
        for (int n = 0; n < kSubframe; ++n)
            output[n] = Sat16((sums[n] + kOneQ12 / 2) >> 12);
        return;
    }
    // Each output is written while later ones still need earlier input, so the two must not
    // overlap.
    for (int n = 0; n < kSubframe; ++n) {
        Accumulator total;
        for (int k = 0; k <= kOrder; ++k)
            total.AddProduct(filter[k], input[n - k]);
        output[n] = FinishSample(total);
    }
}

bool Synthesize(const Lpc& filter, const int16_t* input, int16_t* output, const FilterMemory& memory, int count)
{
    std::array<int16_t, kOrder + kSubframe> work;
    // Working in a copy lets `output` be `input`, and lets the slow pass start over from unspoiled
    // samples.
    int16_t* const result = std::copy(memory.begin(), memory.end(), work.data());
    bool saturated = false;
    if (!TrySynthesizeQuickly(filter, input, result, count)) {
        for (int n = 0; n < count; ++n) {
            Accumulator total;
            total.AddProduct(filter[0], input[n]);
            for (int k = 1; k <= kOrder; ++k)
                total.AddProduct(-filter[k], result[n - k]);
            result[n] = FinishSample(total);
            saturated |= total.saturated;
        }
    }
    std::copy_n(result, count, output);
    return saturated;
}

void SynthesizeAndAdvance(const Lpc& filter, const int16_t* input, int16_t* output, FilterMemory& memory)
{
    Synthesize(filter, input, output, memory);
    std::copy_n(output + kSubframe - kOrder, kOrder, memory.begin());
}

PitchLag DecodeAbsoluteLag(int index)
{
    constexpr int kFirstWholeIndex = 197; // longer lags have no fraction
    // Index 196 gives 84 2/3, 197 gives 85 and 255 gives 143.
    return index < kFirstWholeIndex ? DecodeRelativeLag(index, kMinLag) : PitchLag{index - 112, 0};
}

PitchLag DecodeRelativeLag(int index, int lowest)
{
    // With `lowest` at 20, indices 0 to 4 give 19 1/3, 19 2/3, 20, 20 1/3 and 20 2/3.
    const int offset = (index + 2) / 3 - 1;
    return {lowest + offset, 2 * (index - 2 - 3 * offset)};
}

void RepeatExcitation(int16_t* excitation, PitchLag lag)
{
    const bool longer = lag.sixths > 0;
    // A lag of 50 and 2/6 is taken as 51 less 4/6: one sample further back, with phase 4. A lag of
    // 50 less 2/6 starts at 50 with phase 2.
    const int16_t* const taps = kPolyphaseFilter[longer ? kPhases - lag.sixths : -lag.sixths].data();
    const int16_t* const past = excitation - lag.whole - (longer ? 1 : 0) - (kTapsPerSide - 1);

    for (int n = 0; n < kSubframe; ++n)
        excitation[n] = Sat16(((WrappingSumOfProducts(past + n, taps, kPaddedTaps) >> 14) + 1) >> 1);
    // Measured after the loop, since for short lags this span includes samples just written.
    if (Peak(past, kSubframe + 2 * kTapsPerSide) < kSafeInterpolationPeak)
        return;

    // Starts again from the first sample, so that short lags read corrected values. Terms go in
    // from the centre outwards, because saturation after each makes their order matter.
    for (int n = 0; n < kSubframe; ++n) {
        Accumulator total;
        for (int i = 0; i < kTapsPerSide; ++i) {
            total.AddProduct(past[n + kTapsPerSide - 1 - i], taps[kTapsPerSide - 1 - i]);
            total.AddProduct(past[n + kTapsPerSide + i], taps[kTapsPerSide + i]);
        }
        excitation[n] = RoundHigh(total.sum);
    }
}

void Sharpen(Subframe& code, int lag, int16_t gain)
{
    // Doubling turns Q14 into Q15. The loop works in place, so with a lag under 20 echoes are
    // echoed again; a lag of 40 or more changes nothing.
    const int16_t factor = Add(gain, gain);
    for (int n = lag; n < kSubframe; ++n)
        code[n] = Add(code[n], Mul(code[n - lag], factor));
}

void MixExcitation(int16_t* excitation, int16_t pitchGain, const Subframe& code, int16_t codeGain, int shift)
{
    // Gains are never negative, so the sum of the two products fits.
    for (int n = 0; n < kSubframe; ++n)
        excitation[n] = Sat16((excitation[n] * pitchGain + code[n] * codeGain + (1 << (shift - 1))) >> shift);
}

int32_t PredictLogGain(const Subframe& code, const PastEnergies& past, int32_t meanEnergy, int16_t decibelsToLog2)
{
    constexpr int16_t kMinusLog2ToDecibels = -24660; // -3.0103, Q13
    const int32_t codeLevel = MulWide(Log2(Energy(code.data(), kSubframe)), kMinusLog2ToDecibels);
    // The code's own level enters negatively, so a stronger code gets a smaller gain. `meanEnergy`
    // must be in decibels, Q14 like that level; the shift makes it Q24, of which High keeps Q8.
    Accumulator decibels{ShiftLeft(codeLevel + meanEnergy, 10)};
    for (size_t i = 0; i < past.size(); ++i)
        decibels.AddProduct(kEnergyPredictor[i], past[i]);
    return High(decibels.sum) * decibelsToLog2 >> 7;
}

} // namespace korvane::speech
