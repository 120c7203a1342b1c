// GainSearch, declared in excitation_search.h.
#include "codecs/audio/g729/encoder_tables.h"
#include "codecs/audio/g729/excitation_search.h"
#include "codecs/audio/g729/tables.h"

namespace korvane::g729 {
namespace {

enum Term { kPitchSquared, kPitch, kCodeSquared, kCode, kCross, kTerms };

Scaled Normalise(int32_t value, int exponent)
{
    const int shift = Headroom32(value);
    return {RoundHigh(value << shift), shift + exponent};
}

Scaled Negated(Scaled value)
{
    return {Sub(0, value.mantissa), value.exponent};
}

Subframe Attenuated(Subframe samples, int shift)
{
    for (int16_t& sample : samples)
        sample = static_cast<int16_t>(sample >> shift);
    return samples;
}

int32_t DotPlusOne(const Subframe& a, const Subframe& b)
{
    return Sat32(int64_t{Dot(a.data(), b.data(), kSubframe)} + 1);
}

struct Product {
    int32_t value;
    int exponent;
};

Product Times(Scaled a, Scaled b, int extraExponent)
{
    return {Sat32(2 * int64_t{a.mantissa} * b.mantissa), a.exponent + b.exponent + extraExponent};
}

Scaled Difference(Product a, Product b, int guardBits)
{
    const int exponent = std::min(a.exponent, b.exponent) - guardBits;
    const int32_t difference =
        Sat32(int64_t{ShiftRight(a.value, a.exponent - exponent)} - ShiftRight(b.value, b.exponent - exponent));
    const int shift = Headroom32(difference);
    return {High(difference << shift), exponent + shift - 16};
}

// How many leading thresholds, scaled by the predicted gain, the coordinate lies beyond.
int CountPassed(int32_t coordinate, std::span<const int16_t> thresholds, int16_t gain, int shift)
{
    const auto passed = [&](int16_t threshold) {
        const int32_t border = threshold * gain >> shift;
        return gain > 0 ? coordinate > border : coordinate < border;
    };
    return static_cast<int>(std::ranges::find_if_not(thresholds, passed) - thresholds.begin());
}

} // namespace

GainSearch::GainSearch(const Subframe& target, const Subframe& filteredAdaptive)
    : target_(target), adaptive_(filteredAdaptive)
{
    const Subframe quarter = Attenuated(adaptive_, 2);
    const int32_t wideEnergy = Energy(adaptive_.data(), kSubframe);
    const Scaled energy =
        wideEnergy == kMax32 ? Normalise(DotPlusOne(quarter, quarter), -4) : Normalise(wideEnergy + 1, 0);
    const Accumulator wideMatch = Correlate(target_.data(), adaptive_.data(), kSubframe);
    const Scaled match = wideMatch.saturated ? Normalise(Dot(target_.data(), quarter.data(), kSubframe), -2)
                                             : Normalise(wideMatch.sum, 0);

    terms_[kPitchSquared] = {energy.mantissa, energy.exponent - 15};
    terms_[kPitch] = Negated({match.mantissa, match.mantissa > 0 ? match.exponent - 16 : 14});
    if (match.mantissa > 0) {
        constexpr int32_t kLargestGain = 19661; // 1.2, Q14
        const int16_t ratio = Divide(static_cast<int16_t>(match.mantissa >> 1), energy.mantissa);
        pitchGain_ = Sat16(std::min(ShiftRight(ratio, match.exponent - energy.exponent), kLargestGain));
    }
}

Gains GainSearch::Quantise(const Subframe& code, const Subframe& filteredCode, bool tame, GainPredictor& predictor,
                           SubframeParameters& parameters)
{
    const Subframe eighth = Attenuated(filteredCode, 3);
    terms_[kCodeSquared] = Normalise(DotPlusOne(eighth, eighth), 3);
    terms_[kCode] = Negated(Normalise(DotPlusOne(target_, eighth), -7));
    terms_[kCross] = Normalise(DotPlusOne(adaptive_, eighth), -7);

    const Scaled predicted = predictor.Predict(code);
    const Rows rows = Search(Preselect(predicted, tame), predicted, tame);
    parameters.firstGain = kFirstGainCode[rows.first];
    parameters.secondGain = kSecondGainCode[rows.second];
    return predictor.Apply(predicted, rows.first, rows.second);
}

// Solves for the unquantised optimum and projects it on the lines along which the two codebooks lie.
GainSearch::Rows GainSearch::Preselect(Scaled predicted, bool tame) const
{
    const auto& t = terms_;
    const Scaled determinant =
        Difference(Times(t[kPitchSquared], t[kCodeSquared], -1), Times(t[kCross], t[kCross], 1), 0);
    // Rounding can make the determinant of two nearly parallel vectors vanish; any window will then do.
    const int inverse = determinant.mantissa > 0 ? -Divide(16384, determinant.mantissa) : 0;
    const auto solve = [&](Scaled numerator, int shift) {
        return High(ShiftRight(2 * numerator.mantissa * inverse, numerator.exponent - determinant.exponent + shift));
    };
    int pitch = solve(Difference(Times(t[kCodeSquared], t[kPitch], 0), Times(t[kCode], t[kCross], 1), 1), 5); // Q9
    const int code = solve(Difference(Times(t[kPitchSquared], t[kCode], 0), Times(t[kPitch], t[kCross], 1), 1), 12);
    constexpr int kTamedPitch = 481; // 0.94
    if (tame)
        pitch = std::min(pitch, kTamedPitch);

    constexpr int32_t kInverseSlopeGap = -34206;
    const int16_t gain = Sat16(ShiftRight(predicted.mantissa, predicted.exponent - 4));
    const int64_t along = 2 * int64_t{kPreselectionSlopes[0][0]} * pitch;
    const int64_t secondLine = 2 * gain * ((along + (kPreselectionSlopesWide[1][1] >> 15)) >> 16);
    const int64_t firstLine =
        2 * kPreselectionSlopes[1][0] * (((along - (kPreselectionSlopesWide[0][1] >> 10)) >> 16) * gain >> 15);
    const int32_t x = kInverseSlopeGap * Sat16((128 * code - secondLine) >> 14);
    const int32_t y = kInverseSlopeGap * Sat16((firstLine - (kPreselectionSlopes[0][0] * code >> 2)) >> 14);
    return {CountPassed(y, kFirstGainThresholds, gain, 2), CountPassed(x, kSecondGainThresholds, gain, 4)};
}

GainSearch::Rows GainSearch::Search(Rows from, Scaled predicted, bool tame) const
{
    constexpr int kFirstRows = 4;
    constexpr int kSecondRows = 8;
    constexpr int16_t kUntamedPitch = 16383;

    // Bring the terms, as multiplied by their gains, to one exponent.
    std::array<int, kTerms> exponents = {13, 14, 2 * predicted.exponent - 21, predicted.exponent - 3,
                                         predicted.exponent - 4};
    for (int i = 0; i < kTerms; ++i)
        exponents[i] += terms_[i].exponent;
    const int common = std::ranges::min(exponents);
    std::array<int32_t, kTerms> weights;
    for (int i = 0; i < kTerms; ++i)
        weights[i] = ShiftRight(terms_[i].mantissa * 65536, exponents[i] - common);

    Rows best = from;
    int32_t least = kMax32;
    for (int first = from.first; first < from.first + kFirstRows; ++first) {
        for (int second = from.second; second < from.second + kSecondRows; ++second) {
            const GainShare& a = kFirstGainCodebook[first];
            const GainShare& b = kSecondGainCodebook[second];
            const int16_t pitch = Add(a.pitch, b.pitch);
            if (tame && pitch >= kUntamedPitch)
                continue;
            const int16_t code = Mul(predicted.mantissa, static_cast<int16_t>((a.correction + b.correction) >> 1));
            const int16_t factors[kTerms] = {Mul(pitch, pitch), pitch, Mul(code, code), code, Mul(code, pitch)};
            int32_t error = 0;
            for (int i = 0; i < kTerms; ++i)
                error = Sat32(int64_t{error} + MulWide(weights[i], factors[i]));
            if (error < least) {
                least = error;
                best = {first, second};
            }
        }
    }
    return best;
}

} // namespace korvane::g729
