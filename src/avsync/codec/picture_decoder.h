// The video decoder object: compressed frames of any codec and size in, finished planar pictures out.
// It opens and reopens the codec as the stream demands, doubles the lines of field pictures and deinterlaces.
// One thread at a time may use an object.
#pragma once

#include "avsync/codec/picture_converter.h"
#include "avsync/picture/mem_ops.h"
#include "avsync/picture/rect.h"

namespace korvane {

struct DecodeSettings {
    bool standardH263 = false;
    bool deblocking = false;
    bool deinterlace = false;
    DeinterlaceMethod method = DeinterlaceMethod::MotionAdaptive;
    uint32_t fieldOrder = 1;
    bool anySize = false;          // a stream's sides must be multiples of 8; a still picture's need not
    bool fieldsInAnyCodec = false; // wide, flat pictures of any codec but 360 wide count as single fields
};

// The room a JPEG frame's picture needs, from every frame header in it, of any coding process, wherever a decoder
// might find one: 4:2:0 only when each has three components, the first sampled 2 x 2 and the others 1 x 1. Room for
// 4:4:4 holds every other sampling of one or three components, none of whose planes is larger than the picture.
// PictureFormat::None for a frame header that cannot be sized so (another number of components, or a sampling factor
// outside 1..4), which is refused; nothing when the frame holds no frame header, which no decoder can then read.
std::optional<PictureFormat> JpegRoom(ByteView frame);

class PictureDecoder {
public:
    PictureDecoder() = default;
    ~PictureDecoder() { Close(); }

    // kOk with a new picture. Without one: kAvSyncErrNoPictureYet or kAvSyncIncompletePicture, which are no fault of
    // the frame; kFailed for an unknown or refused size; kAvSyncErrNoDecoder; kAvSyncErrDecode; or the code of a
    // failed opening. The last picture survives unless the codec had to be reopened.
    Result Decode(CodecId codec, bool keyFrame, ByteView frame, const DecodeSettings& settings);
    void Close();

    bool HasPicture() const { return picture_.width > 0; }
    // The last frame was of a form that this decoder cannot show at all: a codec without a decoder, or a picture size
    // or layout that it refuses, also in the key frame that it is predicted from. Its other failures may pass with the
    // next key frame.
    bool Refused() const { return refused_; }
    const YuvPicture& Picture() const { return picture_; }
    // The picture is no longer as it was coded.
    bool Altered() const { return picture_.planes[0] != coded_.planes[0]; }
    PictureConverter& Converter() { return converter_; }

private:
    struct Stream {
        CodecId codec = CodecId::None;
        Size size;
        bool standardH263 = false;
        PictureFormat room = PictureFormat::Yuv420; // the sampling the coded picture's memory holds
        bool operator==(const Stream&) const = default;
    };
    struct DeinterlacerKey {
        Size size;
        int pitch = 0;
        PictureFormat format{};
        bool stacked = false;
        uint32_t fieldOrder = 0;
        bool operator==(const DeinterlacerKey&) const = default;
    };

    Result Prepare(CodecId codec, bool keyFrame, ByteView frame, const DecodeSettings& settings);
    Result Open(const Stream& stream, TVideoDecoderEntry entry);
    Result RunCodec(ByteView frame, bool& stackedFields);
    void DoubleLines();
    bool Deinterlace(bool stackedFields, const DecodeSettings& settings);
    void CloseDeinterlacer();

    Stream stream_;
    std::unique_ptr<VideoCodec> codec_; // open for stream_
    std::optional<bool> deblocking_;    // as the codec was last told
    bool awaitingKeyFrame_ = false;
    bool refused_ = false;

    MemBlock codedMemory_, reducedMemory_, finishedMemory_;
    YuvPicture coded_, picture_;
    PictureConverter converter_;

    TDeinterlacerEntry deinterlacerEntry_;
    HDeinterlacer deinterlacer_ = nullptr;
    DeinterlacerKey deinterlacerKey_;
};

} // namespace korvane
