// The same speech in every audio codec that the engine plays.
#pragma once

#include "codecs/audio/amr/amr_decoder.h"
#include "codecs/audio/signals.h"
#include "foundation/packet/data_packet.h"

namespace korvane::test {

// Pairs encoded frames with the PCM they should decode to, for tests that loop over codecs.
// EveryCodec builds the list afresh on each call, from stored vectors for G.729 and G.722.1 and
// from split files for AMR and AAC, whose samples come from DecodeEach.
struct Clip {
    const char* name;
    CodecId codec;
    uint32_t sampleRate;
    std::vector<Bytes> frames;
    Pcm samples; // mono, from the decoder on its own
};

inline std::vector<Clip> EveryCodec()
{
    std::vector<Bytes> storage = SplitAmrFile(ReadBytes(AmrFile(7)));
    std::erase_if(storage, [](const Bytes& frame) { return frame.size() != kAmrMaxFrameBytes; }); // the pauses
    // Copying the frames gives each output buffer its full size before the reorder writes into it.
    std::vector<Bytes> packed = storage;
    for (size_t i = 0; i < storage.size(); ++i) {
        uint32_t size = 0;
        IgnoreResult(AMRDec_ReorderFrame(storage[i].data(), kAmrMaxFrameBytes, &size, packed[i].data()));
    }
    // Both AMR clips share these samples, since packing changes the layout of a frame and not its
    // speech.
    const Pcm amr = DecodeEach(AudioFormat::AmrStorage, storage);
    const std::vector<Bytes> aac = SplitAdts(ReadBytes(AacFile(8000, 1, "-b:a 16k")));
    return {
        {"G.729", CodecId::G729A, 8000, G729DtxFrames(), ReadPcm(VectorPath("g729ab.pcm"))},
        {"G.722.1, 24k", CodecId::G7221, 16000, SplitEvery(Vector("g7221-24k.bit"), 60),
         ReadPcm(VectorPath("g7221-24k.pcm"))},
        {"G.722.1, 32k", CodecId::G7221, 16000, SplitEvery(Vector("g7221-32k.bit"), 80),
         ReadPcm(VectorPath("g7221-32k.pcm"))},
        {"AMR, storage", CodecId::Samr, 8000, storage, amr},
        {"AMR, packed", CodecId::Gamr, 8000, packed, amr},
        {"AAC", CodecId::Aac, 8000, aac, DecodeEach(AudioFormat::Aac, aac)},
    };
}

} // namespace korvane::test
