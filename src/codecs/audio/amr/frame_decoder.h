// From an AMR frame to its 160 samples: speech, concealment or comfort noise, then the post-filter. Every frame
// decodes. A newly constructed object is the reset state.
#pragma once

#include "codecs/audio/amr/comfort_noise.h"
#include "codecs/audio/amr/enhancement.h"
#include "codecs/audio/speech/post_filter.h"

namespace korvane::amr {

class FrameDecoder {
public:
    void Decode(Frame frame, int16_t* output);

private:
    // What starts afresh after each pause.
    struct TalkSpurt {
        Conditions now;
        ExcitationBuffer<kSubframe> excitation;
        int lag = 40;
        int16_t sharpening = 0;
        int16_t seed = 21845;
        LsfDecoder envelope;
        GainConcealer pitchConcealer{1640, 16384, 16384};
        GainConcealer codeConcealer{1, 1, kMax16};
        CodeGainSmoother smoother;
        PulseDisperser disperser;
        BackgroundDetector background;
    };

    FrameFilters DecodeNoise(const Frame& frame);
    FrameFilters DecodeSpeech(Frame& frame, DtxState before);
    void AssessFrame(const Frame& frame, DtxState before);
    void InventParameters(Frame& frame);
    FrameFilters DecodeFilters(const Frame& frame);
    PitchLag ChooseLag(int subframe, int index) const;
    int16_t ChoosePitchGain(int subframe, const SubframeParameters& parameters);
    int16_t ChooseCodeGain(int subframe, const SubframeParameters& parameters, const Subframe& code);
    void DecodeSubframe(int subframe, const SubframeParameters& parameters, const Lpc& filter, const Lsf& lsf);
    void SynthesizeSubframe(int subframe, const Lpc& filter, const Subframe& emphasised, Subframe plain);
    void PostFilter(EAMRMode mode, const FrameFilters& filters, int16_t* output);
    int16_t* Synthesis() { return synthesis_.data() + kOrder; }

    TalkSpurt spurt_;
    ComfortNoise noise_;
    Lsp lastLsp_ = kInitialLsp;
    Lsf averageLsf_ = MeanLsf();
    CodeGainDecoder codeGain_;
    ExcitationLeveller leveller_;
    std::array<int16_t, kOrder + kFrame> synthesis_{}; // the end of the last frame, then this one
    FormantFilter formants_;
    HighPassFilter highPass_;
};

} // namespace korvane::amr
