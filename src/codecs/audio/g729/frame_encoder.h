// From 80 samples to the parameters of a G.729 frame. The encoder runs the decoder's excitation alongside, through
// speech and comfort noise alike, so that both ends' memories stay equal.
#pragma once

#include "codecs/audio/g729/excitation_search.h"
#include "codecs/audio/g729/noise_tracker.h"
#include "codecs/audio/g729/voice_detector.h"
#include "codecs/audio/speech/post_filter.h"

namespace korvane::g729 {

class FrameEncoder {
public:
    CodedFrame Encode(const int16_t* samples, bool dtx);

private:
    void EncodeSpeech(const Lsp& lsp, SpeechParameters& frame);
    PitchLag EncodeSubframe(int subframe, const Lpc& weighting, int lowestLag, SubframeParameters& parameters);
    void EncodeNoise(CodedFrame& frame);
    // Returns the weighting filter, and leaves the subframe's LP residual in `residual`.
    Lpc WeighSpeech(int subframe, const Lpc& filter, int16_t* residual);

    HighPassFilter highPass_;
    AnalysisWindow speech_{};
    PredictorSolver solver_;
    Lsp lastLsp_ = kInitialLsp;
    Lsp lastQuantisedLsp_ = kInitialLsp;
    LsfHistory lsfHistory_;

    std::array<int16_t, kMaxLag + kFrame> weightedSpeech_{};
    FilterMemory weightingMemory_{};
    FilterMemory errorMemory_{}; // the weighted difference between the input and what the decoder will make
    ExcitationBuffer<kFrame> excitation_;
    int16_t sharpening_ = kMinSharpening;
    GainPredictor gainPredictor_;
    PitchTamer tamer_;

    VoiceDetector voiceDetector_;
    bool inSpeech_ = true;
    NoiseTracker noiseTracker_;
    NoiseExcitation noise_;
    Lsp noiseLsp_ = kInitialNoiseLsp;
    int16_t sidGain_ = 0;
};

} // namespace korvane::g729
