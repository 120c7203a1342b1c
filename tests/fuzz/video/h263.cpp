#include "fuzz/video/decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using enum korvane::FrameProbeType;
    // The servers' own header, or the standard's, as the first byte says.
    if (size == 0)
        return 0;
    constexpr int kMostFrames = 4;
    return data[0] & 1 ? korvane::test::FuzzDecoder(H263Custom, {176, 120}, {data + 1, size - 1}, kMostFrames)
                       : korvane::test::FuzzDecoder(H263, {176, 144}, {data + 1, size - 1}, kMostFrames);
}
