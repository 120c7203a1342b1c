// The G.729 encoder's linear-prediction analysis, and the search of the LSF codebooks for its result.
#pragma once

#include <optional>

#include "codecs/audio/g729/lsf.h"

namespace korvane::g729 {

inline constexpr int kWindowLength = 240;
inline constexpr int kWindowPast = 120; // then the frame, then 40 samples of look-ahead
inline constexpr int kAutocorrelationLags = 13;

using AnalysisWindow = std::array<int16_t, kWindowLength>;

struct Autocorrelation {
    std::array<int32_t, kAutocorrelationLags> lags{}; // normalised
    int exponent = 0;
};

Autocorrelation Autocorrelate(const AnalysisWindow& speech);
void ApplyLagWindow(Autocorrelation& r);

// The Levinson-Durbin recursion. It remembers its last stable result, which stands in for an unstable one.
class PredictorSolver {
public:
    struct Solution {
        Lpc filter = kFlatFilter;
        int16_t secondReflection = 0;
        std::optional<int16_t> residualEnergy; // none for a stand-in
    };

    Solution Solve(const Autocorrelation& r);

private:
    Solution lastStable_;
};

// Nothing when fewer than ten roots are found.
std::optional<Lsp> LpcToLsp(const Lpc& filter);

// Both searches move `history` on as the decoder will, and return the envelope that the decoder will get.
Lsp QuantiseSpeechLsp(const Lsp& lsp, LsfHistory& history, LsfIndices& indices);
Lsp QuantiseNoiseLsp(const Lsp& lsp, LsfHistory& history, SidParameters& sid);

} // namespace korvane::g729
