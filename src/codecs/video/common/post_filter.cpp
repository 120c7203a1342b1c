/*
 * Smooths decoded pictures in two independent steps. Deblocking works in place: it loads ten
 * samples across each inner 8 x 8 block edge, then either smooths eight of them or softens just
 * the two at the edge. Deringing reads one picture and writes another, macroblock by macroblock:
 * each block gets a threshold from its range of samples, and a sample is smoothed only where its 3
 * x 3 neighbourhood lies wholly on one side of it. In both, the quantiser bounds what may change.
 */
#include "codecs/video/common/post_filter.h"

#include <algorithm>
#include <cstdlib>

namespace korvane::video {
namespace {

// Ten samples across a block edge, which lies between the fifth and the sixth.
class EdgeLine {
public:
    // `edge` is the first sample after the edge, and `step` is the stride for a horizontal edge or
    // 1 for a vertical one. The samples are copied first, so that the filters compute from
    // unfiltered values while they write.
    EdgeLine(uint8_t* edge, ptrdiff_t step) : first_(edge - 5 * step), step_(step)
    {
        for (int i = 0; i < 10; ++i)
            s_[i] = first_[i * step];
    }

    void Filter(int quantiser)
    {
        constexpr int kLargestFlatStep = 2, kFewestFlatPairs = 6;
        int flatPairs = 0;
        // Nine neighbouring pairs are counted, the one across the edge included. A clean step of
        // 10 between two flat sides still leaves eight flat pairs and so counts as a flat area.
        for (int i = 0; i < 9; ++i)
            flatPairs += std::abs(s_[i] - s_[i + 1]) <= kLargestFlatStep;
        if (flatPairs >= kFewestFlatPairs)
            SmoothFlatArea(quantiser);
        else
            SoftenStep(quantiser);
    }

private:
    // Rounds negative values further down than positive ones up, which the filter's results depend on.
    static int Eighth(int value) { return (value > 0 ? value + 4 : value) >> 3; }

    // Zero for equal samples, and three times the height of a clean step in the middle: 10, 10,
    // 20, 20 gives 30, which Magnitude turns into 4.
    int Curvature(int i) const { return 2 * s_[i] - 5 * s_[i + 1] + 5 * s_[i + 2] - 2 * s_[i + 3]; }
    int Magnitude(int i) const { return (std::abs(Curvature(i)) + 4) >> 3; }
    void Set(int i, int value) { first_[i * step_] = static_cast<uint8_t>(value); }

    void SoftenStep(int quantiser)
    {
        // A step this large for the quantiser is taken as picture content and kept.
        if (Magnitude(3) >= quantiser)
            return;
        const int atEdge = Eighth(Curvature(3));
        // The least activity of the windows before, across and after the edge: a step is reduced
        // only as far as it stands out from its surroundings.
        const int least = std::min({Magnitude(1), Magnitude(3), Magnitude(5)});
        const int halfStep = (s_[4] - s_[5]) / 2;
        // The bounds keep the change between zero and half the step, so the two samples never
        // cross. With 10 and 20 at the edge, atEdge 4 and least 0, it is -20 >> 3 = -3 within -5
        // to 0, which gives 13 and 17.
        const int change = std::clamp(Eighth(5 * ((atEdge < 1 ? -least : least) - atEdge)), std::min(halfStep, 0),
                                      std::max(halfStep, 0));
        Set(4, s_[4] - change);
        Set(5, s_[5] + change);
    }

    void SmoothFlatArea(int quantiser)
    {
        const auto [lowest, highest] = std::minmax_element(s_ + 1, s_ + 9);
        // The outermost samples 0 and 9 do not count here; they only serve as padding below.
        if (*highest - *lowest >= 2 * quantiser)
            return;
        int padded[16];
        // The outer sample pads the line only if it is close to its neighbour, so that another
        // edge just outside does not bleed in.
        std::fill_n(padded, 4, std::abs(s_[0] - s_[1]) < quantiser ? s_[0] : s_[1]);
        std::copy_n(s_ + 1, 8, padded + 4);
        std::fill_n(padded + 12, 4, std::abs(s_[8] - s_[9]) < quantiser ? s_[9] : s_[8]);
        for (int i = 0; i < 8; ++i) {
            const int* p = padded + i;
            // The weights add up to 16 and p[4] is the sample being replaced. For five samples of
            // 10 and five of 20, those at the edge become 228 >> 4 = 14 and 268 >> 4 = 16.
            Set(i + 1, (p[0] + p[1] + 2 * (p[2] + p[3] + p[5] + p[6]) + 4 * p[4] + p[7] + p[8] + 8) >> 4);
        }
    }

