#include "codecs/audio/g729/lsf.h"

#include "codecs/audio/speech/tables.h"

namespace korvane::g729 {
namespace {

constexpr int kWideGap = 10;
constexpr int kNarrowGap = 5;
constexpr int kLastCosinePoint = 63;

void MoveApart(Lsf& vector, int gap)
{
    for (int i = 1; i < kOrder; ++i) {
        const auto shortfall = static_cast<int16_t>(std::max(0, (vector[i - 1] - vector[i] + gap) >> 1));
        vector[i - 1] = Sub(vector[i - 1], shortfall);
        vector[i] = Add(vector[i], shortfall);
    }
}

Lsf SumOfRows(int firstStage, int lowerHalf, int upperHalf)
{
    Lsf vector;
    for (int i = 0; i < kOrder; ++i)
        vector[i] = Add(kLsfFirstStage[firstStage][i], kLsfSecondStage[i < kOrder / 2 ? lowerHalf : upperHalf][i]);
    MoveApart(vector, kWideGap);
    return vector;
}

} // namespace

Lsf SpeechCodevector(const LsfIndices& indices)
{
    Lsf vector = SumOfRows(indices.firstStage, indices.lowerHalf, indices.upperHalf);
    MoveApart(vector, kNarrowGap);
    return vector;
}

Lsf SidCodevector(const SidParameters& sid)
{
    return SumOfRows(kSidFirstStageRows[sid.firstStage], kSidSecondStageRows[0][sid.secondStage],
                     kSidSecondStageRows[1][sid.secondStage]);
}

LsfHistory::LsfHistory()
{
    past_.fill(std::to_array(kResetLsf));
}

int64_t LsfHistory::Prediction(const LsfPredictor& predictor, int coefficient) const
{
    int32_t sum = 0; // the taps add up to less than 1
    for (size_t age = 0; age < past_.size(); ++age)
        sum += past_[age][coefficient] * predictor.taps[coefficient][age];
    return sum;
}

Lsf LsfHistory::Compose(const Lsf& codevector, const LsfPredictor& predictor)
{
    Lsf lsf;
    for (int i = 0; i < kOrder; ++i)
        lsf[i] = Sat16((codevector[i] * predictor.weight[i] + Prediction(predictor, i)) >> 15);
    Push(codevector);
    return lsf;
}

Lsf LsfHistory::TargetFor(const Lsf& lsf, const LsfPredictor& predictor) const
{
    Lsf target;
    for (int i = 0; i < kOrder; ++i)
        target[i] = Sat16(Sat16((lsf[i] * 32768 - Prediction(predictor, i)) >> 15) * predictor.inverseWeight[i] >> 12);
    return target;
}

LimitsHit Stabilise(Lsf& lsf)
{
    for (int i = 1; i < kOrder; ++i) {
        if (lsf[i] < lsf[i - 1])
            std::swap(lsf[i], lsf[i - 1]);
    }
    LimitsHit hit;
    hit.low = lsf.front() < kLowestLsf;
    lsf.front() = std::max(lsf.front(), kLowestLsf);
    for (int i = 1; i < kOrder; ++i)
        lsf[i] = std::max(lsf[i], Add(lsf[i - 1], kLsfSpacing));
    hit.high = lsf.back() > kHighestLsf;
    lsf.back() = std::min(lsf.back(), kHighestLsf);
    return hit;
}

Lsp LsfToLsp(const Lsf& lsf)
{
    constexpr int16_t kInverseTwoPi = 20861; // Q17
    Lsp lsp;
    for (int i = 0; i < kOrder; ++i) {
        const int frequency = Mul(lsf[i], kInverseTwoPi);
        const int point = std::min(frequency >> 8, kLastCosinePoint);
        lsp[i] = Sat16(kCosine[point] + (kCosineSlope[point] * (frequency & 0xFF) >> 12));
    }
    return lsp;
}

Lsf LspToLsf(const Lsp& lsp)
{
    constexpr int16_t kTwoPi = 25736; // Q12
    Lsf lsf;
    int point = kLastCosinePoint;
    for (int i = kOrder - 1; i >= 0; --i) {
        while (kCosine[point] < lsp[i])
            --point;
        lsf[i] = Mul(Sat16(point * 512 + (kArcCosineSlope[point] * Sub(lsp[i], kCosine[point]) >> 11)), kTwoPi);
    }
    return lsf;
}

FrameFilters InterpolateFilters(Lsp& previous, const Lsp& current)
{
    const FrameFilters filters = {LspToLpc(Midpoint(previous, current)), LspToLpc(current)};
    previous = current;
    return filters;
}

Lpc ExpandBandwidth(const Lpc& filter, int16_t factor)
{
    Lpc expanded = filter;
    int16_t power = factor;
    for (int k = 1; k <= kOrder; ++k) {
        expanded[k] = MulRounded(filter[k], power);
        power = MulRounded(power, factor);
    }
    return expanded;
}

} // namespace korvane::g729
