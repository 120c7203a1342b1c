/*
 * Makes the background noise that fills pauses in speech. Classify sorts each frame into speech,
 * noise or muting and works out whether the sender's pause began with extra hangover frames;
 * Generate relies on that, so it has to come second. NoteSpeech keeps a short history of envelopes
 * and energies, from which Generate learns a first target when such a pause begins. Later SID
 * updates bring new targets, and the noise glides from the old one to the new one. Log energies in
 * Q10 are also log amplitudes in Q11, and are used as such when the level is set.
 */
#include "codecs/audio/amr/comfort_noise.h"

#include "codecs/audio/amr/tables.h"

namespace korvane::amr {
namespace {

// The two weights add up to 32768, or 1 in Q15, so the running means built with them neither grow
// nor shrink.
constexpr int16_t kKeep = 29491; // 0.9
constexpr int16_t kTake = 3277;  // 0.1

// The product of 1 - k^2 over the filter's reflection coefficients, Q15. An unstable filter counts as a flat one.
int16_t PredictionError(Lpc a)
{
    std::array<int16_t, kOrder> reflections{};
    // Peels off one filter stage at a time: the last coefficient is the reflection coefficient,
    // and the rest are reduced to the filter of one order less.
    for (int i = kOrder; i >= 1; --i) {
        bool stable = std::abs(a[i]) < kOneQ12;
        const int16_t k = reflections[i - 1] = Sat16(8 * a[i]);
        // For an unstable filter k may be -32768, and 2 * k * k would overflow.
        const int32_t rest = stable ? kMax32 - 2 * k * k : kMax32;
        const int shift = Headroom32(rest);
        // Half the reciprocal of 1 - k^2, since the whole one would not fit in Q15. The factor 2
        // and the shorter shift below make up for the half and for the normalisation.
        const int16_t scale = Divide(16384, RoundHigh(rest << shift));
        const Lpc before = a;
        for (int j = 1; stable && j < i; ++j) {
            const int16_t reduced = RoundHigh(Sat32(int64_t{before[j]} * 65536 - 2 * k * before[i - j]));
            const int32_t value = ShiftRightRounded(2 * scale * reduced, 15 - shift);
            stable = value >= -kMax16 && value <= kMax16;
            a[j] = Sat16(value);
        }
        if (!stable) {
            reflections = {};
            break;
        }
    }
    int16_t error = kMax16;
    for (const int16_t k : reflections)
        error = Mul(error, Sub(kMax16, Mul(k, k)));
    return error;
}

int16_t CompressDeviation(int16_t deviation)
{
    // Up to the knee the deviation stays as it is, then it grows at a quarter of the rate up to
    // twice the knee: 1000 becomes 655 + (345 >> 2) = 741, and from 3275 on it is 1310.
    constexpr int kKnee = 655;
    const int magnitude = std::abs(deviation);
    const int compressed = magnitude > kKnee ? std::min(kKnee + ((magnitude - kKnee) >> 2), 2 * kKnee) : magnitude;
    return static_cast<int16_t>(deviation < 0 ? -compressed : compressed);
}

} // namespace

ComfortNoise::ComfortNoise()
{
    // Full from the start, so that averaging is defined before eight speech frames have been
    // noted.
    lsfHistory_.fill(MeanLsf());
    logEnergyHistory_.fill(target_.logEnergy);
}

void ComfortNoise::Classify(EAMRRxFrameType type)
{
    constexpr int kPatience = 50; // frames without a SID update
    afterSpeech_ = state_ == DtxState::Speech;
    const bool usableSpeech = type == RX_SPEECH_GOOD || type == RX_SPEECH_DEGRADED;
    // Straight after speech only a SID frame starts a pause; a lost or bad frame still counts as
    // speech. Once in a pause, only usable speech ends it.
    if (usableSpeech || (afterSpeech_ && !IsSid(type))) {
        state_ = DtxState::Speech;
        framesSinceSid_ = 0;
    } else {
        framesSinceSid_ = Add(framesSinceSid_, 1);
        // Generate sets the count back to 0 while muting, so the second condition is what keeps
        // the state from falling back to noise.
        const bool mute = framesSinceSid_ > kPatience || (state_ == DtxState::Muting && type != RX_SPEECH_BAD);
        state_ = mute && type != RX_SID_UPDATE ? DtxState::Muting : DtxState::Noise;
    }
    TrackHangover(type);
}

void ComfortNoise::TrackHangover(EAMRRxFrameType type)
{
    constexpr int kStaleAnalysis = 30;
    if (type == RX_SID_UPDATE && !described_)
        framesSinceAnalysis_ = 0; // joined in mid-pause: the history is not the encoder's
    framesSinceAnalysis_ = Add(framesSinceAnalysis_, 1);
    hangoverAdded_ = false;

    const bool senderPauses = IsSid(type) || type == RX_ONSET || (type == RX_NO_DATA && state_ != DtxState::Speech);
    if (!senderPauses) {
        hangover_ = kHangoverFrames;
    } else if (framesSinceAnalysis_ > kStaleAnalysis) {
        // More than 30 frames since the last analysis mean that hangover was added. From a count
        // of 0, 30 speech frames and a SID frame make 31, which is enough; 29 make 30, which is
        // not.
        hangoverAdded_ = type != RX_SID_BAD;
        framesSinceAnalysis_ = 0;
        hangover_ = 0;
    } else if (hangover_ == 0) {
        framesSinceAnalysis_ = 0;
    } else {
        --hangover_;
    }
}

void ComfortNoise::NoteSpeech(const Lsf& lsf, int32_t frameEnergy)
{
    constexpr int kPerSample = 8521; // log2(320), Q10
    newest_ = (newest_ + 1) % kHistory;
    lsfHistory_[newest_] = lsf;
    // Log2 gives Q16, brought to Q10 here. An energy of 5120 is 16 times 320 and is stored as
    // about 4096, which is 4.
    logEnergyHistory_[newest_] = Sat16((Log2(frameEnergy) >> 6) - kPerSample);
}

Lpc ComfortNoise::Generate(const Frame& frame, LsfDecoder& envelope, FilterMemory& memory, int16_t* output)
{
    const bool learn = IsSid(frame.type) && hangoverAdded_;
    if (learn)
        LearnFromHangover(frame.mode);
    // Comes after learning and before TakeSid: a learned target applies at once, while an update
    // glides from the target before it.
    if (IsSid(frame.type))
        origin_ = target_;
    if (frame.type == RX_SID_UPDATE)
        TakeSid(frame, envelope);
    announcedLogEnergy_ = target_.logEnergy;
    modeAdjustment_ = Sat16(Mul(modeAdjustment_, kKeep) + (kLogEnergyAdjustment[frame.mode] * 32 * kTake >> 20));

    constexpr int kOne = 16384;
    // In Q14, held at 1 once the glide is over. The first frame of an 8-frame glide gives 16 * 128
    // = 2048, or 1/8.
    const int progress = 16 * std::min<int>(1024, Mul(Sat16((framesSinceSid_ + 1) * 1024), glideRate_));
    Lsp lsp;
    for (int i = 0; i < kOrder; ++i)
        lsp[i] = Sat16(2 * ((progress * target_.lsp[i] >> 15) + ((kOne - progress) * origin_.lsp[i] >> 15)));
    const int32_t logEnergy = 2 * (progress * target_.logEnergy + (kOne - progress) * origin_.logEnergy);

    Lsf lsf = LspToNormalisedLsf(lsp);
    // Only the output gets the dithered envelope. The level, the LSF decoder and the caller get
    // the plain one.
    const Lpc ditheredFilter = LspToLpc(LsfToLsp(Dithered(lsf)));
    SpaceOut(lsf);
    envelope.SetLast(lsf);
    const Lpc filter = LspToLpc(LsfToLsp(lsf));

    const int16_t level = ExcitationLevel(filter, logEnergy);
    for (int i = 0; i < kSubframes; ++i) {
        constexpr int kPulses = 10;
        Subframe excitation{};
        for (int track = 0; track < kPulses; ++track) {
            // Each track has four places, ten apart, so pulses never collide: track 3 with a draw
            // of 2 lands on 23. Position is drawn before sign, and another order would change the
            // noise.
            const int position = track + kPulses * RandomBits(2);
            excitation[position] = Mul(level, RandomBits(1) != 0 ? kOneQ12 : -kOneQ12);
        }
        SynthesizeAndAdvance(ditheredFilter, excitation.data(), output + i * kSubframe, memory);
    }

    if (state_ == DtxState::Muting) {
        constexpr int16_t kFade = 256; // 3/4 dB
        StartGlide(framesSinceSid_ > 0 ? framesSinceSid_ : 8);
        origin_ = target_;
        target_.logEnergy = Sub(target_.logEnergy, kFade);
    }
    if (learn || frame.type == RX_SID_UPDATE) {
        framesSinceSid_ = 0;
        described_ = true;
    }
    return filter;
}

// The first SID frame of a pause is empty: the seven frames of speech before it were background already.
void ComfortNoise::LearnFromHangover(EAMRMode mode)
{
    // The newest entry replaces the oldest, so the average covers seven frames, with the last one
    // counted twice.
    const int oldest = (newest_ + 1) % kHistory;
    lsfHistory_[oldest] = lsfHistory_[newest_];
    logEnergyHistory_[oldest] = logEnergyHistory_[newest_];

    modeAdjustment_ = kLogEnergyAdjustment[mode];
    int logEnergy = 0;
    for (const int16_t entry : logEnergyHistory_)
        logEnergy += entry >> 3;
    // ExcitationLevel adds the adjustment back, so the two cancel at first.
    target_.logEnergy = Sat16(logEnergy - modeAdjustment_);

    Lsf mean;
    for (int i = 0; i < kOrder; ++i) {
        int sum = 0;
        for (const Lsf& entry : lsfHistory_)
            sum += entry[i];
        mean[i] = static_cast<int16_t>(sum >> 3);
        for (int age = 0; age < kHistory; ++age)
            deviations_[age][i] = CompressDeviation(Mul(Sub(lsfHistory_[age][i], mean[i]), kLsfDeviationScale[i]));
    }
    target_.lsp = LsfToLsp(mean);
}

void ComfortNoise::TakeSid(const Frame& frame, LsfDecoder& envelope)
{
    // Glides for as long as the last SID interval lasted, which must be read before StartGlide
    // clears the count.
    StartGlide(std::max<int>(framesSinceSid_, 2));
    envelope.DecodeSid(frame.parameters[0], &frame.parameters[1]);
    const int energyIndex = frame.parameters[4];
    // Steps of 512 are quarters in Q11: index 14 gives 2048, twice the amplitude of index 10.
    target_ = {LsfToLsp(envelope.Last()), energyIndex == 0 ? kMin16 : Sat16((energyIndex - 10) * 512)};
    if (!described_ || afterSpeech_)
        origin_ = target_;
}

void ComfortNoise::StartGlide(int frames)
{
    glideRate_ = Divide(1024, Sat16(frames * 1024)); // 32 frames at most
    framesSinceSid_ = 0;
}

// Moves the envelope about as the real background did, the less so the more it is shaped.
Lsf ComfortNoise::Dithered(Lsf lsf)
{
    // Full weight up to a mean gain of 0.6, then falling: a gain of 1 (4096) leaves about 0.88.
    // The mean is that of the frames before, as ExcitationLevel runs later.
    const int16_t weight = Sat16(8 * std::max(0, kOneQ12 - Mul(Sub(meanPredictionGain_, 2457), 9830)));
    const Lsf& deviation = deviations_[RandomBits(3)];
    for (int i = 0; i < kOrder; ++i)
        lsf[i] = Add(lsf[i], Mul(weight, deviation[i]));
    SpaceOut(lsf);
    return lsf;
}

// The amplitude that gives the wanted energy after the filter's own gain.
int16_t ComfortNoise::ExcitationLevel(const Lpc& filter, int32_t logEnergy)
{
    const int32_t logError = Log2(PredictionError(filter));
    // Half the negated logarithm turns an energy ratio into an amplitude gain in Q12: an error of
    // 0.25 gives 4096, which halves the level below.
    const auto predictionGain =
        static_cast<int16_t>(Sub(0, Sat16(Sat16((High(logError) - 15) * 4096) + (Fraction(logError) >> 3))) >> 1);
    meanPredictionGain_ = Add(Mul(meanPredictionGain_, kKeep), Mul(predictionGain, kTake));
    const int32_t logLevel = (logEnergy >> 10) + 4 * 65536 - 16 * predictionGain + 32 * modeAdjustment_;
    return Sat16(Pow2(High(logLevel), Fraction(logLevel)));
}

// A 31-bit shift register.
int ComfortNoise::RandomBits(int count)
{
    uint32_t bits = 0;
    for (; count > 0; --count) {
        bits = bits << 1 | (random_ & 1);
        // The new top bit is the exclusive or of bits 0 and 28. A register of 0 would stay 0 for
        // good.
        random_ = random_ >> 1 | ((random_ ^ random_ >> 28) & 1) << 30;
    }
    return static_cast<int>(bits);
}

} // namespace korvane::amr
