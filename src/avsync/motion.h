// The motion-detection windows of a frame's header, as rectangles to draw over its picture.
#pragma once

#include "avsync/display/display.h"
#include "foundation/packet/media_frame.h"

namespace korvane {

// Where a window lies in the stream's picture, which may be a crop of the sensor's. Empty when it is out of sight.
Rect MotionRect_Get(const FrameHeader& frame, size_t window, Size picture);

// A window that is not alerting is left out when `normalColor` is kAvSyncNoColor.
MotionFrames MotionFramesOf(const FrameHeader& frame, Size picture, uint32_t alertColor, uint32_t normalColor);

} // namespace korvane
