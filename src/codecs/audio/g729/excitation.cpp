/*
 * Builds the excitation's pulses, gains, noise levels and comfort noise in integer steps whose
 * order and rounding decide the result. In GainPredictor, Predict reads the energy history without
 * changing it, while Apply and Fade add one entry, so a subframe's Predict comes before its Apply.
 * NoiseExcitation keeps a random seed and a gliding gain, and Generate runs both subframes through
 * them in turn.
 */
#include "codecs/audio/g729/excitation.h"

#include "codecs/audio/g729/tables.h"

namespace korvane::g729 {
namespace {

struct Pulse {
    int position;
    bool positive;
};
using Pulses = std::array<Pulse, kPulses>;

// The level is the base-2 logarithm of energy x 2^-exponent, so 1024 is about 3 dB. A level of
// 10240 gives (9900 * 193 >> 17) - 1 = 13, which is 30 dB. The lower bounds 1 and 6 keep values
// just above a border out of the range below it.
SidEnergy QuantiseLevel(int32_t energy, int exponent)
{
    const int32_t logarithm = Log2(energy);
    const int level = Sat16((High(logarithm) - exponent) * 1024 + MulRounded(Fraction(logarithm), 1024)); // Q10
    // Steps of 4 dB up to 14 dB, of 2 dB from there to 66 dB.
    if (level < -2720)
        return {0, -12};
    if (level > 22111)
        return {31, 66};
    if (level <= 4762) {
        const int index = std::max(1, (level + 3401) * 24 >> 15);
        return {index, 4 * index - 8};
    }
    const int index = std::max(6, ((level - 340) * 193 >> 17) - 1);
    return {index, 2 * index + 4};
}

// Saturates after each pulse, so the order of the pulses can matter.
int16_t SignedSum(const Pulses& pulses, const int16_t* samples, int shift)
{
    int16_t sum = 0;
    for (const Pulse& pulse : pulses) {
        const int sample = samples[pulse.position] >> shift;
        sum = Sat16(pulse.positive ? sum + sample : sum - sample);
    }
    return sum;
}

// The largest even number whose square does not exceed `value`.
int16_t EvenSquareRoot(int32_t value)
{
    // Bit 0 is not tried, so 50 gives 6, and the root is at most 32766, whose square still fits in
    // 32 bits.
    int root = 0;
    for (int bit = 1 << 14; bit > 1; bit >>= 1) {
        if ((root + bit) * (root + bit) <= value)
            root += bit;
    }
    return static_cast<int16_t>(root);
}

// Solves x^2 + 2 b x + c = 0, given its discriminant, for the root of smaller magnitude, and undoes the scaling.
int16_t PulseAmplitude(int16_t b, int32_t discriminant, int shift)
{
    constexpr int kLimit = 5000;
    const int16_t root = EvenSquareRoot(discriminant);
    // With b = 100 and a root of 120 the solutions are 20 and -220, and 20 is taken.
    const int first = Sub(root, b);
    const int second = -Add(root, b);
    const int smaller = std::abs(second) < std::abs(first) ? second : first;
    return static_cast<int16_t>(std::clamp(ShiftRightRounded(smaller, 2 - shift), -kLimit, kLimit));
}

} // namespace

// Three bits for each of the first three tracks, then one that picks track 3 or 4, then three for
// the place on it: 2585 puts pulses at 5, 16, 2 and 14.
Subframe BuildPulses(int positions, int signs)
{
    const int places[kPulses] = {
        kTrackSpacing * (positions & 7),
        kTrackSpacing * (positions >> 3 & 7) + 1,
        kTrackSpacing * (positions >> 6 & 7) + 2,
        kTrackSpacing * (positions >> 10 & 7) + 3 + (positions >> 9 & 1),
    };
    Subframe code{};
    for (int i = 0; i < kPulses; ++i)
        code[places[i]] = (signs >> i & 1) != 0 ? 8191 : -8192;
    return code;
}

// Splits 2^logarithm into a mantissa from 2^14 up and an exponent: 3.5 gives about 23170 x 2^-11.
Scaled GainPredictor::Predict(const Subframe& code) const
{
    constexpr int32_t kMeanEnergy = 32588 * 64; // 127.298 dB, Q14
    constexpr int16_t kDecibelsToLog2 = 5439;
    const int32_t logarithm = PredictLogGain(code, past_, kMeanEnergy, kDecibelsToLog2);
    return {Sat16(Pow2(14, Fraction(logarithm))), 14 - High(logarithm)};
}

Gains GainPredictor::Apply(Scaled predicted, int firstRow, int secondRow)
{
    constexpr int16_t kLog2ToDecibels = 24660; // 6.0206, Q12
    const GainShare& first = kFirstGainCodebook[firstRow];
    const GainShare& second = kSecondGainCodebook[secondRow];
    const int32_t correction = first.correction + second.correction;
    // The history holds the correction in decibels, Q10. A correction of 1 is 8192 and adds 0;
    // 16384 adds 6165, about 6.02 dB.
    PushFront(past_, Mul(Sat16((Log2(correction) - 13 * 65536) >> 3), kLog2ToDecibels));
    return {Add(first.pitch, second.pitch),
            Sat16(ShiftRight((correction >> 1) * predicted.mantissa, predicted.exponent + 11))};
}

void GainPredictor::Fade()
{
    constexpr int kFourDecibels = 4096;
    const int mean = (past_[0] + past_[1] + past_[2] + past_[3]) >> 2;
    PushFront(past_, static_cast<int16_t>(std::max<int>(mean - kFourDecibels, kSilentEnergy)));
}

SidEnergy QuantiseExcitationEnergy(Scaled energy)
{
    return QuantiseLevel(MulWide(ShiftRight(energy.mantissa, energy.exponent), kSidEnergyFactors[0]), 0);
}

SidEnergy QuantiseResidualEnergies(std::span<const Scaled> energies)
{
    // The energy with the smallest exponent sets the common scale, with a margin left for the sum.
    // The span must not be empty.
    const int exponent =
        std::ranges::min(energies, {}, &Scaled::exponent).exponent + 16 - kSidEnergyMargins[energies.size()];
    int64_t sum = 0;
    for (const Scaled& energy : energies)
        sum += ShiftLeft(energy.mantissa, exponent - energy.exponent);
    return QuantiseLevel(MulWide(Sat32(sum), kSidEnergyFactors[energies.size()]), exponent);
}

std::array<NoiseExcitation::PitchUse, kSubframes> NoiseExcitation::Generate(int16_t sidGain, bool afterSpeech,
                                                                            int16_t* excitation)
{
    // Moves an eighth of the way: from 800 towards 1600 gives 700 + 200 = 900.
    gain_ = afterSpeech ? sidGain : Sat16(((7 * gain_ + 4) >> 3) + ((sidGain + 4) >> 3));
    if (gain_ == 0) {
        std::fill_n(excitation, kFrame, 0);
        return {};
    }
    // The list is evaluated from left to right, as it must be: the second subframe continues the
    // seed and may repeat what the first one wrote.
    return {GenerateSubframe(excitation), GenerateSubframe(excitation + kSubframe)};
}

// Gaussian samples that carry a quarter of the wanted energy.
Subframe NoiseExcitation::Gaussian()
{
    constexpr int kTerms = 12;
    constexpr int16_t kHalfRootOfLengthLessOne = 19043; // sqrt(40) / 4 - 1, Q15
    Subframe samples;
    for (int16_t& sample : samples) {
        int32_t sum = 0;
        for (int i = 0; i < kTerms; ++i)
            sum += NextRandom(seed_);
        sample = static_cast<int16_t>(sum >> 7);
    }
    // The factor sqrt(40) / 4 exceeds 1 and does not fit Q15, hence the gain is added once in
    // full.
    const int32_t scale = MulWide(InverseSqrt(Energy(samples.data(), kSubframe) >> 1),
                                  Add(gain_, MulRounded(gain_, kHalfRootOfLengthLessOne)));
    const int shift = Headroom32(scale);
    for (int16_t& sample : samples)
        sample = Sat16(ShiftRightRounded(MulRounded(sample, High(scale << shift)), shift - 14));
    return samples;
}

// A random piece of the past plus Gaussian noise, then four pulses sized so that the total has the wanted energy.
NoiseExcitation::PitchUse NoiseExcitation::GenerateSubframe(int16_t* excitation)
{
    const int first = NextRandom(seed_);
    const int second = NextRandom(seed_);
    const int thirds = (first & 3) == 3 ? 0 : (first & 3) - 1;
    const Pulses pulses = {{
        {kTrackSpacing * (first >> 8 & 7), (first >> 11 & 1) != 0},
        {kTrackSpacing * (first >> 12 & 7) + 1, (first >> 15 & 1) != 0},
        {kTrackSpacing * (second & 7) + 2, (second >> 3 & 1) != 0},
        {kTrackSpacing * (second >> 5 & 7) + 3 + (second >> 4 & 1), (second >> 8 & 1) != 0},
    }};
    PitchUse pitch = {static_cast<int16_t>(NextRandom(seed_) & 0x1FFF), (first >> 2 & 63) + kSubframe};
    const Subframe gaussian = Gaussian();

    RepeatExcitation(excitation, {pitch.lag, 2 * thirds});
    for (int n = 0; n < kSubframe; ++n)
        excitation[n] = Add(MulRounded(excitation[n], Add(pitch.gain, pitch.gain)), gaussian[n]);

    const int16_t peak = Sat16(Peak(excitation, kSubframe));
    // Brings the peak below 4096, so that four samples add up within 16 bits.
    int shift = peak == 0 ? 0 : std::max(0, 3 - Headroom16(peak));
    const int32_t wanted = (gain_ + (gain_ >> 2)) * gain_;
    auto b = static_cast<int16_t>(SignedSum(pulses, excitation, shift) >> 1);
    // Adding x to four signed samples with the sum S turns an energy E into E + 2 x S + 4 x^2.
    // Setting that equal to the wanted energy gives the quadratic that PulseAmplitude solves; it
    // has a real solution unless the discriminant is negative.
    int32_t discriminant = Sat32(int64_t{wanted >> (2 * shift + 1)} - Energy(excitation, kSubframe, shift) / 2 + b * b);
    ++shift;
    if (discriminant < 0) {
        // Too loud already, whatever the pulses do: go without the past.
        std::copy(gaussian.begin(), gaussian.end(), excitation);
        pitch.gain = 0;
        // Four samples below 16384, halved, add up to at most 32764; larger ones are quartered.
        const bool large = std::ranges::any_of(pulses, [&](Pulse p) { return std::abs(gaussian[p.position]) >> 14; });
        shift = large ? 2 : 1;
        b = SignedSum(pulses, excitation, shift);
        constexpr int16_t kThreeQuarters = 24576;
        // The Gaussian part carries a quarter of the energy, so the pulses owe the other three.
        discriminant = (MulWide(2 * wanted, kThreeQuarters) >> (2 * shift)) + b * b;
    }

    const int16_t amplitude = PulseAmplitude(b, discriminant, shift);
    for (const Pulse& pulse : pulses)
        excitation[pulse.position] = (pulse.positive ? Add : Sub)(excitation[pulse.position], amplitude);
    return pitch;
}

} // namespace korvane::g729
