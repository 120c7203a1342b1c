// One interface over the three video decoders' public entries, with output planes of its own.
#pragma once

#include <array>
#include <functional>
#include <vector>

#include "codecs/video/h263_decoder.h"
#include "codecs/video/jpeg_decoder.h"
#include "codecs/video/mp4v_decoder.h"
#include "foundation/base/bytes.h"
#include "foundation/probe/frame_probe.h"

namespace korvane::tool {

struct DecoderFlags {
    bool outputOnDecode = true;
    bool deblocking = false;
    bool deringing = false;
    bool lumaOnlyDeblocking = false;
    bool fieldInterleave = false;
    uint32_t userDataCapacity = 0;
};

class AnyDecoder {
public:
    // Throws when the decoder refuses to be created. The planes have no spare byte beyond what `largest` can need.
    AnyDecoder(FrameProbeType codec, PictureSize largest, const DecoderFlags& flags = {});
    ~AnyDecoder();
    AnyDecoder(const AnyDecoder&) = delete;
    AnyDecoder& operator=(const AnyDecoder&) = delete;

    Result SetOption(const VideoCodecOption& option);
    // Decodes the first picture of `frame`.
    Result Decode(ByteView frame);
    Result GetDecFrame();

    // Of the last picture decoded.
    PictureSize Size() const { return size_; }
    uint32_t BytesConsumed() const { return bytesConsumed_; }
    ByteView UserData() const { return ByteView{userData_}.first(userDataBytes_); }
    // The output planes' content, tightly packed in the picture's own sampling.
    std::vector<uint8_t> Packed() const;

    // The record of the codec in use is up to date.
    TJPEGDecFrameInfo jpegInfo;
    TMp4VDecFrameInfo mpeg4Info;
    TH263DecFrameInfo h263Info;

private:
    struct Entries {
        Result (*setOptions)(HVideoDecoder, const VideoCodecOption*);
        Result (*getDecFrame)(HVideoDecoder);
        Result (*release)(HVideoDecoder*);
    };

    template <class Options>
    Options OptionsFor(PictureSize largest, const DecoderFlags& flags);
    template <class Info>
    Result Note(Result result, const Info& info);

    FrameProbeType codec_;
    uint32_t pitch_;
    std::array<std::vector<uint8_t>, 3> planes_;
    std::vector<uint8_t> userData_;
    Entries entries_{};
    HVideoDecoder handle_ = nullptr;
    PictureSize size_;
    uint32_t bytesConsumed_ = 0;
    uint32_t userDataBytes_ = 0;
};

// Decodes a raw stream, picture after picture, with a larger decoder when the pictures grow. Throws at a refused frame.
void DecodeStream(FrameProbeType codec, ByteView stream, const std::function<void(const AnyDecoder&)>& onPicture);

} // namespace korvane::tool
