#include "codec/audio_stream.h"

// The first byte says whether DTX is on, and how often the samples repeat: the voice detector needs seconds to settle.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    std::vector<uint8_t> samples;
    for (int repeats = 1 + data[0] / 32; repeats > 0; --repeats)
        samples.insert(samples.end(), data + 1, data + size);
    korvane::tool::EncodeG729(samples, data[0] % 2 != 0, [](korvane::ByteView) {});
    return 0;
}
