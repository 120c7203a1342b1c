/*
 * Decodes the input as JPEG, in pictures of at most 41x35.
 */
#include "fuzz/video/decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using enum korvane::FrameProbeType;
    return korvane::test::FuzzDecoder(Jpeg, {41, 35}, {data, size});
}
