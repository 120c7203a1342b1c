#include "fuzz/video/decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using enum korvane::FrameProbeType;
    // The smallest short-header picture just fits.
    return korvane::test::FuzzDecoder(Mpeg4, {128, 96}, {data, size});
}
