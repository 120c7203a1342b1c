/*
 * Turns the parameters of a frame into samples. Decode chooses speech, concealment or noise. The
 * chosen path writes the frame's excitation, runs it through the LP synthesis filter by subframe,
 * and leaves behind the filters and lags that EndFrame gives to the post-filter. Spectrum, lags,
 * gains and signal histories carry over between frames, so frames must come in order, with lost
 * ones passed in as erased types.
 */
#include "codecs/audio/g729/frame_decoder.h"

namespace korvane::g729 {

void PostFilter::Filter(const Lpc& filter, int lag, const int16_t* synthesis, int16_t* output)
{
    const Lpc numerator = ExpandBandwidth(filter, 18022);   // 0.55
    const Lpc denominator = ExpandBandwidth(filter, 22938); // 0.7
    Subframe residual;
    Residual(numerator, synthesis, residual.data());

    // Drops the oldest subframe, which leaves kMaxLag samples of history before the new one. This
    // runs for a lag of 0 too, or a later pitch search would look back at stale samples.
    std::copy(residual_.begin() + kSubframe, residual_.end(), residual_.begin());
    std::copy(scaledResidual_.begin() + kSubframe, scaledResidual_.end(), scaledResidual_.begin());
    for (int n = 0; n < kSubframe; ++n) {
        residual_[kMaxLag + n] = residual[n];
        scaledResidual_[kMaxLag + n] = static_cast<int16_t>(residual[n] >> 2);
    }
    if (lag != 0)
        StrengthenPitch(lag, residual);

    formants_.Shape(numerator, denominator, residual, output);
    formants_.ControlGain(output, Energy(output, kSubframe, 2), Energy(synthesis, kSubframe, 2));
}

void PostFilter::StrengthenPitch(int lag, Subframe& residual) const
{
    constexpr int kSearchSpan = 6;
    const int16_t* const scaled = scaledResidual_.data() + kMaxLag;
    // Tries seven lags, three either side of the given one. Near the top the window slides down
    // instead: a lag of kMaxLag is searched from kMaxLag - 6 to kMaxLag, as far as the history
    // reaches.
    const int lowest = std::min(lag - kSearchSpan / 2, kMaxLag - kSearchSpan);
    int32_t best = kMin32;
    int bestLag = lowest;
    for (int candidate = lowest; candidate <= lowest + kSearchSpan; ++candidate) {
        const int32_t correlation = Dot(scaled, scaled - candidate, kSubframe);
        if (correlation > best) {
            best = correlation;
            bestLag = candidate;
        }
    }

    // A negative correlation counts as none, and the | 1 keeps silence from giving zero energies.
    // One common shift preserves the ratios between the three values when they are cut to 16 bits.
    best = std::max(best, 0);
    const int32_t pastEnergy = Energy(scaled - bestLag, kSubframe) | 1;
    const int32_t presentEnergy = Energy(scaled, kSubframe) | 1;
    const int shift = Headroom32(std::max({best, pastEnergy, presentEnergy}));
    const int16_t correlation = RoundHigh(best << shift);
    const int16_t past = RoundHigh(pastEnergy << shift);
    if (2 * correlation * correlation < past * RoundHigh(presentEnergy << shift))
        return; // less than 3 dB to be gained

    int16_t pastShare = 10923; // a third, for a pitch gain above 1
    int16_t presentShare = 21845;
    // With a gain g = correlation / past, the past gets a share of g / (g + 2). If both are 16384,
    // that is 4096 / 12288, the same third as above. `total` is 0 when `past` rounds to almost
    // nothing, and then no past is mixed in.
    if (correlation <= past) {
        const auto total = static_cast<int16_t>((correlation >> 2) + (past >> 1));
        pastShare = total > 0 ? Divide(static_cast<int16_t>(correlation >> 2), total) : int16_t{0};
        presentShare = Sub(kMax16, pastShare);
    }
    const int16_t* const delayed = residual_.data() + kMaxLag - bestLag;
    for (int n = 0; n < kSubframe; ++n)
        residual[n] = Sat16((presentShare * residual[n] >> 15) + (pastShare * delayed[n] >> 15));
}

void FrameDecoder::Decode(const CodedFrame& frame, int16_t* output)
{
    // A lost frame continues whatever came last, speech or noise.
    const bool lost = frame.type == eG729Erased || frame.type == eG729ErasedSpeech || frame.type == eG729ErasedSID;
    if (frame.type == eG729Speech)
        BuildSpeech(frame.speech);
    else if (lost && inSpeech_)
        BuildConcealedSpeech();
    else
        BuildNoise(frame.type == eG729SID ? &frame.sid : nullptr);
    // Must run before EndFrame, which advances the excitation measured here. The invented
    // excitation of a lost frame does not replace the last real level.
    if (!lost)
        RememberEnergy();
    EndFrame(output);
}

void FrameDecoder::BuildSpeech(const SpeechParameters& frame)
{
    lastPredictor_ = frame.lsf.predictor;
    lastLsf_ = lsfHistory_.Compose(SpeechCodevector(frame.lsf), kSpeechPredictors[lastPredictor_]);
    Stabilise(lastLsf_);
    BeginSpeechFrame();

    for (int i = 0; i < kSubframes; ++i) {
        const SubframeParameters& subframe = frame.subframes[i];
        PitchLag lag;
        // The parity covers the first lag alone. On a mismatch the other parameters are still
        // used, and the second lag is decoded relative to the substitute, which BeginSubframe
        // stores in lags_[0].
        if (i == 0 && frame.lagParity != LagParity(subframe.lag)) {
            lag = RepeatLastLag();
        } else {
            lag =
                i == 0 ? DecodeAbsoluteLag(subframe.lag) : DecodeRelativeLag(subframe.lag, LowestRelativeLag(lags_[0]));
            lastLag_ = lag.whole;
        }
        const Subframe code = BeginSubframe(i, lag, subframe.positions, subframe.signs);
        gains_ = gainPredictor_.Apply(gainPredictor_.Predict(code), kFirstGainRow[subframe.firstGain],
                                      kSecondGainRow[subframe.secondGain]);
        EndSubframe(i, code);
    }
}

void FrameDecoder::BuildConcealedSpeech()
{
    constexpr int16_t kPitchFade = 29491; // 0.9
    constexpr int16_t kCodeFade = 32111;  // 0.98
    lsfHistory_.Push(lsfHistory_.TargetFor(lastLsf_, kSpeechPredictors[lastPredictor_]));
    BeginSpeechFrame();

    for (int i = 0; i < kSubframes; ++i) {
        const int positions = NextRandom(erasureSeed_) & 0x1FFF;
        const int signs = NextRandom(erasureSeed_) & 0xF;
        const Subframe code = BeginSubframe(i, RepeatLastLag(), positions, signs);
        // The fades compound by subframe: one lost frame brings the pitch gain to about 0.81 of
        // its value and the code gain to 0.96, five frames to about 0.35 and 0.82.
        gains_ = {Mul(gains_.pitch, kPitchFade), Mul(gains_.code, kCodeFade)};
        gainPredictor_.Fade();
        EndSubframe(i, code);
    }
}

void FrameDecoder::BuildNoise(const SidParameters* sid)
{
    if (sid != nullptr) {
        sidGain_ = kSidGains[sid->energy];
        Lsf lsf = lsfHistory_.Compose(SidCodevector(*sid), kNoisePredictors[sid->predictor]);
        Stabilise(lsf);
        noiseLsp_ = LsfToLsp(lsf);
    } else if (inSpeech_) {
        sidGain_ = kSidGains[QuantiseExcitationEnergy(lastEnergy_).index];
    }
    // inSpeech_ must still hold the previous frame's state here and in the test above, so it is
    // cleared last.
    noise_.Generate(sidGain_, inSpeech_, excitation_.Frame());
    filters_ = InterpolateFilters(lastLsp_, noiseLsp_);
    for (int i = 0; i < kSubframes; ++i)
        SynthesizeSubframe(i);
    lags_ = {};
    sharpening_ = kMinSharpening;
    inSpeech_ = false;
}

void FrameDecoder::BeginSpeechFrame()
{
    inSpeech_ = true;
    noise_.Restart();
    filters_ = InterpolateFilters(lastLsp_, LsfToLsp(lastLsf_));
}

// The lag creeps upwards, so that a long erasure does not ring.
PitchLag FrameDecoder::RepeatLastLag()
{
    // The step comes after the copy: from 60, successive calls return 60, 61, 62 and so on up to
    // kMaxLag.
    const PitchLag lag = {lastLag_, 0};
    lastLag_ = std::min(lastLag_ + 1, kMaxLag);
    return lag;
}

// Puts the adaptive vector in place and returns the fixed one.
Subframe FrameDecoder::BeginSubframe(int subframe, PitchLag lag, int positions, int signs)
{
    lags_[subframe] = lag.whole;
    RepeatExcitation(excitation_.Frame() + subframe * kSubframe, lag);
    Subframe code = BuildPulses(positions, signs);
    Sharpen(code, lag.whole, sharpening_);
    return code;
}

// The caller must set gains_ between BeginSubframe and this call. The new sharpening takes effect
// from the next subframe.
void FrameDecoder::EndSubframe(int subframe, const Subframe& code)
{
    sharpening_ = gains_.Sharpening();
    MixExcitation(excitation_.Frame() + subframe * kSubframe, gains_.pitch, code, gains_.code);
    SynthesizeSubframe(subframe);
}

void FrameDecoder::SynthesizeSubframe(int subframe)
{
    const int16_t* const input = excitation_.Frame() + subframe * kSubframe;
    int16_t* const output = synthesis_.data() + kOrder + subframe * kSubframe;
    FilterMemory memory;
    std::copy_n(output - kOrder, kOrder, memory.begin());
    // The second pass starts from the same memory and overwrites the first output. `input` points
    // into excitation_, so it sees the scaled samples, and later subframes build on the scaled
    // excitation as well.
    if (Synthesize(filters_[subframe], input, output, memory)) {
        excitation_.ScaleDown();
        Synthesize(filters_[subframe], input, output, memory);
    }
}

void FrameDecoder::RememberEnergy()
{
    const int32_t energy = Energy(excitation_.Frame(), kFrame);
    const int shift = Headroom32(energy);
    // The second value counts the left shifts held in the first. An energy of 1000000 has a shift
    // of 11, giving 31250 and -5, and 31250 * 2^5 is 1000000 again.
    lastEnergy_ = {RoundHigh(energy << shift), shift - 16};
}

void FrameDecoder::EndFrame(int16_t* output)
{
    excitation_.Advance();
    const int16_t* const synthesis = synthesis_.data() + kOrder;
    if (usePostFilter_) {
        for (int i = 0; i < kSubframes; ++i)
            postFilter_.Filter(filters_[i], lags_[i], synthesis + i * kSubframe, output + i * kSubframe);
    }
    highPass_.Filter(HighPassFilter::kDecoderOutput, usePostFilter_ ? output : synthesis, output, kFrame);
    // Has to wait until the post-filter is done, because its first subframe still reads the
    // previous frame's last kOrder samples at the front.
    std::copy(synthesis_.end() - kOrder, synthesis_.end(), synthesis_.begin());
}

} // namespace korvane::g729
