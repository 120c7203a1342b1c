/*
 * Turns the motion windows in a frame header into coloured rectangles. MotionFramesOf picks the
 * windows to draw and has MotionRect_Get carry each from sensor to picture coordinates.
 * ReferenceSize gives both the same coordinate space, so mapping and clipping agree.
 */
#include "avsync/motion.h"

#include "avsync/display/geometry.h"

namespace korvane {
namespace {

// H.263 servers measure their windows in a picture of this width at most, and in half of a wider one.
constexpr int kH263WindowSpace = 352;

Size ReferenceSize(const FrameHeader& frame, Size picture)
{
    // One bad dimension discards both: 0 x 576 falls back to `picture`.
    const bool known = frame.width > 0 && frame.height > 0 && frame.width <= UINT16_MAX && frame.height <= UINT16_MAX;
    return known ? Size{static_cast<int>(frame.width), static_cast<int>(frame.height)} : picture;
}

} // namespace

Rect MotionRect_Get(const FrameHeader& frame, size_t window, Size picture)
{
    const MotionWindow& motion = frame.motion[window];
    const Rect rect = Rect::At(motion.x, motion.y, {motion.width, motion.height});
    const Rect crop = Rect::At(frame.crop.x, frame.crop.y, {frame.crop.width, frame.crop.height});
    // Without a crop the window's own coordinates are kept.
    if (crop.Empty())
        return rect;
    if (crop.right > frame.crop.fullWidth || crop.bottom > frame.crop.fullHeight)
        return {};
    const Size sensor{frame.crop.fullWidth, frame.crop.fullHeight};
    return MapToTarget(rect, sensor, sensor, {crop, Rect::Of(ReferenceSize(frame, picture))});
}

MotionFrames MotionFramesOf(const FrameHeader& frame, Size picture, uint32_t alertColor, uint32_t normalColor)
{
    MotionFrames frames{ReferenceSize(frame, picture)};
    // At a picture width of 704, a left edge of 100 becomes 200 here; at 352 it stays 100.
    const int scale = frame.codec == CodecId::H263 && picture.width > kH263WindowSpace ? 2 : 1;
    for (size_t i = 0; i < kMotionWindowCount; ++i) {
        const MotionWindow& window = frame.motion[i];
        // A skipped window leaves its entry untouched, so entry i still belongs to header window
        // i.
        if (!window.present || (!window.alert && normalColor == kAvSyncNoColor))
            continue;
        const Rect rect = MotionRect_Get(frame, i, picture);
        const Rect scaled{rect.left * scale, rect.top * scale, rect.right * scale, rect.bottom * scale};
        frames.frames[i] = {scaled.Within(Rect::Of(frames.reference)), window.alert ? alertColor : normalColor};
    }
    return frames;
}

} // namespace korvane
