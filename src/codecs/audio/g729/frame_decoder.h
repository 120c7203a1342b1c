// From the parameters of a G.729 frame to its 80 samples: speech, comfort noise and the concealment of lost frames.
// Every combination of parameters decodes.
#pragma once

#include "codecs/audio/g729/excitation.h"
#include "codecs/audio/g729/lsf.h"
#include "codecs/audio/speech/post_filter.h"

namespace korvane::g729 {

// The post-filter of Annex A.
class PostFilter {
public:
    // `synthesis` has kOrder samples of history in front. `lag` is 0 where there is no pitch to strengthen.
    void Filter(const Lpc& filter, int lag, const int16_t* synthesis, int16_t* output);

private:
    void StrengthenPitch(int lag, Subframe& residual) const;

    std::array<int16_t, kMaxLag + kSubframe> residual_{};
    std::array<int16_t, kMaxLag + kSubframe> scaledResidual_{}; // a quarter of it, for the correlations
    FormantFilter formants_;
};

class FrameDecoder {
public:
    explicit FrameDecoder(bool postFilter) : usePostFilter_(postFilter) {}

    void Decode(const CodedFrame& frame, int16_t* output);

private:
    void BuildSpeech(const SpeechParameters& frame);
    void BuildConcealedSpeech();
    // `sid` is null for a frame that was not transmitted.
    void BuildNoise(const SidParameters* sid);
    void BeginSpeechFrame();
    PitchLag RepeatLastLag();
    Subframe BeginSubframe(int subframe, PitchLag lag, int positions, int signs);
    void EndSubframe(int subframe, const Subframe& code);
    void SynthesizeSubframe(int subframe);
    void RememberEnergy();
    void EndFrame(int16_t* output);

    bool usePostFilter_;
    bool inSpeech_ = true;

    LsfHistory lsfHistory_;
    Lsf lastLsf_ = std::to_array(kResetLsf);
    int lastPredictor_ = 0;
    Lsp lastLsp_ = kInitialLsp;
    FrameFilters filters_{};

    ExcitationBuffer<kFrame> excitation_;
    std::array<int, kSubframes> lags_{};
    int lastLag_ = 60;
    GainPredictor gainPredictor_;
    Gains gains_;
    int16_t sharpening_ = kMinSharpening;
    int16_t erasureSeed_ = 21845;

    NoiseExcitation noise_;
    Lsp noiseLsp_ = kInitialNoiseLsp;
    int16_t sidGain_ = kSidGains[0];
    Scaled lastEnergy_; // stands in for a first SID frame that got lost

    std::array<int16_t, kOrder + kFrame> synthesis_{};
    PostFilter postFilter_;
    HighPassFilter highPass_;
};

} // namespace korvane::g729
