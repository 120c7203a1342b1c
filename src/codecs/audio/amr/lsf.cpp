#include "codecs/audio/amr/lsf.h"

#include "codecs/audio/amr/lsf_tables.h"
#include "codecs/audio/speech/tables.h"

namespace korvane::amr {
namespace {

Lsf ThreeSplitResidual(EAMRMode mode, const int16_t* indices)
{
    const bool small = mode <= MR515;
    Lsf residual;
    auto end = std::ranges::copy(mode == MR795 ? kLowSplitMR795[indices[0]] : kLowSplit[indices[0]], residual.begin());
    end = std::ranges::copy(kMiddleSplit[small ? 2 * indices[1] : indices[1]], end.out);
    std::ranges::copy(small ? kHighSplitMR515[indices[2]] : kHighSplit[indices[2]], end.out);
    return residual;
}

} // namespace

LsfDecoder::LsfDecoder() : last_(MeanLsf()) {}

void LsfDecoder::DecodeThreeSplit(EAMRMode mode, const int16_t* indices)
{
    constexpr int16_t kKeep = 29491; // 0.9
    constexpr int16_t kDrift = 3277;
    const Lsf sent = indices ? ThreeSplitResidual(mode, indices) : Lsf{};
    for (int i = 0; i < kOrder; ++i) {
        const int16_t predicted = Add(kThreeSplitMean[i], Mul(residual_[i], kThreeSplitPrediction[i]));
        last_[i] = indices ? Add(sent[i], predicted) : Add(Mul(last_[i], kKeep), Mul(kThreeSplitMean[i], kDrift));
        residual_[i] = Sub(last_[i], predicted);
    }
    SpaceOut(last_);
}

Lsf LsfDecoder::DecodeFiveSplit(const int16_t* indices)
{
    constexpr int16_t kPrediction = 21299; // 0.65
    constexpr int16_t kKeep = 31128;       // 0.95
    constexpr int16_t kDrift = 1639;
    constexpr int kSignedSplit = 2; // the lowest bit of its index is a sign
    constexpr const int16_t(*kSplits[])[4] = {kFiveSplit0, kFiveSplit1, kFiveSplit2, kFiveSplit3, kFiveSplit4};

    Lsf middle;
    for (int i = 0; i < kOrder; ++i) {
        const int16_t predicted = Add(kFiveSplitMean[i], Mul(residual_[i], kPrediction));
        if (indices) {
            const int split = i / 2;
            const int16_t* const row = kSplits[split][split == kSignedSplit ? indices[split] >> 1 : indices[split]];
            const int sign = split == kSignedSplit && (indices[split] & 1) != 0 ? -1 : 1;
            middle[i] = Sat16(predicted + sign * row[i % 2]);
            last_[i] = Sat16(predicted + sign * row[2 + i % 2]);
        } else {
            middle[i] = last_[i] = Add(Mul(last_[i], kKeep), Mul(kFiveSplitMean[i], kDrift));
        }
        residual_[i] = Sub(last_[i], predicted);
    }
    SpaceOut(middle);
    SpaceOut(last_);
    return middle;
}

void LsfDecoder::DecodeSid(int reference, const int16_t* indices)
{
    const Lsf sent = ThreeSplitResidual(MRDTX, indices);
    for (int i = 0; i < kOrder; ++i)
        last_[i] = Sat16(sent[i] + kThreeSplitMean[i] + kSidReferenceResiduals[reference][i]);
    SpaceOut(last_);
    residual_ = {};
}

Lsf MeanLsf()
{
    return std::to_array(kFiveSplitMean);
}

void SpaceOut(Lsf& lsf)
{
    constexpr int16_t kSpacing = 205;
    int16_t lowest = kSpacing;
    for (int16_t& frequency : lsf) {
        frequency = std::max(frequency, lowest);
        lowest = Add(frequency, kSpacing);
    }
}

Lsp LsfToLsp(const Lsf& lsf)
{
    constexpr int kHighest = 16383; // damaged frames can go beyond
    Lsp lsp;
    for (int i = 0; i < kOrder; ++i) {
        const int frequency = std::clamp<int>(lsf[i], 0, kHighest);
        const int16_t* const point = &kCosine[frequency >> 8];
        lsp[i] = Sat16(point[0] + ((point[1] - point[0]) * (frequency & 0xFF) >> 8));
    }
    return lsp;
}

Lsp Interpolate(const Lsp& previous, const Lsp& current, int subframe)
{
    if (subframe == 1)
        return Midpoint(previous, current);
    if (subframe == kSubframes - 1)
        return current;
    const Lsp& nearer = subframe == 0 ? previous : current;
    const Lsp& farther = subframe == 0 ? current : previous;
    Lsp result;
    for (int i = 0; i < kOrder; ++i)
        result[i] = Sat16((farther[i] >> 2) + nearer[i] - (nearer[i] >> 2));
    return result;
}

} // namespace korvane::amr
