// The G.729 encoder's searches for the excitation of a subframe, in their reduced forms of Annex A: pitch, pulses and
// gains. Signals here are perceptually weighted; `response` is the impulse response of the weighted synthesis filter.
#pragma once

#include "codecs/audio/g729/excitation.h"

namespace korvane::g729 {

// A rough pitch lag for a whole frame, which has kMaxLag samples of history in front.
int EstimatePitch(const int16_t* weightedSpeech);

// The best lag from `lowest` to `highest`, with a fraction if it is below `firstWholeLag`. Its adaptive vector is left
// in `excitation`, a subframe of an ExcitationBuffer that holds the LP residual on entry.
PitchLag SearchPitch(int16_t* excitation, const Subframe& target, const Subframe& response, int lowest, int highest,
                     int firstWholeLag);

// Fills in positions and signs, and returns the pulses filtered through `response`.
Subframe SearchPulses(const Subframe& target, const Subframe& response, SubframeParameters& parameters);

// Fits the two gains to a target: first the pitch gain alone, then both through the codebooks.
class GainSearch {
public:
    GainSearch(const Subframe& target, const Subframe& filteredAdaptive);

    int16_t PitchGain() const { return pitchGain_; }
    Gains Quantise(const Subframe& code, const Subframe& filteredCode, bool tame, GainPredictor& predictor,
                   SubframeParameters& parameters);

private:
    struct Rows {
        int first = 0;
        int second = 0;
    };

    Rows Preselect(Scaled predicted, bool tame) const;
    Rows Search(Rows from, Scaled predicted, bool tame) const;

    const Subframe& target_;
    const Subframe& adaptive_;
    int16_t pitchGain_ = 0;
    // The error's coefficients of p^2, p, c^2, c and p c, for pitch gain p and code gain c.
    std::array<Scaled, 5> terms_;
};

// Tracks how far an error in the past excitation could have grown through the pitch loop, so that the encoder can
// hold the pitch gain below 1 before a decoder that lost a frame blows up.
class PitchTamer {
public:
    bool NeedsTaming(PitchLag lag) const;
    void Update(int16_t pitchGain, int lag);

private:
    static constexpr int32_t kOne = 1 << 14;
    std::array<int32_t, 4> growth_ = {kOne, kOne, kOne, kOne}; // by subframe, newest first
};

} // namespace korvane::g729
