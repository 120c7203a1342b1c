/*
 * Rebuilds a frame's sound from its parameters, or fills a pause with noise. Both paths write into
 * the synthesis buffer and return the four filters used, from which the post-filter shapes the
 * final output. Speech goes subframe by subframe, each drawing on the excitation, lag and gains of
 * the one before, so the order is fixed. What belongs to one stretch of speech lives in spurt_ and
 * is wiped by each noise frame; the energy prediction, average spectrum, last LSPs and filter
 * memories live on through pauses.
 */
#include "codecs/audio/amr/frame_decoder.h"

#include <utility>

#include "codecs/audio/amr/frame_tables.h"
#include "codecs/audio/speech/tables.h"

namespace korvane::amr {
namespace {

// What the two gain controls compare.
int32_t SubframeEnergy(const int16_t* samples)
{
    const int32_t energy = Energy(samples, kSubframe);
    // kMax32 means that the sum saturated. It is then taken again from samples scaled down by 2
    // bits, which divides it by 16 just as the shift does, so both results compare directly.
    return energy == kMax32 ? Energy(samples, kSubframe, 2) : energy >> 4;
}

// MR122's pulses are Q12 rather than Q13.
void Mix(EAMRMode mode, int16_t* excitation, const Subframe& code, Gains gains)
{
    if (mode == MR122)
        MixExcitation(excitation, static_cast<int16_t>(gains.pitch >> 1), code, gains.code, 13);
    else
        MixExcitation(excitation, gains.pitch, code, gains.code);
}

// Strongly voiced speech gets more of its adaptive vector than was coded, at the same energy.
Subframe EmphasisePitch(const Subframe& excitation, const Subframe& adaptive, EAMRMode mode, int16_t pitchGain,
                        int previousLag)
{
    constexpr int kLongLag = 45;
    int16_t strength = mode == MR122 ? pitchGain : std::min(pitchGain, kMaxSharpening);
    // A quarter of the gain, doubled below, is at most 16382, so these subframes come back
    // unchanged.
    if (mode == MR102 && previousLag > kLongLag)
        strength >>= 2;
    strength = Add(strength, strength);
    // After the doubling, this leaves alone whatever has a pitch gain of a half (8192) or less.
    if (strength <= 16384)
        return excitation;

    const int shift = mode == MR122 ? 16 : 15;
    Subframe emphasised;
    for (int n = 0; n < kSubframe; ++n)
        emphasised[n] =
            Sat16(excitation[n] + (((adaptive[n] * strength >> 15) * pitchGain + (1 << (shift - 1))) >> shift));
    // An all-zero vector has no energy to match and stays as it is.
    if (const int32_t energy = SubframeEnergy(emphasised.data()); energy != 0) {
        const int16_t gain = MatchingGain(energy, SubframeEnergy(excitation.data()));
        for (int16_t& sample : emphasised)
            sample = Sat16(sample * gain >> 12);
    }
    return emphasised;
}

// Halves what exceeds 0.75, up to 0.9, lest concealed noise start to ring.
int16_t RestrainPitchGain(int16_t gain)
{
    constexpr int kKnee = 12288;
    constexpr int kCeiling = 14745;
    // A gain of 14000 becomes 12288 + 856 = 13144; the ceiling takes over from 17202 upwards.
    return gain > kKnee ? Sat16(std::min(kKnee + ((gain - kKnee) >> 1), kCeiling)) : gain;
}

Lpc Weighted(Lpc filter, const int16_t* powers)
{
    // Starts at 1, as the leading coefficient has the power 0 and keeps its value.
    for (int k = 1; k <= kOrder; ++k)
        filter[k] = MulRounded(filter[k], powers[k - 1]);
    return filter;
}

FilterMemory MemoryBefore(const int16_t* samples)
{
    FilterMemory memory;
    std::copy_n(samples - kOrder, kOrder, memory.begin());
    return memory;
}

} // namespace

void FrameDecoder::Decode(Frame frame, int16_t* output)
{
    // Read before Classify changes it: AssessFrame needs to know what the previous frame was.
    const DtxState before = noise_.State();
    noise_.Classify(frame.type);
    const FrameFilters filters = noise_.State() == DtxState::Speech ? DecodeSpeech(frame, before) : DecodeNoise(frame);

    constexpr int32_t kAveraging = 5243; // 0.16
    // Moves the average 16% of the way to the new spectrum: 1000 goes to 1016 when 1100 arrives.
    // It is updated after decoding, so the smoother compares a frame with those before it.
    for (int i = 0; i < kOrder; ++i)
        averageLsf_[i] =
            RoundHigh(averageLsf_[i] * 65536 + 2 * kAveraging * (spurt_.envelope.Last()[i] - averageLsf_[i]));

    PostFilter(frame.mode, filters, output);
    highPass_.Filter(HighPassFilter::kDecoderOutput, output, output, kFrame);
    for (int n = 0; n < kFrame; ++n)
        output[n] &= ~7; // the codec is a 13-bit one
    // The last samples move to the front, where MemoryBefore finds them for the first subframe of
    // the next frame.
    std::copy(synthesis_.end() - kOrder, synthesis_.end(), synthesis_.begin());
}

FrameFilters FrameDecoder::DecodeNoise(const Frame& frame)
{
    // Clears the lag, excitation, gains and conditions, so speech after a pause starts afresh.
    // Distrust has to follow, or the reset would undo it.
    spurt_ = {};
    spurt_.smoother.Distrust();
    FilterMemory memory = MemoryBefore(Synthesis());
    FrameFilters filters;
    filters.fill(noise_.Generate(frame, spurt_.envelope, memory, Synthesis()));
    if (IsSid(frame.type))
        codeGain_.StartFromNoise(noise_.LogEnergy());
    // Generate has just filled the envelope. Keeping its LSPs lets the first speech frame
    // interpolate from the noise's spectrum.
    lastLsp_ = LsfToLsp(spurt_.envelope.Last());
    return filters;
}

FrameFilters FrameDecoder::DecodeSpeech(Frame& frame, DtxState before)
{
    // Comes first, since all the steps below read spurt_.now. Invented parameters must likewise be
    // in place before the frame is split, because the subframes point into it.
    AssessFrame(frame, before);
    if (frame.type == RX_NO_DATA || frame.type == RX_ONSET)
        InventParameters(frame);

    // Saved now, because DecodeFilters replaces the envelope.
    const Lsf previousLsf = spurt_.envelope.Last();
    const FrameFilters filters = DecodeFilters(frame);
    const auto subframes = SplitIntoSubframes(frame);
    for (int i = 0; i < kSubframes; ++i)
        DecodeSubframe(i, subframes[i], filters[i], Interpolate(previousLsf, spurt_.envelope.Last(), i));

    const int32_t energy = Energy(Synthesis(), kFrame);
    // Changes inBackgroundNoise and unvoicedFrames only when the last subframe is done, so the
    // whole frame is decoded under the same conditions.
    spurt_.background.Update(energy, spurt_.now);
    noise_.NoteSpeech(spurt_.envelope.Last(), energy);
    return filters;
}

void FrameDecoder::AssessFrame(const Frame& frame, DtxState before)
{
    constexpr int kLongest = Conditions::kLongestBadRun;
    Conditions& now = spurt_.now;
    now.mode = frame.mode;
    now.wasDegraded = std::exchange(now.degraded, frame.type == RX_SPEECH_DEGRADED);
    // Whatever is neither good nor degraded counts as bad, including frames with no data.
    now.wasBad = std::exchange(now.bad, frame.type != RX_SPEECH_GOOD && !now.degraded);
    if (now.bad)
        now.badRun = std::min(now.badRun + 1, kLongest);
    else
        now.badRun = now.badRun == kLongest ? kLongest - 1 : 0;

    // What looks like speech after a pause may be a damaged SID frame: be ready to fade fast.
    if (before != DtxState::Speech) {
        // Overrides the count made above, so a bad frame right after this one is attenuated as the
        // sixth in a row.
        now.badRun = kLongest - 1;
        now.wasBad = before == DtxState::Muting;
    }
}

// Concealment still needs pulses. The low bits of the analysis window are random enough.
void FrameDecoder::InventParameters(Frame& frame)
{
    // Starts at one of 128 places. The mask fits each value to its field: a width of 3 keeps 0 to
    // 7. Such a frame counts as bad, so its LSF and gain indices are not used.
    const int16_t* source = &kAnalysisWindow[NextRandom(spurt_.seed) & 127];
    std::ranges::transform(kParameterWidths[frame.mode], frame.parameters.begin(),
                           [&](uint8_t width) { return static_cast<int16_t>(*source++ & ((1 << width) - 1)); });
}

FrameFilters FrameDecoder::DecodeFilters(const Frame& frame)
{
    // A null pointer tells the envelope decoder that there are no usable indices and that it must
    // conceal.
    const int16_t* const indices = spurt_.now.bad ? nullptr : frame.parameters.data();
    // Copied before lastLsp_ is overwritten, as the early subframes lie between the two frames.
    const Lsp previous = lastLsp_;
    if (frame.mode == MR122) {
        // MR122 describes two spectra per frame. They serve the second and fourth subframes, and
        // the first and third take the midpoints.
        const Lsp middle = LsfToLsp(spurt_.envelope.DecodeFiveSplit(indices));
        lastLsp_ = LsfToLsp(spurt_.envelope.Last());
        return {LspToLpc(Midpoint(previous, middle)), LspToLpc(middle), LspToLpc(Midpoint(middle, lastLsp_)),
                LspToLpc(lastLsp_)};
    }
    spurt_.envelope.DecodeThreeSplit(frame.mode, indices);
    lastLsp_ = LsfToLsp(spurt_.envelope.Last());
    FrameFilters filters;
    for (int i = 0; i < kSubframes; ++i)
        filters[i] = LspToLpc(Interpolate(previous, lastLsp_, i));
    return filters;
}

PitchLag FrameDecoder::ChooseLag(int subframe, int index) const
{
    const Conditions& now = spurt_.now;
    const std::optional<PitchLag> sent = DecodeLag(now.mode, subframe, index, spurt_.lag);
    if (sent && !now.bad)
        return *sent;
    // In noise any lag is better than a steady one, which would buzz.
    if (sent && now.LowRateInNoise() && now.unvoicedFrames > 4)
        return {sent->whole, 0};
    // Also reached in a good frame whose index is reserved. Outside MR122 the lag creeps up: after
    // 60, a lost frame uses 61, 62, 63 and 64, stopping at kMaxLag.
    return {now.mode != MR122 && spurt_.lag < kMaxLag ? spurt_.lag + 1 : spurt_.lag, 0};
}

int16_t FrameDecoder::ChoosePitchGain(int subframe, const SubframeParameters& parameters)
{
    const Conditions& now = spurt_.now;
    const int16_t gain = now.bad ? spurt_.pitchConcealer.Substitute(kPitchAttenuation[now.badRun])
                                 : DecodePitchGain(now.mode, subframe, parameters);
    // Substitutes go through Accept as well, which makes the fade build up over a loss.
    return spurt_.pitchConcealer.Accept(gain, now);
}

int16_t FrameDecoder::ChooseCodeGain(int subframe, const SubframeParameters& parameters, const Subframe& code)
{
    const Conditions& now = spurt_.now;
    // Either RepeatAverage or Decode runs, so the energy history advances by exactly one entry per
    // subframe.
    if (now.bad)
        codeGain_.RepeatAverage();
    const int16_t gain = now.bad ? spurt_.codeConcealer.Substitute(kCodeAttenuation[now.badRun])
                                 : codeGain_.Decode(now.mode, subframe, parameters, code);
    return spurt_.codeConcealer.Accept(gain, now);
}

void FrameDecoder::DecodeSubframe(int subframe, const SubframeParameters& parameters, const Lpc& filter, const Lsf& lsf)
{
    const Conditions& now = spurt_.now;
    const PitchLag lag = ChooseLag(subframe, parameters.lag);
    int16_t* const history = spurt_.excitation.Frame();
    RepeatExcitation(history, lag);
    Subframe adaptive;
    // Copied because Mix overwrites the history, while the adaptive vector is needed again for
    // what is heard.
    std::copy_n(history, kSubframe, adaptive.begin());

    const int16_t pitchGain = ChoosePitchGain(subframe, parameters);
    Subframe code = DecodePulses(now.mode, subframe, parameters.pulses);
    // Must precede ChooseCodeGain, which measures the energy of the sharpened pulses. MR122
    // sharpens with this subframe's gain, the other modes with an earlier one.
    Sharpen(code, lag.whole, now.mode == MR122 ? pitchGain : spurt_.sharpening);
    Gains gains = {pitchGain, ChooseCodeGain(subframe, parameters, code)};
    // In MR475 the gain of subframe 1 sharpens both 2 and 3; an even subframe's gain is not kept.
    if (now.mode != MR475 || subframe % 2 == 1)
        spurt_.sharpening = std::min(pitchGain, kMaxSharpening);
    if (!now.bad)
        spurt_.background.NotePitchGain(pitchGain);
    // Only the mixing sees the restrained gain. The concealer and the sharpening have already
    // taken the full one.
    if (now.LowRateInNoise() && now.RecentlyBad())
        gains.pitch = RestrainPitchGain(pitchGain);

    // The history must follow the encoder's; only what is heard is enhanced.
    Mix(now.mode, history, code, gains);
    gains.code = spurt_.smoother.Smooth(gains.code, lsf, averageLsf_, now);
    spurt_.disperser.Disperse(code, gains, now);
    Subframe heard = adaptive;
    Mix(now.mode, heard.data(), code, gains);
    leveller_.Level(heard, now);

    // spurt_.lag is still the previous subframe's here, and is replaced only below.
    SynthesizeSubframe(subframe, filter, EmphasisePitch(heard, adaptive, now.mode, pitchGain, spurt_.lag), heard);
    spurt_.excitation.Advance();
    spurt_.lag = lag.whole;
}

void FrameDecoder::SynthesizeSubframe(int subframe, const Lpc& filter, const Subframe& emphasised, Subframe plain)
{
    int16_t* const output = Synthesis() + subframe * kSubframe;
    const FilterMemory memory = MemoryBefore(output);
    // On overflow the subframe is made again from the same memory, with a quarter of the
    // excitation and no emphasis. The excitation history is scaled down too, so the following
    // subframes do not build on the loud one.
    if (!Synthesize(filter, emphasised.data(), output, memory))
        return;
    spurt_.excitation.ScaleDown();
    for (int16_t& sample : plain)
        sample >>= 2;
    Synthesize(filter, plain.data(), output, memory);
}

void FrameDecoder::PostFilter(EAMRMode mode, const FrameFilters& filters, int16_t* output)
{
    const bool gentle = mode >= MR102;
    for (int i = 0; i < kSubframes; ++i, output += kSubframe) {
        const int16_t* const input = Synthesis() + i * kSubframe;
        const Lpc numerator = Weighted(filters[i], gentle ? kPowersOf070 : kPowersOf055);
        Subframe residual;
        Residual(numerator, input, residual.data());
        formants_.Shape(numerator, Weighted(filters[i], gentle ? kPowersOf075 : kPowersOf070), residual, output);
        // Brings the shaped subframe back towards the energy it had before filtering. The
        // synthesis buffer itself stays unfiltered, as later subframes are predicted from it.
        formants_.ControlGain(output, SubframeEnergy(output), SubframeEnergy(input));
    }
}

} // namespace korvane::amr
