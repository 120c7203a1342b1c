// Rectangles of pixels. The right and bottom edges lie just outside.
#pragma once

#include <algorithm>

namespace korvane {

struct Size {
    int width = 0;
    int height = 0;

    bool operator==(const Size&) const = default;
    bool Holds(Size other) const { return width >= other.width && height >= other.height; }
    Size GrownTo(Size other) const { return {std::max(width, other.width), std::max(height, other.height)}; }
};

// The largest picture that the engine decodes or shows.
inline constexpr Size kLargestPicture{4000, 3000};

struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    static Rect At(int x, int y, Size size) { return {x, y, x + size.width, y + size.height}; }
    static Rect Of(Size size) { return At(0, 0, size); }

    bool operator==(const Rect&) const = default;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    Size Extent() const { return {Width(), Height()}; }
    bool Empty() const { return right <= left || bottom <= top; }
    Rect Moved(int dx, int dy) const { return {left + dx, top + dy, right + dx, bottom + dy}; }

    // All zero when the two do not meet.
    Rect Within(const Rect& bounds) const
    {
        const Rect both{std::max(left, bounds.left), std::max(top, bounds.top), std::min(right, bounds.right),
                        std::min(bottom, bounds.bottom)};
        return both.Empty() ? Rect{} : both;
    }
};

} // namespace korvane
