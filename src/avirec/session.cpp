/*
 * Records a stream of pictures and sound into one AVI file after another. Each input first passes
 * PrepareStream, which makes sure that the open file has room and a stream of that kind, and then
 * goes to the timeline. The timeline decides where the input belongs and calls back into FillSlot
 * and WriteSound, which hand the data to the writer. Every file has its own timeline, and
 * CloseFile lets it even out the streams before the writer closes.
 */
#include "avirec/session.h"

#include "foundation/os/clock.h"
#include "foundation/packet/data_packet.h"

#include <utility>

namespace korvane {
namespace {

constexpr uint64_t kSmallestSizeLimit = 51200;
constexpr uint64_t kLargestSizeLimit = 0xFFFF82FF;
constexpr uint32_t kHighestFrameRate = 1000;
constexpr uint64_t kSpareBytes = 1 << 20;
constexpr uint64_t kSecondsPerMinute = 60;
constexpr uint32_t kOwnersBmp24 = 6;

// NAME(number).avi. A dot in a folder's name is not an extension.
FilePath SplitName(const std::string& path, uint32_t number)
{
    std::wstring name{FilePath{path}.Wide()};
    // With number 2, "a.b\clip.avi" becomes "a.b\clip(2).avi", and in "a.b\clip" the last mark is
    // the backslash, so nothing is cut off.
    if (const size_t mark = name.find_last_of(L".\\/"); mark != std::wstring::npos && name[mark] == L'.')
        name.erase(mark);
    return name + L'(' + std::to_wstring(number) + L").avi";
}

} // namespace

Result AviRecSession::Start(const TAviRecStartParam& start)
{
    // All checks come before CloseFile, so a refused start leaves the current recording running.
    if (start.fileName.empty())
        return kAviRecErrNoFileName;
    const bool fixedSize = start.videoEnabled && !(start.flags & kAviRecSizeFromPicture);
    const bool fixedFormat = start.audioEnabled && !(start.flags & kAviRecFormatFromAudio);
    if ((fixedSize && (!IsRecordableSize(start.video.width, start.video.height) || start.video.bitCount == 0)) ||
        (fixedFormat && !IsRecordableSound(start.audio)) || start.frameRate == 0 || start.frameRate > kHighestFrameRate)
        return kErrBadArgument;

    // A start while recording closes the last file as well as it can; a host that wants to know stops first.
    IgnoreResult(CloseFile());
    start_ = start;
    splits_ = 0;
    // Left empty, the shape is taken from the first picture in Input, and then holds for the split
    // files too.
    pictureSource_ = fixedSize ? std::optional{start.video} : std::nullopt;
    soundSource_ =
        fixedFormat ? std::optional{AviPcmShape{start.audio.channels, start.audio.sampleRate}} : std::nullopt;
    soundInput_ = {};
    // Has to precede OpenFile, which hands `choices` to the writer.
    AdoptSettings();
    return OpenFile(start.fileName, FileMode::Overwrite);
}

void AviRecSession::AdoptSettings()
{
    // The exchange stores the new counter and compares the old one. A choice made for this session
    // alone therefore survives further starts until the settings' counter moves again.
    if (std::exchange(adopted.video, settings.changes.video) != settings.changes.video)
        choices.compressor = settings.choices.compressor;
    if (std::exchange(adopted.audio, settings.changes.audio) != settings.changes.audio)
        choices.audioFormat = settings.choices.audioFormat;
}

Result AviRecSession::Stop()
{
    return CloseFile();
}

Result AviRecSession::OpenFile(const std::string& path, FileMode mode)
{
    // The base is private, so the conversion must happen here, not inside the optional.
    timeline_.emplace(static_cast<AviTimelineSink&>(*this), start_.frameRate, start_.videoEnabled);
    return writer_.Open(path, mode, choices);
}

Result AviRecSession::CloseFile()
{
    // Evening out still writes through the sink, so it needs the open file. The writer is closed
    // even if this fails, and the first error is the one returned.
    const Result evened = writer_.Container().IsOpen() ? CatchOutOfMemory([&] { return timeline_->EvenOut(); }) : kOk;
    // The canvas has this file's picture shape; the next file may have another.
    canvas_.reset();
    const Result closed = writer_.Close();
    return Failed(evened) ? evened : closed;
}

AviRecFileSize AviRecSession::FileSize() const
{
    if (!writer_.Container().IsOpen())
        return {};
    return {FileBytes(), timeline_->RecordedMs()};
}

bool AviRecSession::Takes(AviRecKind kind) const
{
    return kind == AviRecKind::Picture ? start_.videoEnabled : kind == AviRecKind::Audio && start_.audioEnabled;
}

Result AviRecSession::InputDecoded(void* session, AviRecKind kind, const AviRecMedia* media)
{
    // The pointer must be the `this` that CreateDecoder put into the sink, since it is cast back
    // unchecked.
    if (!session || !media)
        return kErrBadArgument;
    return CatchOutOfMemory([&] { return static_cast<AviRecSession*>(session)->Input(kind, *media); });
}

Result AviRecSession::CreateDecoder()
{
    // The sink is gone when this returns, so the owner must copy what it keeps of it.
    const AviRecSink sink{InputDecoded, this, kOwnersBmp24};
    return settings.callbacks.createDecoder(settings.owner, &decoder, &sink);
}

Result AviRecSession::InputPacket(const TDataPacketInfo& packet)
{
    const bool wanted = Takes(IsAudioCodec(packet.codec) ? AviRecKind::Audio : AviRecKind::Picture);
    return wanted ? settings.callbacks.inputPacket(decoder, &packet) : kOk;
}

Result AviRecSession::Input(AviRecKind kind, const AviRecMedia& media)
{
    if (!Takes(kind))
        return kOk;
    if (!writer_.Container().IsOpen())
        return kAviRecErrNoFile;
    // Widened before multiplying: 5,000,000 seconds make 5,000,000,000 ms, which 32 bits cannot
    // hold.
    const int64_t time = int64_t{media.seconds} * 1000 + media.milliseconds;
    const uint64_t tickMs = param_.tickMs ? param_.tickMs() : OSTime_GetTickMs64();

    if (kind == AviRecKind::Picture) {
        const std::optional<DibPicture> picture = pictureInput_.Read(media);
        if (!picture)
            return kErrBadArgument;
        pictureSource_ = pictureSource_.value_or(picture->shape);
        // FillSlot reads these while InputPicture runs, so they are set first. They refer to the
        // caller's data and mean nothing after this call.
        media_ = &media;
        picture_ = *picture;
        const Result result = PrepareStream(kind);
        return Failed(result) ? result : timeline_->InputPicture(time, tickMs);
    }

    const std::optional<AviPcmShape> shape = SoundInput::ShapeOf(media);
    if (!shape)
        return kAviRecErrAudioInput;
    soundSource_ = soundSource_.value_or(*shape);
    if (const Result result = PrepareStream(kind); Failed(result))
        return result;
    // Has a value only because PrepareStream has created the stream.
    const AviPcmShape target = *writer_.SoundShape();
    return timeline_->InputSound(time, tickMs, soundInput_.Convert(media.data, *shape, target), target);
}

// Gives the input a file with room for it, and a stream.
Result AviRecSession::PrepareStream(AviRecKind kind)
{
    const auto create = [&] {
        if (kind == AviRecKind::Audio)
            return writer_.SoundShape() ? kOk : writer_.CreateAudioStream(*soundSource_);
        return writer_.PictureShape()
                   ? kOk
                   : writer_.CreateVideoStream(pictureSource_->width, pictureSource_->height, start_.frameRate);
    };
    // After a split the new file has no streams, so this kind's is created again; the other kind's
    // waits for its own next input.
    if (const Result result = create(); Failed(result) || !IsFull())
        return result;
    const Result result = Split();
    return Failed(result) ? result : create();
}

bool AviRecSession::IsFull() const
{
    // A file takes at least one input before it can be full, so even a tiny limit cannot cause
    // endless splits.
    if (!writer_.Container().HasChunks())
        return false;
    const auto slots = static_cast<uint64_t>(timeline_->Slots());
    // A file of pictures is as long as its slots; one of sound alone, as its sound.
    const uint64_t seconds =
        writer_.PictureShape() ? slots / start_.frameRate : static_cast<uint64_t>(timeline_->SoundMs()) / 1000;
    if (timeLimitSeconds_ && seconds >= *timeLimitSeconds_)
        return true;
    // The next frame is allowed twice the size of the last: with a limit of 51200 and a last frame
    // of 10000 bytes, the file is full above 31200.
    if (sizeLimit_ != 0 && FileBytes() + 2 * uint64_t{writer_.LastFrameBytes()} > sizeLimit_)
        return true;

    // The most that one more input and the evening out can add.
    const auto longestSeconds = static_cast<uint64_t>(timeline_->LengthMs() + AviTimeline::kLongestGapMs) / 1000 + 2;
    uint64_t owed = kSpareBytes;
    // One input writes at most two whole pictures, a black one in slot 0 and its own. Other slots
    // are repeats, counted as bare chunk overhead.
    if (const auto& shape = writer_.PictureShape())
        owed += 2 * uint64_t{shape->Bytes()} + (longestSeconds * start_.frameRate - slots) * kAviChunkOverhead;
    if (writer_.SoundShape()) {
        const uint64_t silence = (longestSeconds - timeline_->SoundMs() / 1000) * writer_.SoundBytesPerSecond();
        owed += silence + silence / 4; // with its chunks' overhead at the lowest rates
    }
    return FileBytes() + owed >= kAviMaxFileBytes;
}

Result AviRecSession::Split()
{
    if (const Result result = CloseFile(); Failed(result))
        return result;
    for (;;) {
        // The count runs on from split to split, so numbers already tried are not tried again.
        const FilePath name = SplitName(start_.fileName, ++splits_);
        const std::optional<std::string> path = ExactAnsiPath(name.Wide());
        const Result result = path ? OpenFile(*path, FileMode::CreateNew) : kAviRecErrOpen;
        // Only a name that is already taken leads to the next number. Any other failure would
        // recur with every name and keep the loop going.
        if (!Failed(result) || !PathExists(name))
            return result;
    }
}

Result AviRecSession::FillSlot(Slot content)
{
    if (content == Slot::Repeat)
        return writer_.WriteVideo({});
    if (content == Slot::Black)
        return writer_.WriteVideo(std::vector<uint8_t>(writer_.PictureShape()->Bytes()));
    // Comes before Render, and so before the owner's onDraw for the same picture.
    if (param_.onPictureWritten)
        param_.onPictureWritten(param_.notifyContext, {media_->seconds, media_->milliseconds});
    ByteView pixels = picture_.pixels;
    const Result result = Render(pixels);
    return Failed(result) ? result : writer_.WriteVideo(pixels);
}

// Pictures that have the file's shape, and nothing drawn on them, are written from where they are.
Result AviRecSession::Render(ByteView& pixels)
{
    const AviPictureShape& shape = *writer_.PictureShape();
    if (picture_.shape == shape && !param_.onDraw)
        return kOk;
    if (!canvas_)
        canvas_ = PictureCanvas::Open(shape);
    if (!canvas_ || !canvas_->Show(picture_.shape, picture_.pixels))
        return kAviRecErrVideoStream;
    // Drawn after Show, which fills the whole canvas and would cover it.
    if (param_.onDraw)
        canvas_->LetOwnerDraw(param_, media_->seconds, withLocalTime_);
    pixels = canvas_->Pixels();
    return kOk;
}

Result AviRecSession::WriteSound(std::span<const int16_t> samples)
{
    return writer_.WriteAudio({reinterpret_cast<const uint8_t*>(samples.data()), samples.size_bytes()});
}

void AviRecSession::Set(avirec_option::SizeLimit limit)
{
    const uint64_t bytes = limit.bytes;
    // 0 stays "no limit" instead of being raised to the smallest one, as 1000 is to 51200.
    sizeLimit_ = bytes == 0 ? 0 : std::clamp(bytes, kSmallestSizeLimit, kLargestSizeLimit);
}

void AviRecSession::Set(avirec_option::TimeLimit limit)
{
    const uint64_t minutes = limit.minutes;
    // The cap keeps the product from wrapping round to a short limit. Zero minutes count as no
    // limit, and 5 give 300 seconds.
    timeLimitSeconds_ = limit.enabled && minutes != 0
                            ? std::optional{std::min(minutes, UINT64_MAX / kSecondsPerMinute) * kSecondsPerMinute}
                            : std::nullopt;
}

} // namespace korvane
