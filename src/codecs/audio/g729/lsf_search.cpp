// The searches of the LSF codebooks, declared in lp_analysis.h. Every tie goes to the earlier candidate.
#include <cstdio>

#include "codecs/audio/g729/encoder_tables.h"
#include "codecs/audio/g729/lp_analysis.h"

namespace korvane::g729 {
namespace {

constexpr int kPredictors = 2;

// Errors count for more where frequencies crowd together, which is at the formants.
Lsf Weights(const Lsf& lsf)
{
    constexpr int kOne = 8192;          // Q13
    constexpr int kLowEdge = 1029;      // 0.04 pi
    constexpr int kHighEdge = 23677;    // 0.92 pi
    constexpr int kTen = 20480;         // Q11
    constexpr int kMiddleBonus = 19661; // 1.2, Q14
    Lsf weights;
    for (int i = 0; i < kOrder; ++i) {
        const int below = i == 0 ? kLowEdge : lsf[i - 1];
        const int above = i == kOrder - 1 ? kHighEdge : lsf[i + 1];
        const int crowding = Sat16(std::min(0, above - below - kOne));
        weights[i] = Add(2048, Sat16(Sat16(crowding * crowding >> 13) * kTen >> 13));
        if (i == 4 || i == 5)
            weights[i] = Sat16(weights[i] * kMiddleBonus >> 14);
    }
    const int shift = Headroom16(std::ranges::max(weights));
    for (int16_t& weight : weights)
        weight = static_cast<int16_t>(weight << shift);
    return weights;
}

Lsf LessFirstStage(const Lsf& target, int row)
{
    Lsf rest;
    for (int i = 0; i < kOrder; ++i)
        rest[i] = Sub(target[i], kLsfFirstStage[row][i]);
    return rest;
}

template <class Cost>
int Cheapest(int candidates, Cost cost)
{
    int best = 0;
    int32_t least = kMax32;
    for (int candidate = 0; candidate < candidates; ++candidate) {
        const int32_t value = cost(candidate);
        if (value < least) {
            least = value;
            best = candidate;
        }
    }
    return best;
}

int SearchHalf(const Lsf& rest, const Lsf& weights, int first)
{
    return Cheapest(std::size(kLsfSecondStage), [&](int row) {
        Accumulator distance;
        for (int i = first; i < first + kOrder / 2; ++i) {
            const int16_t error = Sub(rest[i], kLsfSecondStage[row][i]);
            distance.AddProduct(Mul(weights[i], error), error);
        }
        return distance.sum;
    });
}

void SpreadForNoise(Lsf& lsf)
{
    lsf.front() = std::max(lsf.front(), kLowestLsf);
    for (int i = 1; i < kOrder; ++i)
        lsf[i] = std::max(lsf[i], Add(lsf[i - 1], 2 * kLsfSpacing));
    lsf.back() = std::min(lsf.back(), kHighestLsf);
    if (lsf.back() < lsf[kOrder - 2])
        lsf[kOrder - 2] = Sub(lsf.back(), kLsfSpacing);
}

struct NoiseCandidate {
    int16_t distance = kMax16;
    int predictor = 0;
    int firstStage = 0;
    Lsf rest{};
};
using NoiseShortlist = std::array<NoiseCandidate, 4>; // best first

NoiseShortlist ShortlistFirstStage(const Lsf& lsf, const LsfHistory& history)
{
    NoiseShortlist shortlist;
    for (int predictor = 0; predictor < kPredictors; ++predictor) {
        const Lsf target = history.TargetFor(lsf, kNoisePredictors[predictor]);
        for (int index = 0; index < std::ssize(kSidFirstStageRows); ++index) {
            const Lsf rest = LessFirstStage(target, kSidFirstStageRows[index]);
            const int16_t distance = Mul(High(Energy(rest.data(), kOrder)), kSidModeFactors[predictor]);
            const auto place = std::ranges::upper_bound(shortlist, distance, {}, &NoiseCandidate::distance);
            if (place != shortlist.end()) {
                std::copy_backward(place, shortlist.end() - 1, shortlist.end());
                *place = {distance, predictor, index, rest};
            }
        }
    }
    return shortlist;
}

int16_t SecondStageDistance(const NoiseCandidate& candidate, int index, const Lsf& weights)
{
    Accumulator distance;
    for (int i = 0; i < kOrder; ++i) {
        const int16_t share = kNoisePredictors[candidate.predictor].weight[i];
        const int16_t weight = Mul(Sat16(share * share >> 13), weights[i]);
        const int16_t error = Sub(candidate.rest[i], kLsfSecondStage[kSidSecondStageRows[i / (kOrder / 2)][index]][i]);
        distance.AddProduct(Sat16(weight * error >> 12), error);
    }
    return High(distance.sum);
}

} // namespace

Lsp QuantiseSpeechLsp(const Lsp& lsp, LsfHistory& history, LsfIndices& indices)
{
    const Lsf lsf = LspToLsf(lsp);
    const Lsf weights = Weights(lsf);
    std::array<LsfIndices, kPredictors> choices;
    indices = choices[Cheapest(kPredictors, [&](int predictor) {
        const Lsf target = history.TargetFor(lsf, kSpeechPredictors[predictor]);
        const int row = Cheapest(std::size(kLsfFirstStage), [&](int candidate) {
            return Energy(LessFirstStage(target, candidate).data(), kOrder);
        });
        const Lsf rest = LessFirstStage(target, row);
        choices[predictor] = {predictor, row, SearchHalf(rest, weights, 0), SearchHalf(rest, weights, kOrder / 2)};

        const Lsf codevector = SpeechCodevector(choices[predictor]);
        Accumulator distortion;
        for (int i = 0; i < kOrder; ++i) {
            const int16_t error = Mul(Sub(codevector[i], target[i]), kSpeechPredictors[predictor].weight[i]);
            distortion.AddProduct(Sat16(weights[i] * error >> 11), error);
        }
        return distortion.sum;
    })];

    Lsf quantised = history.Compose(SpeechCodevector(indices), kSpeechPredictors[indices.predictor]);
    Stabilise(quantised);
    return LsfToLsp(quantised);
}

Lsp QuantiseNoiseLsp(const Lsp& lsp, LsfHistory& history, SidParameters& sid)
{
    Lsf lsf = LspToLsf(lsp);
    SpreadForNoise(lsf);
    const Lsf weights = Weights(lsf);
    const NoiseShortlist shortlist = ShortlistFirstStage(lsf, history);

    constexpr int kPairs = std::size(kSidSecondStageRows[0]);
    const int best = Cheapest(static_cast<int>(shortlist.size()) * kPairs,
                              [&](int i) { return SecondStageDistance(shortlist[i / kPairs], i % kPairs, weights); });
    sid.predictor = shortlist[best / kPairs].predictor;
    sid.firstStage = shortlist[best / kPairs].firstStage;
    sid.secondStage = best % kPairs;

    Lsf quantised = history.Compose(SidCodevector(sid), kNoisePredictors[sid.predictor]);
    const LimitsHit hit = Stabilise(quantised);
    if (hit.low)
        std::printf("lsp_stability warning Low \n");
    if (hit.high)
        std::printf("lsp_stability warning High \n");
    return LsfToLsp(quantised);
}

} // namespace korvane::g729
