/*
 * Decides, during background noise, when a new description is due and what it holds. Observe keeps
 * short autocorrelations of the latest two frames; Describe, called after it, fits a filter to
 * their sum, averages the residual energies and compares both with what was last sent. Every
 * second frame the pair is also stored as a block, by Observe in speech and by Describe in noise,
 * and ChooseFilter averages those blocks.
 */
#include "codecs/audio/g729/noise_tracker.h"

namespace korvane::g729 {
namespace {

ShortCorrelation Sum(std::span<const ShortCorrelation> parts)
{
    // The part with the smallest exponent is shifted left by 14, and even three lags of 32767 x
    // 2^14 fit in 32 bits. Lag 0 is the largest of an autocorrelation, so its headroom serves to
    // normalise them all.
    const int exponent = std::ranges::min(parts, {}, &ShortCorrelation::exponent).exponent + 14;
    std::array<int32_t, kOrder + 1> wide{};
    for (const ShortCorrelation& part : parts) {
        for (int k = 0; k <= kOrder; ++k)
            wide[k] = Sat32(int64_t{wide[k]} + ShiftLeft(part.lags[k], exponent - part.exponent));
    }
    const int shift = Headroom32(wide[0]);
    ShortCorrelation sum{.exponent = exponent + shift - 16};
    for (int k = 0; k <= kOrder; ++k)
        sum.lags[k] = High(ShiftLeft(wide[k], shift));
    return sum;
}

PredictorSolver::Solution Solve(const ShortCorrelation& correlation, PredictorSolver& solver)
{
    if (correlation.lags[0] == 0)
        return {.residualEnergy = 0};
    Autocorrelation r;
    for (int k = 0; k <= kOrder; ++k)
        r.lags[k] = correlation.lags[k] * 65536;
    return solver.Solve(r);
}

ShortCorrelation CorrelateCoefficients(const Lpc& filter)
{
    ShortCorrelation result{.exponent = Headroom32(Energy(filter.data(), kOrder + 1))};
    for (int k = 0; k <= kOrder; ++k)
        result.lags[k] = RoundHigh(ShiftLeft(Dot(filter.data(), &filter[k], kOrder + 1 - k), result.exponent));
    return result;
}

// The Itakura test: does `filter` leave more of the signal than its own best filter does, by over `margin` (Q15)?
bool FitsBadly(const ShortCorrelation& filter, const ShortCorrelation& signal, int16_t leastResidual, int16_t margin)
{
    // Each pass halves one operand more until the sum fits: three halvings shift the signal by 2
    // and the filter by 1, so the limit's shift drops by 3. AddProduct doubles its product, which
    // gives lags 1 to 10 their two-sided weight; lag 0 counts once.
    for (int halvings = 0;; ++halvings) {
        const int signalShift = (halvings + 1) / 2;
        const int filterShift = halvings / 2;
        Accumulator residual{(filter.lags[0] >> filterShift) * (signal.lags[0] >> signalShift)};
        for (int k = 1; k <= kOrder; ++k)
            residual.AddProduct(filter.lags[k] >> filterShift, signal.lags[k] >> signalShift);
        if (!residual.saturated) {
            const int32_t limit = leastResidual + MulRounded(leastResidual, margin);
            return residual.sum > ShiftLeft(limit, filter.exponent + 9 - halvings);
        }
    }
}

} // namespace

void NoiseTracker::Observe(const Autocorrelation& r, bool voice)
{
    ShortCorrelation frame{.exponent = -16 - r.exponent};
    for (int k = 0; k <= kOrder; ++k)
        frame.lags[k] = High(r.lags[k]);
    PushFront(frames_, frame);
    blockComplete_ = !blockComplete_;
    if (voice)
        StoreBlock();
}

std::optional<NoiseTracker::Description> NoiseTracker::Describe(bool afterVoice, PredictorSolver& solver)
{
    constexpr int kLeastSidInterval = 3;
    constexpr int kToleratedDecibels = 2;
    // 4855 / 32768 is about 0.15, so a least residual of 1000 gives a limit of 1148.
    constexpr int16_t kSentFilterMargin = 4855;

    const ShortCorrelation recent = Sum(frames_);
    const PredictorSolver::Solution solution = Solve(recent, solver);
    const int16_t residual = solution.residualEnergy.value_or(residualEnergies_[0].mantissa);
    PushFront(residualEnergies_, Scaled{residual, recent.exponent});
    energiesToAverage_ = afterVoice ? 1 : std::min(energiesToAverage_ + 1, residualEnergies_.size());
    const SidEnergy energy = QuantiseResidualEnergies(std::span(residualEnergies_).first(energiesToAverage_));

    if (!afterVoice) {
        // A change seen too early stays noted until the third frame after the last SID, the first
        // that may carry another.
        changed_ = changed_ || FitsBadly(sentFilter_, recent, residual, kSentFilterMargin) ||
                   std::abs(energy.decibels - sentDecibels_) > kToleratedDecibels;
        framesSinceSid_ = std::min(framesSinceSid_ + 1, kLeastSidInterval);
    }
    std::optional<Description> description;
    if (afterVoice || (changed_ && framesSinceSid_ == kLeastSidInterval)) {
        description = {ChooseFilter(recent, solution.filter, solver), energy.index};
        sentDecibels_ = energy.decibels;
        framesSinceSid_ = 0;
        changed_ = false;
    }
    // Comes last, so that ChooseFilter averages only blocks that were complete before this frame.
    StoreBlock();
    return description;
}

// The average over the last blocks is the steadier description, as long as it still fits.
Lpc NoiseTracker::ChooseFilter(const ShortCorrelation& recent, const Lpc& recentFilter, PredictorSolver& solver)
{
    constexpr int16_t kAverageFilterMargin = 3161;
    const Lpc average = Solve(Sum(blocks_), solver).filter;
    // On either way out sentFilter_ must match the filter returned, since later frames are tested
    // against it.
    sentFilter_ = CorrelateCoefficients(average);
    if (!FitsBadly(sentFilter_, recent, residualEnergies_[0].mantissa, kAverageFilterMargin))
        return average;
    sentFilter_ = CorrelateCoefficients(recentFilter);
    return recentFilter;
}

void NoiseTracker::StoreBlock()
{
    if (blockComplete_)
        PushFront(blocks_, Sum(frames_));
}

} // namespace korvane::g729
