// Drawing into pictures in memory, in the formats that a display surface can have. Every write is clipped to the
// target. Pixel values come from color.h.
#pragma once

#include "avsync/picture/color.h"
#include "avsync/picture/rect.h"

#include <optional>

namespace korvane {

void Picture_Fill(const PixelBuffer& target, const Rect& rect, uint32_t pixel);

// The outline of `rect`: two pixels thick, or one in Yv12.
void Picture_DrawFrame(const PixelBuffer& target, const Rect& rect, uint32_t pixel);

// To the top left corner of a target of the same format.
void Picture_Copy(const PixelBuffer& source, const PixelBuffer& target);

// Repeats the right and bottom edges of the picture in the corner of a Yv12 surface, where a scaler reads past them.
void Picture_PadEdges(const PixelBuffer& target, Size picture);

// Copies `block` of a 24- or 32-bit picture to the same place in an RGB target, except for pixels of the key colour.
void Picture_ConvertRgbBlock(const PixelBuffer& source, const PixelBuffer& target, const Rect& block,
                             std::optional<ColorRef> key);

// Converts a 24- or 32-bit picture into the top left corner of a Yuy2 or Yv12 target.
void Picture_RgbToYuv(const PixelBuffer& source, const PixelBuffer& target);

} // namespace korvane
