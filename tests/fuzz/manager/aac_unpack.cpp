/*
 * Unpacks the input with room for eight unit sizes and aborts if more bytes were used than given
 * or the sizes miss the units' total.
 */
#include "streaming/parsers/rtp_m4a_unpack.h"

#include <cstdlib>
#include <numeric>

using namespace korvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::array<uint32_t, 8> sizes;
    TRTPM4AUnpackResult result;
    IgnoreResult(RTPM4AUnpack_Unpack({data, size}, sizes, &result));
    if (result.bytesUsed > size ||
        std::accumulate(sizes.begin(), sizes.begin() + result.unitCount, size_t{0}) != result.units.size())
        std::abort();
    return 0;
}
