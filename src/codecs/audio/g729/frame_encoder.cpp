/*
 * Codes a frame by imitating the decoder. Encode adds the new samples to the analysis window,
 * derives a spectrum, and lets the voice decision and `dtx` choose between speech and noise. For
 * speech, each subframe is searched for the lag, then the pulses, then the gains, every step
 * working on what the earlier ones left over. Both paths update the excitation, the weighted
 * speech and the error memory, so that the next frame can follow either.
 */
#include "codecs/audio/g729/frame_encoder.h"

namespace korvane::g729 {
namespace {

constexpr int kOpenLoopSpan = 6;
constexpr int kFirstWholeLag = 85; // in the first subframe

int CountThirds(PitchLag lag, int lowest)
{
    // Codes start two thirds below `lowest`: `lowest` itself gives 2, a third more (sixths = 2)
    // gives 3, and `lowest` - 1 with sixths = 2 gives 0.
    return 3 * (lag.whole - lowest) + 2 + lag.sixths / 2;
}

int EncodeAbsoluteLag(PitchLag lag)
{
    // Above the limit there is no fraction to count, so codes go up by one per sample: 86 gives
    // 198 and 87 gives 199.
    return lag.whole <= kFirstWholeLag ? CountThirds(lag, kMinLag) : lag.whole + 112;
}

// samples - (vector x gain >> shift)
Subframe LessScaled(Subframe samples, const Subframe& vector, int16_t gain, int shift)
{
    for (int n = 0; n < kSubframe; ++n)
        samples[n] = Sub(samples[n], Sat16(vector[n] * gain >> shift));
    return samples;
}

} // namespace

CodedFrame FrameEncoder::Encode(const int16_t* samples, bool dtx)
{
    std::copy(speech_.begin() + kFrame, speech_.end(), speech_.begin());
    highPass_.Filter(HighPassFilter::kEncoderInput, samples, &speech_[kWindowLength - kFrame], kFrame);

    const Autocorrelation plain = Autocorrelate(speech_);
    Autocorrelation windowed = plain;
    ApplyLagWindow(windowed);
    const PredictorSolver::Solution solution = solver_.Solve(windowed);
    // If the conversion yields nothing, the spectrum of the last frame coded as speech stands in,
    // since EncodeSpeech alone updates lastLsp_.
    const Lsp lsp = LpcToLsp(solution.filter).value_or(lastLsp_);
    const bool voice = voiceDetector_.IsVoice(speech_, windowed, lsp, solution.secondReflection);
    noiseTracker_.Observe(plain, voice);

    CodedFrame frame;
    if (voice || !dtx) {
        frame.type = eG729Speech;
        EncodeSpeech(lsp, frame.speech);
    } else {
        EncodeNoise(frame);
    }
    // Not `voice`: when DTX is turned on in a pause, the decoder still needs a first SID frame.
    inSpeech_ = frame.type == eG729Speech;

    std::copy(weightedSpeech_.begin() + kFrame, weightedSpeech_.end(), weightedSpeech_.begin());
    excitation_.Advance();
    return frame;
}

Lpc FrameEncoder::WeighSpeech(int subframe, const Lpc& filter, int16_t* residual)
{
    constexpr int16_t kWeighting = 24576; // 0.75
    constexpr int16_t kLowPass = 22938;   // 0.7
    Residual(filter, &speech_[kWindowPast + subframe * kSubframe], residual);
    const Lpc weighting = ExpandBandwidth(filter, kWeighting);
    Lpc tilted = weighting;
    // Multiplies the filter by a first-order term and drops the coefficient beyond kOrder. With
    // 4096 and -3000 in front, tilted[1] becomes -3000 - 2867 = -5867. The tilt affects the
    // weighted speech for the pitch estimate, not the returned filter.
    for (int k = 1; k <= kOrder; ++k)
        tilted[k] = Sub(weighting[k], Mul(weighting[k - 1], kLowPass));
    SynthesizeAndAdvance(tilted, residual, &weightedSpeech_[kMaxLag + subframe * kSubframe], weightingMemory_);
    return weighting;
}

void FrameEncoder::EncodeSpeech(const Lsp& lsp, SpeechParameters& frame)
{
    noise_.Restart();
    lastLsp_ = lsp;
    const FrameFilters filters = InterpolateFilters(lastQuantisedLsp_, QuantiseSpeechLsp(lsp, lsfHistory_, frame.lsf));
    FrameFilters weighting;
    // Both subframes go first: EstimatePitch needs the whole frame's weighted speech, and
    // EncodeSubframe expects the LP residual in the excitation buffer.
    for (int i = 0; i < kSubframes; ++i)
        weighting[i] = WeighSpeech(i, filters[i], excitation_.Frame() + i * kSubframe);

    auto& [first, second] = frame.subframes;
    const int estimate = EstimatePitch(&weightedSpeech_[kMaxLag]);
    const int lowest = std::clamp(estimate - kOpenLoopSpan / 2, kMinLag, kMaxLag - kOpenLoopSpan);
    const PitchLag firstLag = EncodeSubframe(0, weighting[0], lowest, first);
    first.lag = EncodeAbsoluteLag(firstLag);
    frame.lagParity = LagParity(first.lag);

    const int lowestRelative = LowestRelativeLag(firstLag.whole);
    second.lag = CountThirds(EncodeSubframe(1, weighting[1], lowestRelative, second), lowestRelative);
}

PitchLag FrameEncoder::EncodeSubframe(int subframe, const Lpc& weighting, int lowestLag, SubframeParameters& parameters)
{
    int16_t* const excitation = excitation_.Frame() + subframe * kSubframe;
    Subframe response = {kOneQ12};
    Synthesize(weighting, response.data(), response.data(), {});
    Subframe target;
    // Starting from errorMemory_ makes the target include the ringing of earlier coding errors.
    // This must precede SearchPitch, which overwrites the residual with the adaptive vector.
    Synthesize(weighting, excitation, target.data(), errorMemory_);

    const PitchLag lag =
        subframe == 0 ? SearchPitch(excitation, target, response, lowestLag, lowestLag + kOpenLoopSpan, kFirstWholeLag)
                      : SearchPitch(excitation, target, response, lowestLag, lowestLag + kRelativeLagSpan, kMaxLag + 1);
    Subframe filteredAdaptive;
    Synthesize(weighting, excitation, filteredAdaptive.data(), {});
    GainSearch gainSearch(target, filteredAdaptive);
    constexpr int16_t kTamedGain = 15564; // 0.95
    const bool tame = tamer_.NeedsTaming(lag);
    const int16_t pitchGain = tame ? std::min(gainSearch.PitchGain(), kTamedGain) : gainSearch.PitchGain();

    // Sharpening the response makes the pulse search account for the sharpening that `code`
    // receives below. Both need the same lag and the previous subframe's sharpening_, so that is
    // replaced only after them.
    Sharpen(response, lag.whole, sharpening_);
    const Subframe filteredCode =
        SearchPulses(LessScaled(target, filteredAdaptive, pitchGain, 14), response, parameters);
    Subframe code = BuildPulses(parameters.positions, parameters.signs);
    Sharpen(code, lag.whole, sharpening_);

    const Gains gains = gainSearch.Quantise(code, filteredCode, tame, gainPredictor_, parameters);
    sharpening_ = gains.Sharpening();
    MixExcitation(excitation, gains.pitch, code, gains.code);
    tamer_.Update(gains.pitch, lag.whole);
    // Uses the quantised gains, because those are what the decoder applies. A pitch gain of 16384
    // subtracts its vector once in full, as does a code gain of 8192.
    const Subframe error =
        LessScaled(LessScaled(target, filteredAdaptive, gains.pitch, 14), filteredCode, gains.code, 13);
    std::copy(error.end() - kOrder, error.end(), errorMemory_.begin());
    return lag;
}

void FrameEncoder::EncodeNoise(CodedFrame& frame)
{
    // Without a new description the frame type, spectrum and gain stay as they were. inSpeech_
    // still describes the previous frame, as Encode updates it afterwards.
    if (const auto description = noiseTracker_.Describe(inSpeech_, solver_)) {
        frame.type = eG729SID;
        noiseLsp_ = QuantiseNoiseLsp(LpcToLsp(description->filter).value_or(lastQuantisedLsp_), lsfHistory_, frame.sid);
        frame.sid.energy = description->energyIndex;
        sidGain_ = kSidGains[frame.sid.energy];
    }
    // Noise excitation becomes history for later pitch prediction, so its gains count towards
    // taming too.
    for (const NoiseExcitation::PitchUse& pitch : noise_.Generate(sidGain_, inSpeech_, excitation_.Frame()))
        tamer_.Update(pitch.gain, pitch.lag);

    const FrameFilters filters = InterpolateFilters(lastQuantisedLsp_, noiseLsp_);
    // No search runs here, but weightedSpeech_ and errorMemory_ must still advance for the next
    // speech frame. The error is the LP residual minus the noise excitation, passed through the
    // weighting filter.
    for (int i = 0; i < kSubframes; ++i) {
        Subframe error;
        const Lpc weighting = WeighSpeech(i, filters[i], error.data());
        for (int n = 0; n < kSubframe; ++n)
            error[n] = Sub(error[n], excitation_.Frame()[i * kSubframe + n]);
        SynthesizeAndAdvance(weighting, error.data(), error.data(), errorMemory_);
    }
    sharpening_ = kMinSharpening;
}

} // namespace korvane::g729
