/*
 * Works out where a dragged or resized region frame goes. Limits and grid apply to the inner
 * rectangle, the picture, so the methods convert to it and back. Each result comes from the drag's
 * start and the present cursor, with nothing kept between calls.
 */
#include "control/windows/geometry/region_frame.h"

namespace korvane {
namespace {

// The grid starts where the picture does, inside the border and under the caption.
constexpr Point kGridOrigin{5, 25};
constexpr int kGridPitch = 8;
constexpr Size kSmallestFrame{40, 32};
constexpr int kSmallestInnerHeight = 8;
constexpr int kCornerReach = 10;

// Goes to the nearest grid line for values from the origin up, with halves going up: with origin
// 5, 16 becomes 13 and 17 becomes 21.
int Snap(int value, int origin = 0)
{
    const int excess = (value - origin) % kGridPitch;
    return value - excess + (excess < kGridPitch / 2 ? 0 : kGridPitch);
}

Rect SnappedCorner(const Rect& inner, Size size)
{
    return Rect::At(Snap(inner.left, kGridOrigin.x), Snap(inner.top, kGridOrigin.y), size);
}

} // namespace

// The caption stands in for the top border, so only the other three sides lose kFrameWidth.
Rect RegionFrame::Inner(const Rect& outer) const
{
    return {outer.left + kFrameWidth, outer.top + captionHeight, outer.right - kFrameWidth, outer.bottom - kFrameWidth};
}

Rect RegionFrame::Outer(const Rect& inner) const
{
    return {inner.left - kFrameWidth, inner.top - captionHeight, inner.right + kFrameWidth, inner.bottom + kFrameWidth};
}

FrameEdges RegionFrame::EdgesAt(const Rect& outer, Point point) const
{
    const auto within = [&](int reach) {
        return FrameEdges{point.x < outer.left + reach, point.y < outer.top + reach, point.x >= outer.right - reach,
                          point.y >= outer.bottom - reach};
    };
    // The point must be on the border itself, but corners reach further along it: on the left
    // border, 7 below the top, it counts as left and top.
    return within(kFrameWidth).Any() ? within(kCornerReach) : FrameEdges{};
}

Rect RegionFrame::MovedIntoBounds(const Rect& outer) const
{
    // The picture has to stay within `bounds`; the border and caption may lie outside them.
    const Rect limit = Outer(bounds);
    return Rect::At(std::min(std::max(outer.left, limit.left), limit.right - outer.Width()),
                    std::min(std::max(outer.top, limit.top), limit.bottom - outer.Height()), outer.Extent());
}

Rect RegionFrame::Moved(const Rect& start, Point grip, Point cursor) const
{
    if (!snapToGrid)
        return MovedIntoBounds(start.Moved(cursor.x - grip.x, cursor.y - grip.y));
    Size size = Inner(start).Extent();
    if (size.height == kGridPitch + 1)
        size.height = kGridPitch;
    // On the grid the grip does not count: the frame hangs from the cursor by the middle of its
    // caption. With a caption of 20, its top is 10 above the cursor before snapping.
    const Rect held =
        Rect::At(cursor.x + kFrameWidth - size.width / 2, cursor.y + captionHeight - captionHeight / 2, size);
    // Bounds come last and win over the grid.
    return MovedIntoBounds(Outer(SnappedCorner(held, size)));
}

Rect RegionFrame::Sized(const Rect& start, FrameEdges edges, Point grip, Point cursor) const
{
    const int leastWidth = kSmallestFrame.width - 2 * kFrameWidth;
    const int leastHeight = std::max(kSmallestFrame.height - captionHeight - kFrameWidth, kSmallestInnerHeight);
    Rect inner = Inner(start);
    const Rect pulled = inner.Moved(cursor.x - grip.x, cursor.y - grip.y);
    // Each pulled edge stops at the least size from its opposite, so a frame cannot turn inside
    // out.
    if (edges.left)
        inner.left = std::min(pulled.left, inner.right - leastWidth);
    if (edges.top)
        inner.top = std::min(pulled.top, inner.bottom - leastHeight);
    if (edges.right)
        inner.right = std::max(pulled.right, inner.left + leastWidth);
    if (edges.bottom)
        inner.bottom = std::max(pulled.bottom, inner.top + leastHeight);
    // Snaps all four edges, so an edge that was not pulled can move too if it was off the grid.
    if (snapToGrid) {
        inner = {Snap(inner.left, kGridOrigin.x), Snap(inner.top, kGridOrigin.y), Snap(inner.right, kGridOrigin.x),
                 Snap(inner.bottom, kGridOrigin.y)};
    }
    inner = inner.Within(bounds);
    // Where nothing would remain inside the bounds, the frame stays as it was.
    return inner.Empty() ? start : Outer(inner);
}

// Sizes snap from 0 and the corner from the grid's origin, which puts the far edges on the grid as
// well: 100x50 becomes 104x48.
Rect RegionFrame::AlignedToGrid(const Rect& outer) const
{
    const Rect inner = Inner(outer);
    return Outer(SnappedCorner(inner, {Snap(inner.Width()), Snap(inner.Height())}));
}

} // namespace korvane
