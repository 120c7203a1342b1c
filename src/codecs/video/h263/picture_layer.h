// The groups of blocks and macroblocks of a baseline H.263 picture (ITU-T H.263 §5.2 to §5.4), which is also what
// follows MPEG-4's short video header.
#pragma once

#include "codecs/video/h263/reconstructor.h"
#include "foundation/probe/h263_header.h"

namespace korvane::video {

// Decodes into the current frame and leaves `in` at a byte boundary. Refuses optional modes.
bool DecodeH263Picture(BitReader& in, const TH263PictureHeader& header, VectorRange range, Reconstructor& picture);

} // namespace korvane::video
