#include "foundation/probe/frame_probe.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using enum korvane::EFrameProbeType;
    for (const auto type : {Jpeg, H263, H263Custom, Mpeg4, H264}) {
        const auto found = korvane::ProbePictureSize(type, {data, size});
        if (found && (found->width == 0 || found->height == 0))
            std::abort();
    }
    return 0;
}
