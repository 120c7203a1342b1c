// The process-wide tables through which the engine reaches every codec and picture operation.
//
// Registration fills the built-in rows, each once. While an engine runs, rows from optional libraries may lie over
// them. Both happen before the threads that read a row use it, so reading takes no lock.
#pragma once

#include "avsync/picture/deinterlacer.h"
#include "avsync/picture/img_process.h"
#include "avsync/picture/rect.h"
#include "codecs/video/jpeg_encoder.h"
#include "foundation/base/bytes.h"
#include "foundation/packet/codec_table.h"

#include <memory>
#include <optional>

namespace korvane {

// What a decoder tells of the frame that it decoded, whatever its codec.
struct DecodedFrame {
    Size size;
    PictureFormat format = PictureFormat::Yuv420;
    bool pictureValid = true;
    bool stackedFields = false;
};

// What a video decoder is opened for: the largest picture, and the planes that it writes each picture into.
struct VideoCodecSetup {
    Size size;
    std::array<uint8_t*, 3> planes{};
    bool standardH263 = false; // H.263 pictures carry the standard's header, not the servers' own
};

// An open video decoder, fitted to one calling pattern.
class VideoCodec {
public:
    virtual ~VideoCodec() = default;
    // kOk; kErrOutOfMemory without a kernel table; or the failure of the codec's creation.
    virtual Result Open(const VideoCodecSetup& setup) = 0;
    virtual Result SetDeblocking(bool on) = 0;
    // Writes the frame's picture into the planes. `frame` stays readable for four bytes past its end. Any result but
    // kOk is the codec's own failure, and leaves `decoded` as it was.
    virtual Result Decode(ByteView frame, DecodedFrame& decoded) = 0;
};

// A row's decoder, not yet open; null when memory is short.
using TVideoDecoderEntry = std::unique_ptr<VideoCodec> (*)();

struct TVideoEncoderEntry {
    Result (*Initial)(HJPEGEncoder* handle, const TJPEGEncInitOptions* options) = nullptr;
    Result (*OneFrame)(HJPEGEncoder encoder, JpegEncFrame* frame) = nullptr;
    Result (*SetOptions)(HJPEGEncoder encoder, const TJPEGEncOption* option) = nullptr;
    Result (*Release)(HJPEGEncoder* handle) = nullptr;
};

struct TImgProcessEntry {
    Result (*Initial)(HImgProcess* handle, const ImgProcessInitOptions* options) = ImgProcess_Initial;
    Result (*Release)(HImgProcess* handle) = ImgProcess_Release;
    Result (*OneFrame)(HImgProcess handle, const TImgProcessFrame* frame) = ImgProcess_OneFrame;
};

struct TDeinterlacerEntry {
    Result (*Initial)(HDeinterlacer* handle, const TDeinterlacerInitOptions* options) = DeInterlacer_Initial;
    Result (*Release)(HDeinterlacer* handle) = DeInterlacer_Release;
    Result (*OneFrame)(HDeinterlacer handle, DeinterlacerFrame* frame) = DeInterlacer_OneFrame;
    Result (*SetOptions)(HDeinterlacer handle, const DeinterlacerOption* option) = DeInterlacer_SetOptions;
};

// One decoded frame of 16-bit sound, with room for the longest: AAC in stereo.
struct PcmFrame {
    alignas(4) std::array<int16_t, 2048> samples;
    uint32_t bytes = 0;
    uint32_t channels = 0;

    ByteView View() const { return {reinterpret_cast<const uint8_t*>(samples.data()), bytes}; }
};

// An open audio decoder, fitted to one calling pattern.
class AudioCodec {
public:
    virtual ~AudioCodec() = default;
    virtual Result Open(CodecId codec, uint32_t sampleRate) = 0;
    // `pcm` arrives as a frame of silence. Any result but kOk is a failure.
    virtual Result Decode(ByteView frame, PcmFrame& pcm) = 0;
};

using TAudioDecoderEntry = std::unique_ptr<AudioCodec> (*)();

struct CodecTables {
    struct LayeredRow {
        TVideoDecoderEntry builtIn = nullptr;
        TVideoDecoderEntry library = nullptr;
    };

    LayeredRow& Video(VideoRow row) { return videoDecoders[static_cast<size_t>(row)]; }
    TAudioDecoderEntry& Audio(AudioRow row) { return audioDecoders[static_cast<size_t>(row)]; }

    std::array<LayeredRow, kVideoRows> videoDecoders{};
    std::array<TAudioDecoderEntry, kAudioRows> audioDecoders{};
    TVideoEncoderEntry jpegEncoder;
    TImgProcessEntry imgProcess;
    TDeinterlacerEntry deinterlacer;
    bool audioModule = false;
    bool renderHooks = false;
};

inline CodecTables& Codecs()
{
    static CodecTables tables;
    return tables;
}

} // namespace korvane
