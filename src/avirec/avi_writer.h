// The choice of compressor and audio format, and the writer that applies them to one file at a time.
// One thread at a time may use an object. Results are the kAviRecErr codes.
#pragma once

#include "avirec/avi_file.h"
#include "avirec/platform.h"

namespace korvane {

// The functions give kFailed, and change nothing, for a cancelled dialog or an unusable choice.
struct AviChoices {
    Result SetCompressor(const AviCompressor& choice);
    Result SetAudioFormat(const AviAudioFormat& format);
    Result ChooseCompressor(HWND__* parent, const char* title, const AviPictureShape& shape);
    Result ChooseAudioFormat(HWND__* parent, const char* title, const AviPcmShape& shape);

    AviCompressor compressor;
    AviAudioFormat audioFormat;
};

// The 24-bit shape in which pictures of this size are recorded with that compressor.
AviPictureShape RecordingShape(const AviCompressor& compressor, uint32_t width, uint32_t height);

class AviWriter {
public:
    ~AviWriter() { IgnoreResult(Close()); }

    // The file keeps the choices that it was opened with.
    Result Open(const std::string& path, FileMode mode, const AviChoices& choices);
    Result Close();
    const AviFile& Container() const { return file_; }

    // Pictures that the compressor does not take are stored uncompressed.
    Result CreateVideoStream(uint32_t width, uint32_t height, uint32_t frameRate);
    // When the chosen format cannot be had from `wanted`, the stream asks for 16000 Hz mono; when not from that either,
    // it stores `wanted` as it is.
    Result CreateAudioStream(const AviPcmShape& wanted);
    // What the streams must be given; nothing before they are created.
    const std::optional<AviPictureShape>& PictureShape() const { return pictureShape_; }
    const std::optional<AviPcmShape>& SoundShape() const { return soundShape_; }

    // No pixels repeat the last picture.
    Result WriteVideo(ByteView pixels);
    Result WriteAudio(ByteView pcm);

    uint32_t LastFrameBytes() const { return lastFrameBytes_; }
    uint32_t SoundBytesPerSecond() const { return stored_.bytesPerSecond; }

private:
    bool TryAudioSource(const AviPcmShape& shape);
    Result PassSound(ByteView pcm, bool last);

    AviFile file_;
    AviChoices choices_;

    std::optional<AviPictureShape> pictureShape_;
    std::unique_ptr<PictureCompressor> compressor_;
    uint32_t lastFrameBytes_ = 0;

    std::optional<AviPcmShape> soundShape_;
    AviAudioFormat stored_;
    std::unique_ptr<SoundConverter> converter_;
    std::vector<uint8_t> sound_; // in the stored format, until it is worth a chunk
};

} // namespace korvane
