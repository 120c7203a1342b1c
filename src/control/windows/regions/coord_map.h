// Converts regions between the server's reference units and the pixels of the scaled picture, so that an edge falls on
// the pixel that the renderer puts there. All coordinates count from the picture's top-left corner. Stateless.
#pragma once

#include "avsync/picture/rect.h"

namespace korvane {

// Each way of drawing rounds differently when it scales.
enum class RoundingMode { DirectDraw, StretchBlt, DrawDib };

// A left or top edge is a region's first pixel; a right or bottom edge lies just past its last.
enum class Edge { Start, End };

// From a source extent to a target extent. Both must be positive.
int CoordMap_X(int value, int target, int source, Edge edge, RoundingMode mode);
int CoordMap_Y(int value, int target, int source, Edge edge, RoundingMode mode);
// The reference value that maps onto a display value, or a neighbour of the gap when none does.
int CoordMap_InverseX(int value, int reference, int display, Edge edge, RoundingMode mode);
int CoordMap_InverseY(int value, int reference, int display, Edge edge, RoundingMode mode);

struct RegionRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;

    bool operator==(const RegionRect&) const = default;
};

// How the server's picture is shown.
struct RegionView {
    Size reference;
    Size display;
    RoundingMode mode = RoundingMode::DrawDib;
    bool mirror = false;
    bool flip = false;

    // True when the control is too small to show any of it.
    bool Empty() const { return Rect::Of(display).Empty(); }
    bool operator==(const RegionView&) const = default;
};

// The part of any rectangle that lies in a picture; at least the pixel nearest to it.
RegionRect LimitedTo(RegionRect rect, Size picture);

// Both cut the result at the picture's right and bottom edges, and change nothing while the display is empty.
RegionRect ReferenceToDisplay(RegionRect rect, const RegionView& view);
RegionRect DisplayToReference(RegionRect rect, const RegionView& view);

} // namespace korvane
