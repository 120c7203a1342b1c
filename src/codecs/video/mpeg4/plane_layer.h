// The macroblocks of one MPEG-4 plane: video packets, data partitioning, and the end of the plane.
#pragma once

#include "codecs/video/mpeg4/plane_header.h"
#include "codecs/video/mpeg4/texture.h"

namespace korvane::video {

// Decodes a coded plane into the current frame. Any syntax error fails it; only a predicted plane that ends early, at a
// start code, is completed from the reference.
bool DecodeMpeg4Plane(BitReader& in, const TMp4VObjectLayer& layer, PlaneHeader& header, Reconstructor& picture,
                      MacroblockEdges* edges);

} // namespace korvane::video
