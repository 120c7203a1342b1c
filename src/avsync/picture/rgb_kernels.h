// Studio-range BT.601 YUV to RGB. Every set of kernels gives the same bytes as the plain one, for any even width.
#pragma once

#include "avsync/picture/picture.h"
#include "foundation/cpu/cpu_detect.h"

namespace korvane {

// `pitch` is in bytes, and negative to write the rows upwards from `firstRow`.
using RgbKernel = void (*)(const YuvPicture& source, uint8_t* firstRow, ptrdiff_t pitch);

// Each set needs the instructions of the one before it, and falls back on that one's kernel where it has none of its
// own.
enum class RgbKernelSet { Plain, Sse2, Ssse3 };

// The newest set that `cpu` can run.
RgbKernelSet BestRgbKernelSet(const TCpuFeatures& cpu);

// Null unless `input` is a decoder's planar format and `output` an RGB one.
RgbKernel FindRgbKernel(PictureFormat input, PictureFormat output, RgbKernelSet set);

} // namespace korvane
