// A point, to go with Size and Rect.
#pragma once

#include "avsync/picture/rect.h"

namespace korvane {

struct Point {
    int x = 0;
    int y = 0;

    bool operator==(const Point&) const = default;
    bool In(const Rect& rect) const { return x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom; }
};

} // namespace korvane
