// G.729's spectral envelope: line spectral frequencies (radians, Q13), coded as two codebook stages on top of a
// moving-average prediction. Decoder and encoder each keep an LsfHistory, and the two must stay equal.
#pragma once

#include "codecs/audio/g729/parameters.h"
#include "codecs/audio/g729/tables.h"

namespace korvane::g729 {

inline constexpr int16_t kLowestLsf = 40;
inline constexpr int16_t kHighestLsf = 25681;
inline constexpr int16_t kLsfSpacing = 321;

// The sum of the codebook rows, with close neighbours moved apart.
Lsf SpeechCodevector(const LsfIndices& indices);
Lsf SidCodevector(const SidParameters& sid);

// The codevectors of the last four frames.
class LsfHistory {
public:
    LsfHistory();

    // Adds the prediction to a codevector, which then joins the history. The result still needs Stabilise.
    Lsf Compose(const Lsf& codevector, const LsfPredictor& predictor);
    // The codevector that would compose to `lsf`.
    Lsf TargetFor(const Lsf& lsf, const LsfPredictor& predictor) const;
    void Push(const Lsf& codevector) { PushFront(past_, codevector); }

private:
    int64_t Prediction(const LsfPredictor& predictor, int coefficient) const;

    std::array<Lsf, 4> past_;
};

struct LimitsHit {
    bool low = false;
    bool high = false;
};

// Orders, spaces and bounds the frequencies so that their filter is stable.
LimitsHit Stabilise(Lsf& lsf);

Lsp LsfToLsp(const Lsf& lsf);
Lsf LspToLsf(const Lsp& lsp);

// The filters of both subframes on the way from `previous` to `current`, which then replaces it.
FrameFilters InterpolateFilters(Lsp& previous, const Lsp& current);

// A(z/g), g in Q15.
Lpc ExpandBandwidth(const Lpc& filter, int16_t factor);

} // namespace korvane::g729
