// Feeds a raw stream to a decoder whose planes have no byte to spare. The stream's last byte picks the options.
#pragma once

#include "codec/video_stream.h"

namespace korvane::test {

inline int FuzzDecoder(FrameProbeType codec, PictureSize largest, ByteView stream, int mostFrames = 6)
{
    const uint8_t choice = stream.empty() ? 0 : stream.back();
    // The post-filters are slow, so they are on for few inputs, and then for the last picture only.
    const bool deblocking = choice / 16 == 1, deringing = choice / 8 == 3;
    tool::AnyDecoder decoder{codec,
                             largest,
                             {.outputOnDecode = (choice & 1) != 0 && !deblocking && !deringing,
                              .deblocking = deblocking,
                              .deringing = deringing,
                              .fieldInterleave = (choice & 2) != 0,
                              .userDataCapacity = 16}};
    for (int frame = 0; frame < mostFrames && !stream.empty(); ++frame) {
        const bool decoded = !Failed(decoder.Decode(stream));
        stream = stream.subspan(decoded ? decoder.BytesConsumed() : (stream.size() + 3) / 4);
    }
    IgnoreResult(decoder.GetDecFrame());
    return 0;
}

} // namespace korvane::test
