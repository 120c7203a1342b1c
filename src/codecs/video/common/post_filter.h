// The deblocking and deringing filters of ISO/IEC 14496-2 Annex F. They shape what is shown, never a reference picture.
#pragma once

#include "codecs/video/common/plane.h"

namespace korvane::video {

// Filters the edges between whole 8 x 8 blocks, in place.
void PostFilter_Deblock(const Plane& plane, int quantiser);

// From one 4:2:0 picture into another. Reads and writes whole macroblocks, so both must extend that far.
void PostFilter_Dering(const Picture& source, const Picture& destination, int quantiser);

} // namespace korvane::video
