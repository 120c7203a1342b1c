// What the audio decoders' fuzz targets share. After a byte of the target's own, the input is a run of packets, each
// a 16-bit length and that many bytes. Every packet gets a buffer of its exact size.
#pragma once

#include "codec/audio_stream.h"

namespace korvane::test {

// Enough frames for a decoder's state to build up (concealment of lost frames, comfort noise over a pause), and few
// enough that a second of fuzzing tries thousands of inputs.
inline constexpr int kMostFrames = 6;

inline int DecodePackets(ByteView input, std::initializer_list<tool::AudioFormat> formats)
{
    if (input.empty())
        return 0;
    const auto decoder = tool::AudioDecoder::Open(formats.begin()[input[0] % formats.size()], 400u * input[0]);
    int frames = 0;
    for (input = input.subspan(1); input.size() >= 2 && frames < kMostFrames;) {
        const size_t length = std::min<size_t>(input[0] << 8 | input[1], input.size() - 2);
        const std::vector<uint8_t> packet(input.begin() + 2, input.begin() + 2 + static_cast<ptrdiff_t>(length));
        input = input.subspan(2 + length);
        Result result = decoder->Decode(packet);
        for (++frames; result == kOk && decoder->InputLeft() && frames < kMostFrames; ++frames)
            result = decoder->DecodeNext();
    }
    return 0;
}

} // namespace korvane::test
