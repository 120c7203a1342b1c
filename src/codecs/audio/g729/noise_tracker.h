// Discontinuous transmission, G.729 Annex B: follows the background's spectrum and level, and says when they have
// moved far enough from the last SID frame to be worth another.
#pragma once

#include "codecs/audio/g729/excitation.h"
#include "codecs/audio/g729/lp_analysis.h"

namespace korvane::g729 {

// Lags 0 to 10 of an autocorrelation, times 2^-exponent.
struct ShortCorrelation {
    std::array<int16_t, kOrder + 1> lags{};
    int exponent = 40; // as good as nothing
};

class NoiseTracker {
public:
    struct Description {
        Lpc filter;
        int energyIndex;
    };

    // Must see every frame. `r` has not been through the lag window.
    void Observe(const Autocorrelation& r, bool voice);
    // For each frame coded as noise, after Observe. Nothing when the last description still holds.
    std::optional<Description> Describe(bool afterVoice, PredictorSolver& solver);

private:
    Lpc ChooseFilter(const ShortCorrelation& recent, const Lpc& recentFilter, PredictorSolver& solver);
    void StoreBlock();

    std::array<ShortCorrelation, 2> frames_; // newest first, like the next two
    std::array<ShortCorrelation, 3> blocks_; // of two frames each
    std::array<Scaled, 2> residualEnergies_ = {{{0, 40}, {0, 40}}};
    bool blockComplete_ = true;

    ShortCorrelation sentFilter_; // the autocorrelation of its coefficients
    int sentDecibels_ = 0;
    int framesSinceSid_ = 0;
    size_t energiesToAverage_ = 0;
    bool changed_ = false;
};

} // namespace korvane::g729
