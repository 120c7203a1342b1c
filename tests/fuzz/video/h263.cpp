#include "fuzz/video/decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using enum korvane::EFrameProbeType;
    korvane::test::FuzzDecoder(H263Custom, {176, 120}, {data, size});
    return korvane::test::FuzzDecoder(H263, {176, 144}, {data, size});
}
