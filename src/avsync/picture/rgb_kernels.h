// Studio-range BT.601 YUV to RGB. The plain and the SSE2 kernels give the same bytes, for any even width.
#pragma once

#include "avsync/picture/picture.h"

namespace korvane {

// `pitch` is in bytes, and negative to write the rows upwards from `firstRow`.
using RgbKernel = void (*)(const YuvPicture& source, uint8_t* firstRow, ptrdiff_t pitch);

// Null unless `input` is a decoder's planar format and `output` an RGB one.
RgbKernel FindRgbKernel(PictureFormat input, PictureFormat output, bool sse2);

} // namespace korvane
