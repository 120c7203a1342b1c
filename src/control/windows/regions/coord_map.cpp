/*
 * Maps region edges between two extents with whole-number formulas that differ by renderer. A
 * rectangle's start and end edges are mapped separately, and its size is the distance between the
 * results. The way back has no formulas of its own: it searches for the value that the forward map
 * sends to the wanted pixel, so both directions agree. Mirroring and flipping are done in
 * reference units.
 */
#include "control/windows/regions/coord_map.h"

#include <algorithm>
#include <cstdint>

namespace korvane {
namespace {

// Scaling by target / source. Whole numbers keep the results the same on every floating-point unit.
struct Scale {
    int64_t target;
    int64_t source;

    // Adds some hundredths, then cuts towards zero.
    int Cut(int value, int hundredths = 0) const
    {
        return static_cast<int>((100 * target * value + hundredths * source) / (100 * source));
    }

    // Rounds up. Division cuts towards zero, which already is the ceiling of a negative product:
    // at 3 / 2, 1 gives 2 but -1 gives -1.
    int Ceiling(int value) const
    {
        const int64_t product = target * value;
        return static_cast<int>(product / source + (product % source > 0));
    }

    // When reducing, a source pixel that shares its target with the one before it first shows in the next.
    int FirstShowing(int value, int hundredths = 0) const
    {
        const int cut = Cut(value, hundredths);
        // The guard keeps 0 at 0, as Cut(-1) may be 0 too. At 2 / 4, the values 0 to 3 give 0, 1,
        // 1, 2.
        return cut + (value >= 1 && Cut(value - 1, hundredths) == cut);
    }
};

constexpr int kHalf = 50;
constexpr int kGdiRowBias = 55;

using AxisMap = int(int, int, int, Edge, RoundingMode);

// Starts at the plain ratio and steps by one until the forward map hits the value. Having stepped
// both ways means that the value lies in a gap: with reference 2, display 4, StretchBlt and a
// start edge, X maps 0 to 0 and 1 to 2, so a value of 1 steps up to 1, back to 0, and returns 0.
int Invert(AxisMap& forward, int value, int reference, int display, Edge edge, RoundingMode mode)
{
    int guess = Scale{reference, display}.Cut(value);
    bool steppedUp = false;
    bool steppedDown = false;
    while (!(steppedUp && steppedDown)) {
        const int mapped = forward(guess, display, reference, edge, mode);
        if (mapped == value || (mapped > value && guess <= 0))
            break;
        (mapped > value ? steppedDown : steppedUp) = true;
        guess += mapped > value ? -1 : 1;
    }
    return guess;
}

RegionRect Convert(RegionRect rect, AxisMap& mapX, AxisMap& mapY, Size to, Size from, RoundingMode mode)
{
    const int left = mapX(rect.x, to.width, from.width, Edge::Start, mode);
    const int top = mapY(rect.y, to.height, from.height, Edge::Start, mode);
    const int right = mapX(rect.x + rect.width, to.width, from.width, Edge::End, mode);
    const int bottom = mapY(rect.y + rect.height, to.height, from.height, Edge::End, mode);
    // An end edge can map past the picture: from 2 to 3 with StretchBlt, X sends 2 to 4, which is
    // cut to 3 here.
    return {left, top, std::min(right, to.width) - left, std::min(bottom, to.height) - top};
}

// Its own inverse.
RegionRect Turned(RegionRect rect, const RegionView& view)
{
    if (view.mirror)
        rect.x = view.reference.width - rect.x - rect.width;
    if (view.flip)
        rect.y = view.reference.height - rect.y - rect.height;
    return rect;
}

void LimitSpan(int& start, int& length, int extent)
{
    // Limited first, so that a pixel is left for the length: in an extent of 100, a start of 120
    // becomes 99 and the length 1. The extent must be positive, as std::clamp needs ordered
    // bounds.
    start = std::clamp(start, 0, extent - 1);
    length = std::clamp(length, 1, extent - start);
}

} // namespace

int CoordMap_X(int value, int target, int source, Edge edge, RoundingMode mode)
{
    const Scale scale{target, source};
    const int end = edge == Edge::End;
    if (target == source)
        return value;
    if (target > source)
        return (mode == RoundingMode::DrawDib ? scale.Ceiling(value - 1 + end) + 1 : scale.Cut(value + end, kHalf)) -
               end;
    const int lastPixel = mode == RoundingMode::StretchBlt ? end : 0;
    return scale.FirstShowing(value - lastPixel) + lastPixel;
}

int CoordMap_Y(int value, int target, int source, Edge edge, RoundingMode mode)
{
    const Scale scale{target, source};
    const int end = edge == Edge::End;
    if (target == source)
        return value;
    if (mode == RoundingMode::DirectDraw)
        return target > source ? scale.Ceiling(value + end) - end : scale.FirstShowing(value - 1, kHalf) + 1;
    if (target < source)
        return scale.Cut(value, kGdiRowBias);
    // Without this, the DrawDib formula would leave a bottom edge short: from 2 to 3, an end at 2
    // would give 2.
    if (value == source)
        return target;
    // DrawDib counts its rows from the bottom.
    return mode == RoundingMode::DrawDib ? target - (scale.Ceiling(source - value + end) - end)
                                         : scale.Cut(value, kHalf);
}

int CoordMap_InverseX(int value, int reference, int display, Edge edge, RoundingMode mode)
{
    return Invert(CoordMap_X, value, reference, display, edge, mode);
}

int CoordMap_InverseY(int value, int reference, int display, Edge edge, RoundingMode mode)
{
    return Invert(CoordMap_Y, value, reference, display, edge, mode);
}

RegionRect LimitedTo(RegionRect rect, Size picture)
{
    LimitSpan(rect.x, rect.width, picture.width);
    LimitSpan(rect.y, rect.height, picture.height);
    return rect;
}

RegionRect ReferenceToDisplay(RegionRect rect, const RegionView& view)
{
    if (view.Empty())
        return rect;
    return Convert(Turned(rect, view), CoordMap_X, CoordMap_Y, view.display, view.reference, view.mode);
}

RegionRect DisplayToReference(RegionRect rect, const RegionView& view)
{
    if (view.Empty())
        return rect;
    // The inverse maps take their arguments in the same order as the forward ones, so Convert
    // serves both. Turning comes last because it needs reference units.
    return Turned(Convert(rect, CoordMap_InverseX, CoordMap_InverseY, view.reference, view.display, view.mode), view);
}

} // namespace korvane
