#include "foundation/probe/frame_probe.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using enum korvane::FrameProbeType;
    for (const auto type : {Jpeg, H263, H263Custom, Mpeg4, H264}) {
        const auto found = korvane::ProbePictureSize(type, {data, size});
        if (found && (found->width == 0 || found->height == 0 || korvane::HasEmptyPictureSize(type, {data, size})))
            std::abort();
        // A cut frame gives the whole frame's size or none. An H.264 frame may repeat its parameter set with
        // another size, of which the last counts.
        const auto cut = korvane::ProbePictureSize(type, {data, size / 2});
        if (type != H264 && cut && (!found || found->width != cut->width || found->height != cut->height))
            std::abort();
    }
    // What runs to its end marker stays whole whatever follows.
    if (korvane::IsWholeJpeg({data, size / 2}) && !korvane::IsWholeJpeg({data, size}))
        std::abort();
    return 0;
}
