// The frame around a region of the picture: which part of it a point hits, and where a drag may take it.
// Pure arithmetic, in the client coordinates of the frame's parent.
#pragma once

#include "control/windows/geometry/point.h"

namespace korvane {

inline constexpr int kFrameWidth = 4;

// The edges that a drag moves. None of them means the whole frame.
struct FrameEdges {
    bool left = false;
    bool top = false;
    bool right = false;
    bool bottom = false;

    bool operator==(const FrameEdges&) const = default;
    bool Any() const { return left || top || right || bottom; }
};

struct RegionFrame {
    int captionHeight = kFrameWidth; // with the top edge
    Rect bounds;                     // for the inner rectangle
    bool snapToGrid = false;

    Rect Inner(const Rect& outer) const;
    Rect Outer(const Rect& inner) const;
    FrameEdges EdgesAt(const Rect& outer, Point point) const;

    // These take and give outer rectangles. A move keeps the size; on the grid the cursor holds the caption's middle.
    Rect MovedIntoBounds(const Rect& outer) const;
    Rect Moved(const Rect& start, Point grip, Point cursor) const;
    Rect Sized(const Rect& start, FrameEdges edges, Point grip, Point cursor) const;
    // Ignores the bounds.
    Rect AlignedToGrid(const Rect& outer) const;
};

} // namespace korvane
