// The voice activity detector of G.729 Annex B. It compares four features of each frame with running means of the
// background. Energies are log10 in Q11, so 2048 is 10 dB.
#pragma once

#include "codecs/audio/g729/lp_analysis.h"

namespace korvane::g729 {

class VoiceDetector {
public:
    // Must see every frame. `r` has been through the lag window.
    bool IsVoice(const AnalysisWindow& speech, const Autocorrelation& r, const Lsp& lsp, int16_t secondReflection);

private:
    struct Features {
        int16_t energy = 0;
        int16_t lowEnergy = 0;
        int16_t crossings = 0;
        Lsf lsf{};
    };

    void TrackMinimum(int16_t energy);
    void LearnStartUp(const Features& frame, bool voice);
    bool Classify(const Features& frame, int16_t distortion) const;
    bool Smooth(bool voice, int16_t energy, int16_t secondReflection);
    void UpdateBackground(const Features& frame);

    int frame_ = 0;
    Features background_;
    int backgroundUpdates_ = 0;
    int silentStartUpFrames_ = 0;

    std::array<int16_t, 16> blockMinima_{}; // of eight frames each, newest first
    int16_t blockMinimum_ = kMax16;
    int16_t minimum_ = kMax16;

    std::array<bool, 2> wasVoice_ = {true, true}; // newest first
    int16_t lastEnergy_ = 0;
    int silentFrames_ = 0;
    int extensions_ = 0;
    bool mayExtend_ = true;
};

} // namespace korvane::g729
