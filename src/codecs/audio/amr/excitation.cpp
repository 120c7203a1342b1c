/*
 * Turns a frame's parameter words into the lag, pulses and gains of its four subframes.
 * SplitIntoSubframes finds where the words of each subframe lie, and the decoding functions read
 * them by mode. The code gain is a coded correction to a prediction that depends on the energy of
 * the pulse vector, so the pulses must be ready first. Only CodeGainDecoder keeps state: it needs
 * one Decode or RepeatAverage per subframe, in order.
 */
#include "codecs/audio/amr/excitation.h"

namespace korvane::amr {
namespace {

int Bits(int word, int lowest, int count)
{
    return word >> lowest & ((1 << count) - 1);
}

// Thirds near the previous lag, whole steps further out.
PitchLag DecodeFourBitLag(int index, int centre)
{
    // Indices 0 to 3 give centre - 5 to centre - 2, and 12 to 15 give centre + 1 to centre + 4;
    // the eight between are the thirds.
    if (index < 4)
        return {centre - 5 + index, 0};
    if (index > 11)
        return {centre + index - 11, 0};
    return DecodeRelativeLag(index - 4 + 3, centre - 2);
}

std::optional<PitchLag> DecodeSixthsLag(bool absolute, int index, int previousLag)
{
    constexpr int kShortestLag = 18;
    constexpr int kFirstWholeIndex = 463;
    constexpr int kFirstReservedIndex = 61;
    // Splits the index into whole steps and a fraction of -2 to 3 sixths. Index 10 gives one step
    // and 1 sixth, which is 19 1/6 when absolute; index 0 gives -1 and 3, which is 17 1/2.
    const int steps = (index + 5) / 6 - 1;
    const int sixths = index - 3 - 6 * steps;
    if (absolute)
        return index < kFirstWholeIndex ? PitchLag{kShortestLag + steps, sixths} : PitchLag{index - 368, 0};
    if (index >= kFirstReservedIndex)
        return std::nullopt;
    // The highest index in use, 60, adds nine steps, so the upper clamp keeps the whole lag within
    // kMaxLag.
    return PitchLag{std::clamp(previousLag - 5, kShortestLag, kMaxLag - 9) + steps, sixths};
}

// The codebooks of two to four pulses: one sign bit each.
Subframe PlacePulses(std::initializer_list<int> positions, int signs)
{
    Subframe code{};
    for (const int position : positions) {
        // Assigned rather than added: if two positions coincide, as they can in MR59, the later
        // pulse replaces the earlier.
        code[position] = (signs & 1) != 0 ? 8191 : -8192;
        signs >>= 1;
    }
    return code;
}

// The larger codebooks have two pulses on a track and one sign for both: their order tells whether the second differs.
void PlacePair(Subframe& code, int first, int second, int amplitude)
{
    code[first] = static_cast<int16_t>(amplitude);
    // Added, because both pulses may share a place. Equal positions count as the same sign, so two
    // pulses of 8191 make 16382; a first at 7 and a second at 2 get opposite signs.
    code[second] = static_cast<int16_t>(code[second] + (second < first ? -amplitude : amplitude));
}

// Four signs, then the eight places (0 to 9) on the tracks, packed in threes as base-5 digits and low bits.
Subframe DecodeEightPulses(const int16_t* words)
{
    constexpr int kTracks = 4;
    std::array<int, 2 * kTracks> places;
    const auto unpackThree = [&](int word, int a, int b, int c) {
        // Seven bits can reach 127, but three base-5 digits end at 124. The limit keeps the top
        // digit at 4 or less, and so the place at 9 or less.
        const int digits = std::min(word >> 3, 124);
        places[a] = 2 * (digits % 5) + Bits(word, 0, 1);
        places[b] = 2 * (digits / 5 % 5) + Bits(word, 1, 1);
        places[c] = 2 * (digits / 25) + Bits(word, 2, 1);
    };
    unpackThree(words[kTracks], 0, 4, 1);
    unpackThree(words[kTracks + 1], 2, 6, 5);
    const int last = words[kTracks + 2];
    // Spreads the five bits, 0 to 31, over the 25 pairs of digits, 0 to 24.
    const int digits = ((last >> 2) * 25 + 12) >> 5;
    // The lower digit runs backwards wherever the upper one is odd. A five-bit value of 8 gives
    // digits = 6, so the upper digit is 1 and the lower 4 - 1 = 3.
    places[3] = 2 * (digits / 5 % 2 == 0 ? digits % 5 : 4 - digits % 5) + Bits(last, 0, 1);
    places[7] = 2 * (digits / 5) + Bits(last, 1, 1);

    Subframe code{};
    for (int track = 0; track < kTracks; ++track)
        PlacePair(code, kTracks * places[track] + track, kTracks * places[kTracks + track] + track,
                  words[track] == 0 ? 8191 : -8191);
    return code;
}

Subframe DecodeTenPulses(const int16_t* words)
{
    constexpr int kTracks = 5;
    Subframe code{};
    // Words 0 to 4 hold a sign and the first place on each track, words 5 to 9 the second place.
    // The sign of that one follows from the order, as in PlacePair.
    for (int track = 0; track < kTracks; ++track)
        PlacePair(code, kTracks * kInverseGray[Bits(words[track], 0, 3)] + track,
                  kTracks * kInverseGray[Bits(words[kTracks + track], 0, 3)] + track,
                  Bits(words[track], 3, 1) == 0 ? 4096 : -4096);
    return code;
}

bool HasSeparateGains(EAMRMode mode)
{
    return mode == MR795 || mode == MR122;
}

const JointGain& JointGainOf(EAMRMode mode, int index)
{
    return mode <= MR59 ? kLowRateGains[index] : kHighRateGains[index];
}

Correction CorrectionOf(EAMRMode mode, int subframe, int index)
{
    if (mode != MR475)
        return HasSeparateGains(mode) ? kCodeGains[index] : JointGainOf(mode, index).correction;
    constexpr int16_t kLog2ToDecibels = 24660; // 6.0206, Q12
    // One row serves two subframes: columns 0 and 1 are the pitch gain and factor of the even one,
    // 2 and 3 those of the odd one.
    const int16_t factor = kGainsMR475[index][2 * (subframe % 2) + 1];
    const int32_t logarithm = Log2(factor) - 12 * 65536;
    // MR475 has only the factor, so both logarithms are worked out here. A factor of 8192, 2 in
    // Q12, has the logarithm 65536 and is stored as 1024, 1 in Q10.
    return {factor, Sat16((logarithm + 32) >> 6), RoundHigh(ShiftLeft(MulWide(logarithm, kLog2ToDecibels), 13))};
}

int16_t Average(const PastEnergies& energies, int16_t floor)
{
    int16_t sum = 0;
    for (const int16_t energy : energies)
        sum = Add(sum, energy);
    return std::max(static_cast<int16_t>(sum >> 2), floor);
}

} // namespace

std::array<SubframeParameters, kSubframes> SplitIntoSubframes(const Frame& frame)
{
    const EAMRMode mode = frame.mode;
    const int16_t* next = frame.parameters.data() + (mode == MR122 ? 5 : 3); // past the LSF indices
    std::array<SubframeParameters, kSubframes> subframes;
    for (int i = 0; i < kSubframes; ++i) {
        SubframeParameters& subframe = subframes[i];
        subframe.lag = *next++;
        if (mode == MR122)
            subframe.pitchGain = *next++;
        subframe.pulses = next;
        // MR122 takes 13 words per subframe, and 5 + 4 * 13 = 57 is exactly the size of
        // Frame::parameters.
        next += mode == MR122 ? 10 : mode == MR102 ? 7 : 2;
        if (mode == MR795)
            subframe.pitchGain = *next++;
        // In MR475 an odd subframe has no gain word and reuses the index of the one before.
        subframe.gain = mode == MR475 && i % 2 == 1 ? subframes[i - 1].gain : *next++;
    }
    return subframes;
}

std::optional<PitchLag> DecodeLag(EAMRMode mode, int subframe, int index, int previousLag)
{
    // The two lowest modes code only the first subframe's lag absolutely; the others do so again
    // in the third.
    const bool absolute = subframe == 0 || (subframe == 2 && mode > MR515);
    if (mode == MR122)
        return DecodeSixthsLag(absolute, index, previousLag);
    if (absolute)
        return DecodeAbsoluteLag(index);
    const int below = mode == MR795 ? 10 : 5;
    // Holds the whole search window in range, not just its centre. With a previous lag of kMaxLag
    // and below = 5, lowest is kMaxLag - 9 and the centre kMaxLag - 4, so the furthest index,
    // centre + 4, just reaches kMaxLag.
    const int lowest = std::clamp(previousLag - below, kMinLag, kMaxLag - (2 * below - 1));
    return mode <= MR67 ? DecodeFourBitLag(index, lowest + below) : DecodeRelativeLag(index, lowest);
}

Subframe DecodePulses(EAMRMode mode, int subframe, const int16_t* words)
{
    const auto bits = [&](int lowest, int count) { return Bits(words[0], lowest, count); };
    const auto place = [&](int lowest) { return 5 * bits(lowest, 3); };
    const auto grayPlace = [&](int lowest) { return 5 * kInverseGray[bits(lowest, 3)]; };
    const int signs = words[1];
    switch (mode) {
    case MR475:
    case MR515: {
        const uint8_t* const tracks = kPulsePairStarts[kSubframes * bits(6, 1) + subframe];
        return PlacePulses({place(0) + tracks[0], place(3) + tracks[1]}, signs);
    }
    case MR59: {
        constexpr int kSecondTracks[] = {0, 1, 2, 4};
        return PlacePulses({place(1) + 1 + 2 * bits(0, 1), place(6) + kSecondTracks[bits(4, 2)]}, signs);
    }
    case MR67: return PlacePulses({place(0), place(4) + 1 + 2 * bits(3, 1), place(8) + 2 + 2 * bits(7, 1)}, signs);
    case MR102: return DecodeEightPulses(words);
    case MR122: return DecodeTenPulses(words);
    default:
        // Shared by MR74 and MR795. Bit 9 moves the fourth pulse from track 3 to track 4.
        return PlacePulses({grayPlace(0), grayPlace(3) + 1, grayPlace(6) + 2, grayPlace(10) + 3 + bits(9, 1)}, signs);
    }
}

int16_t DecodePitchGain(EAMRMode mode, int subframe, const SubframeParameters& parameters)
{
    switch (mode) {
    case MR475: return kGainsMR475[parameters.gain][2 * (subframe % 2)];
    case MR795: return kPitchGains[parameters.pitchGain];
    // Clearing two bits turns 13107 into 13104. The result is a multiple of four, so halving it
    // when MR122's excitation is mixed loses nothing.
    case MR122: return static_cast<int16_t>(kPitchGains[parameters.pitchGain] & ~3);
    default: return JointGainOf(mode, parameters.gain).pitch;
    }
}

int16_t CodeGainDecoder::Decode(EAMRMode mode, int subframe, const SubframeParameters& parameters, const Subframe& code)
{
    const Correction correction = CorrectionOf(mode, subframe, parameters.gain);
    int16_t gain = 0;
    if (mode == MR122) {
        constexpr int32_t kMeanEnergy = 783741; // 36 dB as log2, Q17
        constexpr int32_t kPerSample = 52428;   // 1/40, Q21
        const int32_t codeLevel = Log2(RoundHigh(Energy(code.data(), kSubframe)) * kPerSample) - 30 * 65536;
        // A gain is the root of an energy ratio, hence the halving of the logarithm. The louder
        // the pulse vector already is, the smaller the gain.
        const int32_t predicted = (kMeanEnergy + Dot(kEnergyPredictorMR122, log2_.data(), 4) - codeLevel) >> 1;
        const int16_t scale = Sat16(ShiftLeft(Pow2(High(predicted), Fraction(predicted)), 4));
        gain = Sat16(2 * Mul(scale, correction.factor));
    } else {
        const MeanEnergy& mean = kMeanEnergies[mode];
        const int32_t predicted = PredictLogGain(code, decibels_, mean.energy, mean.decibelsToLog2);
        const int shift = (mode == MR795 ? 24 : 25) - High(predicted);
        gain = Sat16(ShiftRight(correction.factor * Pow2(14, Fraction(predicted)), shift));
    }
    // Stored only after the prediction, which must rest on earlier subframes alone.
    PushFront(log2_, correction.log2Energy);
    PushFront(decibels_, correction.decibelEnergy);
    return gain;
}

void CodeGainDecoder::RepeatAverage()
{
    // The average takes the lost subframe's place, so the history keeps its length and flattens as
    // a loss goes on. The floor keeps it from sinking below silence.
    PushFront(log2_, Average(log2_, kSilentLog2Energy));
    PushFront(decibels_, Average(decibels_, kSilentEnergy));
}

void CodeGainDecoder::StartFromNoise(int16_t logEnergy)
{
    constexpr int16_t kDecibelsToLog2 = 5443;
    // A level of 3500 becomes 1750 - 9000 = -7250, and about -1204 in log2_. All four entries are
    // replaced, so no energy from before the pause enters the next prediction.
    const auto decibels = static_cast<int16_t>(std::clamp((logEnergy >> 1) - 9000, -14436, 0));
    decibels_.fill(decibels);
    log2_.fill(Mul(decibels, kDecibelsToLog2));
}

} // namespace korvane::amr
