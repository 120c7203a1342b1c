/*
 * Turns pictures and PCM sound into the chunks of an AviFile, compressing or converting them as an
 * AviChoices asks. Choices are checked when they are set and copied by Open; CreateVideoStream and
 * CreateAudioStream then set up the compressor or converter and describe the streams. WriteVideo
 * passes on one chunk for a picture, while sound gathers in sound_ until PassSound has enough for
 * a chunk. Close writes the sound that is left before it finishes the file.
 */
#include "avirec/avi_writer.h"

namespace korvane {
namespace {

constexpr uint32_t kBitmapHeaderBytes = 40;
constexpr size_t kWaveFormatBytes = 18;
constexpr AviPcmShape kFallbackSound{1, 16000};
// A chunk for every 10 ms block would make the index a tenth of the sound.
constexpr uint32_t kSoundChunksPerSecond = 10;

// This compressor takes no large pictures.
constexpr uint32_t kSmallPictureHandler = RiffCode("iv32");
constexpr AviPictureShape kSmallPicture{640, 480};

// Both values mean that pictures are stored as they are, but only kAviNoCompression lets
// SetCompressor skip its trial.
bool Compresses(const AviCompressor& choice)
{
    return choice.handler != 0 && choice.handler != kAviNoCompression;
}

std::vector<uint8_t> UncompressedFormat(const AviPictureShape& shape)
{
    // The vector starts as zeros, and the header's last 16 bytes, the resolutions and colour
    // counts, stay that way.
    std::vector<uint8_t> format(kBitmapHeaderBytes);
    ByteWriter out{format};
    out.U32LE(kBitmapHeaderBytes);
    out.U32LE(shape.width);
    // A positive height means that the rows run from the bottom up.
    out.U32LE(shape.height);
    out.U16LE(1); // planes
    out.U16LE(static_cast<uint16_t>(shape.bitCount));
    out.U32LE(0); // compression
    out.U32LE(shape.Bytes());
    return format;
}

AviAudioFormat PcmFormat(const AviPcmShape& shape)
{
    // 16-bit stereo has blocks of 16 / 8 * 2 = 4 bytes, which at 16000 Hz makes 64000 bytes a
    // second.
    const auto blockAlign = static_cast<uint16_t>(shape.bits / 8 * shape.channels);
    return {kAviPcmTag, static_cast<uint16_t>(shape.channels), shape.sampleRate, blockAlign * shape.sampleRate,
            blockAlign, static_cast<uint16_t>(shape.bits)};
}

// extraSize must not exceed the size of extra, which SetAudioFormat checks. TryAudioSource
// compares formats by these bytes, so whatever lies in the unused part of extra makes no
// difference.
std::vector<uint8_t> WaveFormatBytes(const AviAudioFormat& format)
{
    std::vector<uint8_t> bytes(kWaveFormatBytes + format.extraSize);
    ByteWriter out{bytes};
    out.U16LE(format.tag);
    out.U16LE(format.channels);
    out.U32LE(format.sampleRate);
    out.U32LE(format.bytesPerSecond);
    out.U16LE(format.blockAlign);
    out.U16LE(format.bits);
    out.U16LE(format.extraSize);
    out.Bytes(ByteView{format.extra}.first(format.extraSize));
    return bytes;
}

} // namespace

Result AviChoices::SetCompressor(const AviCompressor& choice)
{
    if (choice.handler != kAviNoCompression) {
        // The trial uses the shape that would really be recorded, which may be smaller than the
        // one asked for. Without a size there is nothing to try, and it is enough that the
        // compressor is installed. The wish itself is not kept.
        const AviPictureShape trial = RecordingShape(choice, choice.mustAccept.width, choice.mustAccept.height);
        if (trial.Bytes() != 0 ? !PictureCompressor::Open(choice, trial, 1) : !PictureCompressor::IsInstalled(choice))
            return kFailed;
    }
    compressor = choice;
    compressor.mustAccept = {};
    return kOk;
}

Result AviChoices::SetAudioFormat(const AviAudioFormat& format)
{
    // PCM has no extra bytes, and its count of them is often left undefined.
    const uint16_t extraSize = format.tag == kAviPcmTag ? 0 : format.extraSize;
    // blockAlign later divides the gathered sound and the stream's length, and bytesPerSecond
    // becomes the stream's rate, so zeros are refused here.
    if (extraSize > format.extra.size() || format.channels == 0 || format.sampleRate == 0 || format.blockAlign == 0 ||
        format.bytesPerSecond == 0)
        return kFailed;
    audioFormat = format;
    audioFormat.extraSize = extraSize;
    return kOk;
}

Result AviChoices::ChooseCompressor(HWND__* parent, const char* title, const AviPictureShape& shape)
{
    std::optional<AviCompressor> chosen = PictureCompressor::Choose(parent, title, shape, compressor);
    if (!chosen)
        return kFailed;
    // Opened only to learn the output format, of which as much is kept as outputFormat can hold.
    // If it does not open, the uncompressed format takes its place.
    const auto opened = Compresses(*chosen) ? PictureCompressor::Open(*chosen, shape, 1) : nullptr;
    const std::vector<uint8_t> plain = UncompressedFormat(shape);
    // Only a view, so opened and plain must both outlive it.
    const ByteView format = opened ? opened->Format() : plain;
    std::copy_n(format.begin(), std::min(format.size(), chosen->outputFormat.size()), chosen->outputFormat.begin());
    compressor = *chosen;
    return kOk;
}

Result AviChoices::ChooseAudioFormat(HWND__* parent, const char* title, const AviPcmShape& shape)
{
    const auto chosen = SoundConverter::Choose(parent, title, PcmFormat(shape), audioFormat);
    // The dialog's answer passes the same checks as a format set directly.
    return chosen ? SetAudioFormat(*chosen) : kFailed;
}

AviPictureShape RecordingShape(const AviCompressor& compressor, uint32_t width, uint32_t height)
{
    AviPictureShape shape{width, height};
    const auto tooLarge = [&] { return shape.width > kSmallPicture.width || shape.height > kSmallPicture.height; };
    if (compressor.handler != kSmallPictureHandler || !tooLarge())
        return shape;
    // 704x576 becomes 528x432, while 640x480 is within the limit and never gets here.
    shape = {width * 3 / 4, height * 3 / 4};
    if (tooLarge())
        shape.height = kSmallPicture.height;
    return shape;
}

Result AviWriter::Open(const std::string& path, FileMode mode, const AviChoices& choices)
{
    // A file still open is closed first; its owner has had the chance to close it and hear how that went.
    IgnoreResult(Close());
    choices_ = choices;
    return file_.Create(path, mode) ? kOk : kAviRecErrOpen;
}

Result AviWriter::Close()
{
    // The remaining sound must go out while the file is open. Running out of memory here becomes a
    // result, so the file is still finished. If the write fails, Append has already finished the
    // file and the Finish below returns true, which is why the last line looks at flushed as well.
    const Result flushed = file_.IsOpen() && soundShape_ ? CatchOutOfMemory([&] { return PassSound({}, true); }) : kOk;
    const bool finished = file_.Finish();
    pictureShape_.reset();
    compressor_.reset();
    lastFrameBytes_ = 0;
    soundShape_.reset();
    converter_.reset();
    sound_.clear();
    // A converter may refuse a last part of a block, which is no reason to doubt the file.
    return finished && flushed != kAviRecErrWrite ? kOk : kAviRecErrWrite;
}

Result AviWriter::CreateVideoStream(uint32_t width, uint32_t height, uint32_t frameRate)
{
    if (!file_.IsOpen())
        return kAviRecErrNoFile;
    const AviCompressor& choice = choices_.compressor;
    const AviPictureShape shape = RecordingShape(choice, width, height);
    // A compressor that does not open leaves this null and the handler 0. The pictures are then
    // stored uncompressed, and AviFile chooses their chunk code by that handler.
    compressor_ = Compresses(choice) ? PictureCompressor::Open(choice, shape, frameRate) : nullptr;
    AviStreamInfo info{.rate = frameRate, .width = shape.width, .height = shape.height};
    if (compressor_) {
        info.handler = choice.handler;
        info.format.assign(compressor_->Format().begin(), compressor_->Format().end());
    } else {
        info.format = UncompressedFormat(shape);
    }
    if (!file_.Describe(AviRecKind::Picture, std::move(info)))
        return kAviRecErrVideoStream;
    pictureShape_ = shape;
    return kOk;
}

Result AviWriter::CreateAudioStream(const AviPcmShape& wanted)
{
    if (!file_.IsOpen())
        return kAviRecErrNoFile;
    AviPcmShape shape = wanted;
    stored_ = choices_.audioFormat;
    // When both attempts fail, converter_ is null and the PCM goes into the file unchanged. When
    // the second succeeds, soundShape_ tells the caller to deliver 16000 Hz mono instead of what
    // it wanted.
    if (!TryAudioSource(wanted)) {
        if (TryAudioSource(kFallbackSound))
            shape = kFallbackSound;
        else
            stored_ = PcmFormat(wanted);
    }
    // Rate over scale gives blocks per second: 32000 bytes a second in 2-byte blocks are 16000.
    if (!file_.Describe(AviRecKind::Audio, {.scale = stored_.blockAlign,
                                            .rate = stored_.bytesPerSecond,
                                            .blockBytes = stored_.blockAlign,
                                            .format = WaveFormatBytes(stored_)}))
        return kAviRecErrAudioStream;
    soundShape_ = shape;
    return kOk;
}

bool AviWriter::TryAudioSource(const AviPcmShape& shape)
{
    const AviAudioFormat source = PcmFormat(shape);
    // Equal formats need no converter, and PassSound then copies the sound as it is.
    if (WaveFormatBytes(source) == WaveFormatBytes(stored_))
        return true;
    converter_ = SoundConverter::Open(source, stored_);
    return converter_ != nullptr;
}

Result AviWriter::WriteVideo(ByteView pixels)
{
    if (!file_.IsOpen())
        return kAviRecErrNoFile;
    // Uncompressed pixels are a key frame as they stand. An empty picture bypasses the compressor,
    // becomes an empty chunk that is no key frame, and leaves lastFrameBytes_ alone.
    std::optional<PictureCompressor::Frame> frame{{pixels, !pixels.empty()}};
    if (!pixels.empty()) {
        // Nothing has been written yet, so the file stays open and can take the next picture.
        if (compressor_ && !(frame = compressor_->Compress(pixels)))
            return kAviRecErrCompress;
        lastFrameBytes_ = static_cast<uint32_t>(frame->data.size());
    }
    return file_.Append(AviRecKind::Picture, frame->data, frame->keyFrame) ? kOk : kAviRecErrWrite;
}

Result AviWriter::WriteAudio(ByteView pcm)
{
    return file_.IsOpen() ? PassSound(pcm, false) : kAviRecErrNoFile;
}

Result AviWriter::PassSound(ByteView pcm, bool last)
{
    bool converted = true;
    if (converter_)
        converted = converter_->Convert(pcm, last, sound_);
    else
        sound_.insert(sound_.end(), pcm.begin(), pcm.end());

    // Only whole blocks are stored: with 2-byte blocks, 3201 gathered bytes give 3200 and one
    // waits for the next call. CreateAudioStream must have set stored_ by now.
    const size_t whole = sound_.size() - sound_.size() % stored_.blockAlign;
    // At 32000 bytes a second a chunk is due from 3200 bytes on; the last call writes any whole
    // block, however little there is.
    if (whole > 0 && (last || whole >= stored_.bytesPerSecond / kSoundChunksPerSecond)) {
        if (!file_.Append(AviRecKind::Audio, ByteView{sound_}.first(whole), true))
            return kAviRecErrWrite;
        sound_.erase(sound_.begin(), sound_.begin() + static_cast<ptrdiff_t>(whole));
    }
    // Reported only now, so that a failed conversion does not hold back sound that was already
    // due.
    return converted ? kOk : kAviRecErrAudioConversion;
}

} // namespace korvane
