// The map between the picture and the digital zoom's navigator, which shows all of it. The marker is the frame around
// the part that is enlarged; its rectangles are outer ones, in the navigator window. Pure arithmetic.
#pragma once

#include "control/windows/geometry/region_frame.h"

namespace korvane {

inline constexpr int kNoZoom = 100; // percent
inline constexpr Size kLargestNavigator{176, 144};

class ZoomMap {
public:
    // A picture narrower than any navigator leaves the navigator's size as it is.
    void SetVideoSize(Size video);
    Size Navigator() const { return navigator_; }

    // The marker for a factor, as near as it can be to the centre of the present one.
    Rect MarkerFor(int factor, const Rect& present) const;
    // The marker moved to a corner given in the picture's pixels. A negative coordinate stays as it is.
    Rect MarkerAt(Point origin, int factor, const Rect& present) const;
    // The part of the picture that the marker stands for.
    Rect Shown(const Rect& marker, int factor) const;

    RegionFrame Frame() const { return {.bounds = Rect::At(kFrameWidth, kFrameWidth, navigator_)}; }

private:
    Size video_{352, 288};
    Size navigator_ = kLargestNavigator;
};

} // namespace korvane
