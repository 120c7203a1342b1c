#include "codec/audio_stream.h"
#include "codecs/audio/g729/g729_frame.h"

#include <algorithm>

// The first byte says whether DTX is on, and how often the samples repeat, up to a few frames: each costs the
// searches of a whole frame.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    constexpr size_t kMostFrames = 2;
    constexpr size_t kMostBytes = kMostFrames * korvane::kG729FrameSamples * sizeof(int16_t);
    if (size == 0)
        return 0;
    std::vector<uint8_t> samples;
    for (int repeats = 1 + data[0] / 32; repeats > 0 && samples.size() < kMostBytes; --repeats)
        samples.insert(samples.end(), data + 1, data + size);
    samples.resize(std::min(samples.size(), kMostBytes));
    korvane::tool::EncodeG729(samples, data[0] % 2 != 0, [](korvane::ByteView) {});
    return 0;
}
