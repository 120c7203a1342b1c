/*
 * Refines decoded gains, pulses and excitation, and judges how the background sounds. The gain
 * concealers feed the smoother, whose result guides the pulse disperser; the leveller comes last,
 * on the mixed excitation. BackgroundDetector closes the loop after the frame, writing into the
 * Conditions that the others read during the next. The classes share nothing else: each keeps its
 * own history, so calls must come once per subframe (per frame for Update) and in order.
 */
#include "codecs/audio/amr/enhancement.h"

#include <numeric>

namespace korvane::amr {
namespace {

// Works on a copy, because nth_element reorders it. Only the first Count values take part, and
// these are the newest.
template <size_t Count, size_t Size>
int16_t MedianOfNewest(std::array<int16_t, Size> values)
{
    std::nth_element(values.begin(), values.begin() + Count / 2, values.begin() + Count);
    return values[Count / 2];
}

// The sum of each frequency's relative distance from its average, Q13.
int16_t SpectralMovement(const Lsf& lsf, const Lsf& average)
{
    int16_t sum = 0;
    for (int i = 0; i < kOrder; ++i) {
        const int16_t distance = Sat16(std::abs(average[i] - lsf[i]));
        // One bit less than full headroom keeps the numerator below the denominator, as the
        // fractional division needs. For a distance of 100 from an average of 1000, the shifts are
        // 7 and 5, the ratio is 12800 / 32000 = 13107 in Q15, and the shift by 2 + 7 - 5 leaves
        // 819, a tenth in Q13.
        const int distanceShift = Headroom16(distance) - 1;
        const int averageShift = Headroom16(average[i]);
        const int16_t ratio = Divide(Sat16(ShiftLeft(distance, distanceShift)), Sat16(average[i] << averageShift));
        sum = Add(sum, Sat16(ShiftRight(ratio, 2 + distanceShift - averageShift)));
    }
    return sum;
}

// Half the square root of the sum of squares.
int16_t Magnitude(const Subframe& samples)
{
    const int32_t energy = Energy(samples.data(), kSubframe) >> 1;
    if (energy == 0)
        return 0;
    // An even shift of the energy is a whole shift of its root, so shift / 2 undoes it.
    const int shift = Headroom32(energy) & ~1;
    return Sat16(ShiftRight(InterpolateTable(kSqrtTable, energy << shift, 16), shift / 2 + 17));
}

} // namespace

GainConcealer::GainConcealer(int16_t typical, int16_t lastGood, int16_t ceiling)
    : lastGood_(lastGood), ceiling_(ceiling)
{
    history_.fill(typical);
}

// Changes nothing itself. The caller passes the result to Accept, so in a run of bad frames each
// substitute starts from the attenuated one before, and the gain fades. Before any Accept, last_
// is 0 and so nothing above 0 comes back.
int16_t GainConcealer::Substitute(int16_t attenuation) const
{
    return Mul(std::min(last_, MedianOfNewest<5>(history_)), attenuation);
}

int16_t GainConcealer::Accept(int16_t gain, const Conditions& now)
{
    // In the first good frame the limit tightens from subframe to subframe: with lastGood_ at
    // 5000, gains of 9000, 4000 and 7000 become 5000, 4000 and 4000.
    if (!now.bad)
        gain = lastGood_ = now.wasBad ? std::min(gain, lastGood_) : gain;
    // The ceiling binds only what later substitutes are made from; the returned gain may exceed
    // it.
    last_ = std::min(gain, ceiling_);
    PushFront(history_, last_);
    return gain;
}

int16_t CodeGainSmoother::Smooth(int16_t gain, const Lsf& lsf, const Lsf& averageLsf, const Conditions& now)
{
    constexpr int kMoving = 5325; // 0.65, Q13 like the next three
    constexpr int kOne = 8192;
    constexpr int kStill = 3277;
    constexpr int kStillAmidErrors = 4506;
    constexpr int kSpeechSubframes = 10;
    constexpr int kNoiseSubframes = 40;

    // The history and both counts are kept up in all modes, before the early return, so that they
    // are ready when the mode changes.
    PushFront(history_, gain);
    const int movement = SpectralMovement(lsf, averageLsf);
    movingSubframes_ = movement > kMoving ? std::min(movingSubframes_ + 1, kSpeechSubframes + 1) : 0;
    if (movingSubframes_ > kSpeechSubframes)
        steadySubframes_ = 0;
    // Tested before the count goes up: the forty-first subframe after a reset is the first that
    // can be smoothed.
    const bool steady = steadySubframes_ == kNoiseSubframes && movement <= kMoving;
    steadySubframes_ = std::min(steadySubframes_ + 1, kNoiseSubframes);
    if (!steady || (now.mode > MR67 && now.mode != MR102))
        return gain;

    const bool amidErrors = now.LowRateInNoise() && now.Doubtful() && now.unvoicedFrames > 1;
    // The subframe's own share grows with movement, from nothing at 3277 to all at 5325. A
    // movement of 4000 gives 4 * 723 = 2892, about 35% of its own gain and 65% of the mean.
    const int share = std::clamp(4 * (movement - (amidErrors ? kStillAmidErrors : kStill)), 0, kOne);
    const auto meanOf = [&](int count, int reciprocal) {
        return Sat16((reciprocal * std::accumulate(history_.begin(), history_.begin() + count, 0) + 16384) >> 15);
    };
    const int16_t mean = now.LowRateInNoise() && now.RecentlyBad() ? meanOf(7, 4681) : meanOf(5, 6554);
    return Sat16((share * gain + (kOne - share) * mean + kOne / 2) >> 13);
}

void CodeGainSmoother::Distrust()
{
    // Already above kSpeechSubframes, so a single moving subframe resets the steady count again,
    // while a still one clears this.
    movingSubframes_ = 20;
    steadySubframes_ = 0;
}

PulseDisperser::Level PulseDisperser::ChooseLevel(Gains gains)
{
    constexpr int16_t kWeakPitch = 9830;    // 0.6
    constexpr int16_t kStrongPitch = 14746; // 0.9
    constexpr int16_t kInaudibleCode = 10;
    constexpr int kOnsetSubframes = 2;

    PushFront(pitchGains_, gains.pitch);
    // An onset, where the code gain more than doubles, covers this subframe and the next.
    onset_ = gains.code > Add(lastCodeGain_, lastCodeGain_) ? kOnsetSubframes : std::max(onset_ - 1, 0);
    lastCodeGain_ = gains.code;
    if (gains.code < kInaudibleCode)
        return kNone;

    const int level = gains.pitch >= kStrongPitch ? kNone : gains.pitch > kWeakPitch ? kMedium : kStrong;
    if (onset_ > 0)
        return static_cast<Level>(std::min<int>(level + 1, kNone));
    if (std::ranges::count_if(pitchGains_, [](int16_t gain) { return gain < kWeakPitch; }) > 2)
        return kStrong;
    // Levels run from strong (0) to none (2), and dispersion may weaken by one step at a time.
    // After kStrong, a pitch gain of 15000 asks for kNone but gets kMedium.
    return static_cast<Level>(std::min(level, lastLevel_ + 1));
}

void PulseDisperser::Disperse(Subframe& code, Gains gains, const Conditions& now)
{
    // Chosen even in modes that skip dispersion, to keep the histories current. An override below
    // is remembered too, so the next subframe starts from kStrong.
    lastLevel_ = ChooseLevel(gains);
    if (now.bad && now.LowRateInNoise() && now.unvoicedFrames > 3)
        lastLevel_ = kStrong;
    if (lastLevel_ == kNone || (now.mode > MR67 && now.mode != MR795))
        return;

    const int16_t* const strong = now.mode == MR795 ? kStrongDispersionMR795 : kStrongDispersion;
    const int16_t* const response = lastLevel_ == kStrong ? strong : kMediumDispersion;
    std::array<int16_t, 2 * kSubframe> twice; // makes the circular convolution a straight one
    std::copy_n(response, kSubframe, std::copy_n(response, kSubframe, twice.begin()));
    Subframe dispersed{};
    for (int position = 0; position < kSubframe; ++position) {
        if (code[position] == 0)
            continue;
        // The index stays within 1 to 79. A pulse at 38 adds response[3] to sample 1, having
        // wrapped round the end.
        for (int n = 0; n < kSubframe; ++n)
            dispersed[n] = Sat16(dispersed[n] + (code[position] * twice[kSubframe - position + n] >> 15));
    }
    code = dispersed;
}

void ExcitationLeveller::Level(Subframe& excitation, const Conditions& now)
{
    constexpr int16_t kSilent = 5;
    constexpr int32_t kCarefulScale = 3072; // 3, Q10
    const int16_t magnitude = Magnitude(excitation);
    const bool shortLoss = now.badRun < 4;

    if (now.LowRateInNoise() && now.Doubtful() && shortLoss && now.unvoicedFrames > 5 && magnitude > kSilent) {
        const int16_t usual = MedianOfNewest<9>(history_);
        if (magnitude < usual) {
            const int16_t last = std::min(history_[0], static_cast<int16_t>(Add(history_[0], history_[1]) >> 1));
            const int16_t ceiling = Sat16(Sat16(4 * last) - (now.unvoicedFrames < 7 || now.wasBad ? last : 0));
            const int shift = Headroom16(magnitude);
            const int16_t reciprocal = Divide(kMax16 / 2, Sat16(magnitude << shift));
            // Q10. Raising a magnitude of 1000 to 2000: shift is 5, the reciprocal 16776, and 2000
            // * 16776 >> 14 gives 2047, just under 2.
            const int32_t scale = std::min<int32_t>(std::min(usual, ceiling) * reciprocal >> (19 - shift),
                                                    now.degraded && !now.bad ? kCarefulScale : kMax16);
            for (int16_t& sample : excitation)
                sample = Sat16(sample * scale >> 10);
        }
    }
    // Short losses in noise stay out of the history, lest the dips lower the median they are
    // measured against. What is stored is the magnitude before scaling.
    if (!(now.inBackgroundNoise && now.RecentlyBad() && shortLoss))
        PushFront(history_, magnitude);
}

void BackgroundDetector::Update(int32_t frameEnergy, Conditions& conditions)
{
    constexpr int kSilence = 20;
    constexpr int kQuiet = 1953;
    constexpr int kLoud = 17578;
    const int16_t energy = Sat16(frameEnergy >> 14);
    const int16_t noiseFloor = Sat16(16 * std::ranges::min(energies_));
    // The new energy is stored only after this test, so a frame is not compared with itself. Until
    // sixty frames have come the minimum is 0 and the floor rule cannot hold; only a quiet peak
    // over the last twenty can then admit a frame.
    const bool noise = Peak(&energies_[4], static_cast<int>(energies_.size()) - 4) > kSilence && energy > kSilence &&
                       energy < kLoud && (energy < noiseFloor || Peak(energies_.data(), 20) < kQuiet);
    noiseFrames_ = noise ? std::min(noiseFrames_ + 1, 30) : 0;
    conditions.inBackgroundNoise = noiseFrames_ > 1;
    PushFront(energies_, energy);

    // The longer the noise has lasted, the more pitch it takes to count as voice.
    const int16_t limit = noiseFrames_ > 15 ? 16383 : noiseFrames_ > 8 ? 15565 : 13926;
    const bool voiced = (noiseFrames_ > 20 ? MedianOfNewest<9>(pitchGains_) : MedianOfNewest<5>(pitchGains_)) > limit;
    conditions.unvoicedFrames = voiced ? 0 : std::min(conditions.unvoicedFrames + 1, 10);
}

} // namespace korvane::amr
