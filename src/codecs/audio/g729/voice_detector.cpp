/*
 * Classifies each frame as voice or background by its level, low-band level, zero crossings and
 * spectrum. For the first 31 frames level alone decides, while LearnStartUp gathers the
 * background. From the 32nd on, Classify tests how far the frame lies from that background and
 * Smooth corrects the verdict by recent decisions. The background then follows frames that
 * resemble it, whatever the verdict, and is set to the tracked minimum when it strays.
 */
#include "codecs/audio/g729/voice_detector.h"

#include "codecs/audio/g729/encoder_tables.h"

namespace korvane::g729 {
namespace {

constexpr int kStartUpFrames = 32;
constexpr int kBlockFrames = 8;
constexpr int kSettledFrames = 128; // the minima's history is full
constexpr int kSilence = 3072;      // 15 dB
constexpr int k2Decibels = 410;
constexpr int k3Decibels = 614;
constexpr int k10Decibels = 2048;
constexpr int k12Decibels = 2458;
constexpr int kSteadySpectrum = 83;

int16_t Level(int32_t energy, int exponent)
{
    constexpr int16_t kLog10Of2 = 9864;
    constexpr int16_t kWindowLevel = 4875; // log10(240)
    // The logarithm is Q16, and so is the exponent's term, as 2 x 9864 is log10(2) in Q16.
    // Shifting left by 11 and keeping the upper half leaves Q11.
    return Sub(High(ShiftLeft(MulWide(Log2(energy), kLog10Of2) + 2 * kLog10Of2 * (exponent - 2), 11)), kWindowLevel);
}

int32_t LowBandEnergy(const Autocorrelation& r)
{
    Accumulator energy;
    for (int k = 1; k < kAutocorrelationLags; ++k)
        energy.AddProduct(High(r.lags[k]), kLowBandCorrelation[k]);
    // Doubling gives the lags from 1 up their two-sided weight in the filtered energy. Lag 0
    // counts once, so it is added afterwards.
    energy.sum = ShiftLeft(energy.sum, 1);
    energy.AddProduct(High(r.lags[0]), kLowBandCorrelation[0]);
    return energy.sum;
}

int16_t ZeroCrossingRate(const AnalysisWindow& speech)
{
    constexpr int kPerCrossing = 410; // 1/80, Q15
    int crossings = 0;
    // A zero sample hides a crossing: 5, 0, -5 has no negative product. The last step reads one
    // sample beyond the frame.
    for (int n = kWindowPast; n < kWindowPast + kFrame; ++n)
        crossings += speech[n] * speech[n + 1] < 0 ? 1 : 0;
    return Sat16(crossings * kPerCrossing);
}

int16_t Distortion(Lsf lsf, const Lsf& mean)
{
    for (int i = 0; i < kOrder; ++i)
        lsf[i] = Sub(lsf[i], mean[i]);
    return High(Energy(lsf.data(), kOrder));
}

void Blend(int16_t& mean, int16_t value, BlendRate rate)
{
    mean = Sat16((rate.keep * mean + rate.take * value) >> 15);
}

} // namespace

bool VoiceDetector::IsVoice(const AnalysisWindow& speech, const Autocorrelation& r, const Lsp& lsp,
                            int16_t secondReflection)
{
    // The count wraps without revisiting the start-up, and keeps its place in the block.
    frame_ = frame_ == kMax16 ? 2 * kSettledFrames : frame_ + 1;
    const Features frame = {Level(r.lags[0], r.exponent), Level(LowBandEnergy(r), r.exponent), ZeroCrossingRate(speech),
                            LspToNormalisedLsf(lsp)};
    const int16_t distortion = Distortion(frame.lsf, background_.lsf);
    TrackMinimum(frame.energy);

    bool voice = frame.energy >= kSilence;
    if (frame_ <= kStartUpFrames)
        LearnStartUp(frame, voice);
    if (frame_ >= kStartUpFrames) {
        voice = Smooth(voice && Classify(frame, distortion), frame.energy, secondReflection);

        constexpr int16_t kNoiseLikeReflection = 24576; // 0.75
        const bool steady = distortion < kSteadySpectrum;
        if (frame.energy - k3Decibels < background_.energy && secondReflection < kNoiseLikeReflection && steady)
            UpdateBackground(frame);
        // Until 128 frames have passed, the history still holds initial zeros and the minimum
        // cannot rise above 0. Clearing the update count also brings back the first blending
        // rates.
        if (frame_ > kSettledFrames &&
            ((background_.energy < minimum_ && steady) || background_.energy - minimum_ > k10Decibels)) {
            background_.energy = minimum_;
            backgroundUpdates_ = 0;
        }
    }
    lastEnergy_ = frame.energy;
    PushFront(wasVoice_, voice);
    return voice;
}

// The lowest energy of the last sixteen whole blocks and of the present one.
void VoiceDetector::TrackMinimum(int16_t energy)
{
    blockMinimum_ = std::min(blockMinimum_, energy);
    minimum_ = std::min(blockMinimum_, std::ranges::min(blockMinima_));
    if (frame_ % kBlockFrames == 0) {
        PushFront(blockMinima_, blockMinimum_);
        blockMinimum_ = kMax16;
    }
}

// The first background is the mean of the start-up frames that were not silent, taken 10 and 12 dB down.
void VoiceDetector::LearnStartUp(const Features& frame, bool voice)
{
    const auto forEachMean = [&](auto update) {
        update(background_.energy, frame.energy);
        update(background_.crossings, frame.crossings);
        for (int i = 0; i < kOrder; ++i)
            update(background_.lsf[i], frame.lsf[i]);
    };
    if (voice)
        forEachMean([](int16_t& mean, int16_t value) { mean = Sat16(mean + (value >> 5)); });
    else
        ++silentStartUpFrames_;

    if (frame_ == kStartUpFrames) {
        // The index runs from 0 to 32. Each frame that was not silent added a 32nd of its value,
        // so after 8 silent ones the sums hold 24/32 of the mean, and the scale, a Q15 factor and
        // a power of two, makes up the rest.
        const int16_t* const scale = kStartUpScales[silentStartUpFrames_];
        forEachMean([&](int16_t& mean, int16_t) { mean = High(ShiftLeft(mean * scale[0], scale[1] + 1)); });
        // Must precede the next line, as both start from the full mean: 8192 gives 5734 here and
        // 6144 there.
        background_.lowEnergy = Sub(background_.energy, k12Decibels);
        background_.energy = Sub(background_.energy, k10Decibels);
    }
}

bool VoiceDetector::Classify(const Features& frame, int16_t distortion) const
{
    // Differences are background minus frame, so a louder frame gives a negative one. A single
    // plane with the frame strictly on the side that `side` selects is enough for voice.
    const int64_t energy = Sub(background_.energy, frame.energy);
    const int64_t lowEnergy = Sub(background_.lowEnergy, frame.lowEnergy);
    const int64_t crossings = Sub(background_.crossings, frame.crossings);
    return std::ranges::any_of(kVoiceBoundaries, [&](const VoiceBoundary& plane) {
        const int64_t distance = ((plane.crossings * crossings + plane.offset) >> plane.shift) +
                                 int64_t{plane.distortion} * distortion + plane.energy * energy +
                                 plane.lowEnergy * lowEnergy;
        return distance * plane.side > 0;
    });
}

// Lets speech trail off rather than be cut, and keeps a lone frame from ending a pause.
bool VoiceDetector::Smooth(bool voice, int16_t energy, int16_t secondReflection)
{
    constexpr int kMostExtensions = 4;
    constexpr int kLongPause = 10;
    constexpr int16_t kNoiseLikeReflection = 19661; // 0.6

    bool hangover = !voice && wasVoice_[0] && energy - background_.energy > k2Decibels && energy > kSilence;
    if (!mayExtend_) {
        mayExtend_ = true;
    } else if (!voice && !hangover && wasVoice_[0] && wasVoice_[1] && std::abs(energy - lastEnergy_) <= k3Decibels) {
        hangover = true;
        // The fifth extension is still granted, but it restarts the count and bars the next frame
        // from being extended. Nothing else clears the count, so extensions of separate pauses add
        // up.
        if (++extensions_ > kMostExtensions) {
            extensions_ = 0;
            mayExtend_ = false;
        }
    }
    voice = voice || hangover;

    if (voice) {
        // After more than ten silent frames, voice passes only with a rise of over 3 dB. Even a
        // refused frame clears the count, so a second voiced frame in a row gets through here.
        voice = silentFrames_ <= kLongPause || energy - lastEnergy_ > k3Decibels;
        silentFrames_ = 0;
    } else {
        silentFrames_ = std::min(silentFrames_ + 1, kLongPause + 1);
    }

    const bool likeBackground = frame_ > kSettledFrames && !hangover && energy - k3Decibels < background_.energy &&
                                secondReflection < kNoiseLikeReflection;
    return voice && !likeBackground;
}

void VoiceDetector::UpdateBackground(const Features& frame)
{
    constexpr int kUpdatesPerRate = 10;
    constexpr int kSlowestFrom = std::size(kBackgroundRates) * kUpdatesPerRate;
    backgroundUpdates_ = std::min(backgroundUpdates_ + 1, kSlowestFrom);
    // Updates 1 to 19 use the first set of rates, 20 to 29 the second, and so on. The cap on the
    // count keeps the index within the table.
    const BackgroundRates& rates = kBackgroundRates[std::max(0, backgroundUpdates_ / kUpdatesPerRate - 1)];
    Blend(background_.energy, frame.energy, rates.energy);
    Blend(background_.lowEnergy, frame.lowEnergy, rates.energy);
    Blend(background_.crossings, frame.crossings, rates.crossings);
    for (int i = 0; i < kOrder; ++i)
        Blend(background_.lsf[i], frame.lsf[i], rates.lsf);
}

} // namespace korvane::g729