    uint8_t* first_;
    ptrdiff_t step_;
    int s_[10];
};

struct BlockLevels {
    int threshold = 0;
    int range = 0;
};

BlockLevels MeasureBlock(const Plane& plane, int x, int y)
{
    uint8_t lowest = 255, highest = 0;
    for (int row = 0; row < kBlockSize; ++row) {
        const uint8_t* samples = plane.At(x, y + row);
        for (int i = 0; i < kBlockSize; ++i) {
            lowest = std::min(lowest, samples[i]);
            highest = std::max(highest, samples[i]);
        }
    }
    // Samples from 20 to 101 give the threshold 61 and the range 81.
    return {(highest + lowest + 1) / 2, highest - lowest};
}

// Flat blocks beside a strong edge take its threshold; a flat macroblock is smoothed throughout.
void ShareLumaThresholds(BlockLevels (&blocks)[4])
{
    constexpr int kStrongRange = 64, kWeakRange = 32, kFlatRange = 16;
    BlockLevels strongest;
    for (const BlockLevels& block : blocks) {
        // Among equal ranges the last block wins. It is kept as a copy, so the changes below do
        // not affect it.
        if (block.range >= strongest.range)
            strongest = block;
    }
    for (BlockLevels& block : blocks) {
        // No sample is below zero, so with this threshold all lie on one side and none is skipped.
        // With ranges 80, 10, 40 and 70, only the second block takes the threshold of the first.
        if (strongest.range < kFlatRange)
            block.threshold = 0;
        else if (strongest.range >= kStrongRange && block.range < kWeakRange)
            block.threshold = strongest.threshold;
    }
}

// The samples of a block that may change: along the picture's edge a block keeps its outermost line.
struct FilterArea {
    int left, top, right, bottom;
};

void DeringBlock(const Plane& source, const Plane& destination, int x, int y, const FilterArea& area, int threshold,
                 int largestChange)
{
    // The whole block is copied first, since the loops below write only the samples they smooth.
    Plane{source.At(x, y), source.stride, kBlockSize, kBlockSize}.CopyTo(destination.At(x, y), destination.stride);

    // Bit i + 1 of entry j + 1 tells on which side of the threshold sample (i, j) lies.
    unsigned sides[kBlockSize + 2] = {};
    // One line beyond the area on each side is needed for the 3 x 3 neighbourhoods. It is read
    // from adjoining blocks of the source.
    for (int j = area.top - 1; j <= area.bottom; ++j) {
        for (int i = area.left - 1; i <= area.right; ++i)
            sides[j + 1] |= unsigned{*source.At(x + i, y + j) >= threshold} << (i + 1);
    }
    for (int j = area.top; j < area.bottom; ++j) {
        const unsigned all = sides[j] & sides[j + 1] & sides[j + 2], any = sides[j] | sides[j + 1] | sides[j + 2];
        for (int i = area.left; i < area.right; ++i) {
            // Bits i to i + 2 stand for samples i - 1 to i + 1. A neighbourhood with samples on
            // both sides of the threshold holds an edge and is left alone.
            if ((all >> i & 7) != 7 && (any >> i & 7) != 0)
                continue;
            const uint8_t* centre = source.At(x + i, y + j);
            const auto row = [](const uint8_t* at) { return at[-1] + 2 * at[0] + at[1]; };
            // Weights 1 2 1 in both directions, 16 in total. The clamp only moves the result
            // towards the centre sample, so it stays within 8 bits.
            const int smooth = (row(centre - source.stride) + 2 * row(centre) + row(centre + source.stride) + 8) >> 4;
            *destination.At(x + i, y + j) =
                static_cast<uint8_t>(std::clamp(smooth, *centre - largestChange, *centre + largestChange));
        }
    }
}

} // namespace

void PostFilter_Deblock(const Plane& plane, int quantiser)
{
    // An edge needs a whole block after it, as five samples are read on either side: a height of
    // 20 has an edge at 8 but none at 16. The second pass works on the results of this one, so
    // their order matters.
    for (int y = kBlockSize; y + kBlockSize <= plane.height; y += kBlockSize) {
        for (int x = 0; x < plane.width; ++x)
            EdgeLine{plane.At(x, y), plane.stride}.Filter(quantiser);
    }
    for (int y = 0; y < plane.height; ++y) {
        for (int x = kBlockSize; x + kBlockSize <= plane.width; x += kBlockSize)
            EdgeLine{plane.At(x, y), 1}.Filter(quantiser);
    }
}

// The two pictures must not share samples, because later blocks read unfiltered neighbours from
// the source. Whole blocks are read and written, so the planes need storage up to full
// macroblocks: a luma width of 20 takes two columns, 32 samples. A quantiser of 1 allows no change
// and gives a plain copy.
void PostFilter_Dering(const Picture& source, const Picture& destination, int quantiser)
{
    const int columns = DivideUp(source[0].width, kMacroblockSize), rows = DivideUp(source[0].height, kMacroblockSize);
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            const FilterArea area{column == 0, row == 0, kBlockSize - (column == columns - 1),
                                  kBlockSize - (row == rows - 1)};
            const auto lumaX = [&](int block) { return column * kMacroblockSize + block % 2 * kBlockSize; };
            const auto lumaY = [&](int block) { return row * kMacroblockSize + block / 2 * kBlockSize; };
            BlockLevels luma[4];
            for (int b = 0; b < 4; ++b)
                luma[b] = MeasureBlock(source[0], lumaX(b), lumaY(b));
            ShareLumaThresholds(luma);
            for (int b = 0; b < 4; ++b)
                DeringBlock(source[0], destination[0], lumaX(b), lumaY(b), area, luma[b].threshold, quantiser / 2);

            // Each chroma plane has one block per macroblock, half the luma size in both
            // directions, and uses its own threshold unshared.
            const int x = column * kBlockSize, y = row * kBlockSize;
            for (size_t p = 1; p < source.size(); ++p)
                DeringBlock(source[p], destination[p], x, y, area, MeasureBlock(source[p], x, y).threshold,
                            quantiser / 2);
        }
    }
}

} // namespace korvane::video
