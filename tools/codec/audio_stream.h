// One interface over the four audio decoders' public entries, and the G.729 encoder, with buffers of their own.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "foundation/base/bytes.h"
#include "foundation/base/result.h"

namespace korvane::tool {

enum class AudioFormat {
    Aac, // ADTS, ADIF, or raw blocks at the rate given
    AmrSerial,
    AmrPacked,
    AmrStorage,
    G729,
    G729Typed,
    G7221At24k,
    G7221At32k,
};

using SampleView = std::span<const int16_t>;

class AudioDecoder {
public:
    // Throws when the decoder refuses to be created.
    static std::unique_ptr<AudioDecoder> Open(AudioFormat format, uint32_t sampleRate = 0);
    virtual ~AudioDecoder() = default;

    // The bytes must stay until the frames in them have been decoded.
    virtual Result Attach(ByteView frames) = 0;
    virtual Result DecodeNext() = 0;
    virtual bool InputLeft() const = 0;
    // Of the last frame, interleaved. The buffer has no spare sample beyond what the largest frame needs.
    SampleView Samples() const { return SampleView{samples_}.first(sampleCount_); }

    Result Decode(ByteView frame);
    // Throws at a refused frame.
    void DecodeAll(ByteView frames, const std::function<void(SampleView)>& onFrame);

protected:
    explicit AudioDecoder(size_t frameSamples) : samples_(frameSamples), sampleCount_(frameSamples) {}

    std::vector<int16_t> samples_;
    size_t sampleCount_;
};

// The frames of an .amr file. Throws when it is none.
ByteView AmrFileFrames(ByteView file);

// Hands over typed frames. A last, incomplete frame of samples is filled up with silence.
void EncodeG729(ByteView samples, bool dtx, const std::function<void(ByteView)>& onFrame);

} // namespace korvane::tool
