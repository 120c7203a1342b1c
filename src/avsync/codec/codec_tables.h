// The process-wide tables through which the engine reaches every codec and picture operation.
//
// Registration fills the built-in rows, each once. While an engine runs, rows from optional libraries may lie over
// them. Both happen before the threads that read a row use it, so reading takes no lock.
#pragma once

#include "avsync/picture/deinterlacer.h"
#include "avsync/picture/img_process.h"
#include "codecs/video/jpeg_encoder.h"
#include "foundation/base/bytes.h"
#include "foundation/packet/codec_id.h"

#include <memory>
#include <optional>

namespace korvane {

// The creation and frame records are the codec's own.
struct TVideoDecoderEntry {
    Result (*Initial)(HVideoDecoder* handle, void* options) = nullptr;
    Result (*OneFrame)(HVideoDecoder decoder, void* frame) = nullptr;
    Result (*GetDecFrame)(HVideoDecoder decoder) = nullptr;
    Result (*SetOptions)(HVideoDecoder decoder, const VideoCodecOption* option) = nullptr;
    Result (*Release)(HVideoDecoder* handle) = nullptr;
    Result (*GetKernelTable)(VideoKernels** table, uint32_t, uint32_t) = nullptr; // these two may be missing
    void (*FreeKernelTable)(VideoKernels** table) = nullptr;
};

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
    virtual Result Open(EMediaCodecId codec, uint32_t sampleRate) = 0;
    // `pcm` arrives as a frame of silence. Any result but kOk is a failure.
    virtual Result Decode(ByteView frame, PcmFrame& pcm) = 0;
};

using TAudioDecoderEntry = std::unique_ptr<AudioCodec> (*)();

enum class VideoRow { H263, Jpeg, Mpeg4, H264 };
enum class AudioRow { G7221, G729, Aac, Amr, G711 };

struct CodecTables {
    struct LayeredRow {
        TVideoDecoderEntry builtIn;
        std::optional<TVideoDecoderEntry> library;
    };

    LayeredRow& Video(VideoRow row) { return videoDecoders[static_cast<size_t>(row)]; }
    TAudioDecoderEntry& Audio(AudioRow row) { return audioDecoders[static_cast<size_t>(row)]; }

    std::array<LayeredRow, 4> videoDecoders{};
    std::array<TAudioDecoderEntry, 5> audioDecoders{};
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
