/*
 * Runs fuzz input through DecodePackets: an even first byte picks G729Typed, an odd one G729.
 */
#include "packets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using enum korvane::tool::AudioFormat;
    return korvane::test::DecodePackets({data, size}, {G729Typed, G729});
}
