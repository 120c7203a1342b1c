/*
 * Scales sizes and positions between the picture and its small navigator by integer proportion.
 * SetVideoSize fixes the two sizes; the marker functions turn a zoom factor or a picture corner
 * into a frame kept inside the navigator, and Shown goes back from frame to picture.
 */
#include "control/windows/geometry/zoom_map.h"

namespace korvane {
namespace {

// For pictures that are not a multiple of the CIF family's width.
constexpr int kNarrowNavigator = 160;

// The factor is a percentage and must not be 0: at 200, 176x144 becomes 88x72. The floor of 1
// keeps an extreme factor from giving an empty size.
Size Zoomed(Size whole, int factor)
{
    return {std::max(whole.width * kNoZoom / factor, 1), std::max(whole.height * kNoZoom / factor, 1)};
}

} // namespace

void ZoomMap::SetVideoSize(Size video)
{
    if (video.width <= 0 || video.height <= 0)
        return;
    video_ = video;
    // 1280 is no multiple of 176, so 1280x720 gets width 160, scale 8 and height 90.
    const int width = video.width % kLargestNavigator.width == 0 ? kLargestNavigator.width : kNarrowNavigator;
    if (const int scale = video.width / width; scale > 0)
        navigator_ = {width, std::clamp(video.height / scale, 1, kLargestNavigator.height)};
}

Rect ZoomMap::MarkerFor(int factor, const Rect& present) const
{
    const Size size = Frame().Outer(Rect::Of(Zoomed(navigator_, factor))).Extent();
    return Frame().MovedIntoBounds(Rect::At((present.left + present.right) / 2 - size.width / 2,
                                            (present.top + present.bottom) / 2 - size.height / 2, size));
}

Rect ZoomMap::MarkerAt(Point origin, int factor, const Rect& present) const
{
    const Size part = Zoomed(video_, factor);
    const auto place = [](int wanted, int kept, int video, int shown, int navigator) {
        // The corner is held back so that the shown part ends inside the picture, then scaled down
        // to the navigator.
        return wanted < 0 ? kept : std::min(wanted, video - shown) * navigator / video;
    };
    return Frame().MovedIntoBounds(Rect::At(place(origin.x, present.left, video_.width, part.width, navigator_.width),
                                            place(origin.y, present.top, video_.height, part.height, navigator_.height),
                                            present.Extent()));
}

Rect ZoomMap::Shown(const Rect& marker, int factor) const
{
    return Rect::At(marker.left * video_.width / navigator_.width, marker.top * video_.height / navigator_.height,
                    Zoomed(video_, factor))
        .Within(Rect::Of(video_));
}

} // namespace korvane
