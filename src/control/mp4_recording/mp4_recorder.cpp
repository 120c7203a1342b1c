#include "control/mp4_recording/mp4_recorder.h"

#include "control/recording/recording_files.h"
#include "foundation/file/file.h"
#include "foundation/file/full_path.h"
#include "foundation/file/path.h"
#include "foundation/packet/codec_table.h"
#include "foundation/probe/frame_probe.h"

namespace korvane {
namespace {

constexpr int64_t kSecond = 1000000;
// Smaller times are positions in a file or a stored recording, or the time of a server whose clock was never set.
constexpr uint32_t kEarliestSeconds = 86400;
// How long frames that could begin a file may keep coming while none of them can be stored.
constexpr uint64_t kLongestWithoutSampleMs = 20000;
// How long any frames may keep coming while none can be stored: longer than any camera's group of pictures, so that
// a stream without key frames, or sound whose pictures never come, is not taken for a recording.
constexpr uint64_t kLongestWithoutKeyFrameMs = 300000;
// A file runs on until the next key frame, so the limits are called a little early.
constexpr uint64_t kSizeMargin = 102400;
constexpr int64_t kSecondsMargin = 3;

// How often the file is looked for where it was opened. A folder removed meanwhile leaves the writer writing into a
// file that nobody can find any more.
constexpr uint64_t kPlaceCheckMs = 1000;

constexpr uint64_t kRotationSpacingMs = 1000;
constexpr uint64_t kRotationBurst = 4;

constexpr uint32_t kSpeechRate = 8000;
constexpr int64_t kAmrFrameTime = 20000;
constexpr uint8_t kAmrHeaderBits = 0x7F; // the eighth is RTP's "more frames follow"
// Version and padding, all modes and comfort noise, no period, one frame to a sample.
constexpr uint8_t kAmrDescription[] = {0, 0, 0xFF, 0x81, 0, 1, 0, 0};

int64_t RawStampOf(const MediaFrame& frame)
{
    return frame.header.seconds * kSecond + int64_t{frame.header.milliseconds} * 1000;
}

// The writer's codec of a track; a track is only ever made for a codec that the file takes.
uint32_t WriterCodec(CodecId codec)
{
    const CodecRow* row = FindCodec(codec);
    return row && row->mp4Tag != 0 ? IsomTagOf(row->mp4Tag) : kIsomG711;
}

// Of a video codec that the file takes, how its pictures tell their size.
std::optional<FrameProbeType> ProbeFor(CodecId codec)
{
    const CodecRow* row = FindCodec(codec);
    return row && row->kind == CodecKind::Video && row->mp4Tag != 0 ? row->sizeProbe : std::nullopt;
}

template <typename Visit>
void ForEachAudioFrame(const MediaFrame& packet, Visit visit)
{
    std::array<uint32_t, kDataPacketMaxAudioFrames> sizes{};
    if (Failed(DataPacket_GetAudioFrameSizes(packet.bytes, sizes)))
        return;
    ByteReader in{packet.Payload()};
    for (const uint32_t size : std::span{sizes}.first(std::min(packet.header.frameCount, kDataPacketMaxAudioFrames))) {
        if (const ByteView frame = in.Bytes(size); !frame.empty())
            visit(frame);
    }
}

Mp4Failure FailureOf(Result result)
{
    return result == kIsomErrWrite ? Mp4Failure::Write : Mp4Failure::Other;
}

} // namespace

RotationAllowance::RotationAllowance(std::function<uint64_t()> tickMs)
    : tickMs_{std::move(tickMs)}, lastMs_{tickMs_()}, creditMs_{kRotationBurst * kRotationSpacingMs}
{}

bool RotationAllowance::Take()
{
    const uint64_t now = std::max(tickMs_(), lastMs_);
    creditMs_ = std::min(creditMs_ + (now - lastMs_), kRotationBurst * kRotationSpacingMs);
    lastMs_ = now;
    if (creditMs_ < kRotationSpacingMs)
        return false;
    creditMs_ -= kRotationSpacingMs;
    return true;
}

template <typename Body>
Mp4Failure Mp4Recorder::Guarded(Body&& body)
{
    if (Failed(CatchOutOfMemory([&] { return body(), kOk; })))
        Fail(Mp4Failure::Other);
    return failure_;
}

void Mp4Recorder::Fail(Mp4Failure failure)
{
    if (failure_ == Mp4Failure::None)
        failure_ = failure;
    CloseFile();
}

void Mp4Recorder::OpenFile(bool continuation)
{
    settings_ = loadSettings_();
    if (const DiskRoom room = CheckDiskRoom(settings_.folder, 0, settings_.untrusted); room != DiskRoom::Enough)
        return Fail(room == DiskRoom::Low ? Mp4Failure::DiskLow : Mp4Failure::NoPath);
    std::optional<std::string> name = ClaimAutomaticName(
        settings_.folder, settings_.prefix, settings_.timedNames ? std::optional{TimeForFileName()} : std::nullopt,
        {.extension = "mp4", .untrusted = settings_.untrusted, .continuation = continuation});
    if (!name)
        return Fail(Mp4Failure::Naming);
    file_ = {std::move(*name), settings_.timedNames || continuation || settings_.untrusted};
    pendingAudioFormat_.reset();
    nextStreamId_ = 1;
    video_.streamId = audio_.streamId = 0;
    limitReached_ = false;
    clock_ = FileClock{settings_.maxFileSeconds * kSecond};
}

Result Mp4Recorder::CreateWriter()
{
    // Both are parts of the name, so they fit the code page.
    const std::string folder = ExactAnsiPath(settings_.folder).value_or("");
    const std::string prefix = ExactAnsiPath(settings_.prefix).value_or("");
    TIsomCreateParam param{.directory = folder.c_str(), .prefix = prefix.c_str(), .fileName = file_->name.c_str()};
    const Result result = Isom_Create(&writer_, &param);
    if (!Failed(result)) {
        writerFile_ = FullPath(std::wstring{FilePath{file_->name}.Wide()});
        placeCheckedMs_ = tickMs_();
        file_.reset();
    }
    return result;
}

void Mp4Recorder::CloseFile()
{
    if (file_ && file_->claimed)
        GiveBackName(file_->name);
    file_.reset();
    if (!writer_)
        return;
    // Finishing would begin another file, only to have it removed.
    const Result result = Isom_Release(&writer_);
    if (Failed(result) && result != kIsomErrNoSamples && failure_ == Mp4Failure::None)
        failure_ = FailureOf(result);
}

void Mp4Recorder::Rotate()
{
    CloseFile();
    if (pendingAudioFormat_)
        audio_.format = *pendingAudioFormat_;
    if (failure_ == Mp4Failure::None)
        OpenFile(true);
}

int64_t Mp4Recorder::StampOf(const MediaFrame& frame)
{
    const int64_t stamp = RawStampOf(frame);
    if (frame.header.seconds >= kEarliestSeconds)
        return stamp;
    if (!positionShift_)
        positionShift_ = static_cast<int64_t>(utcMs_()) * 1000 - stamp;
    return stamp + *positionShift_;
}

// Only the frames that could have begun the file count: a camera may send a key frame only every half a minute, and
// the recording waits for it however long that is.
void Mp4Recorder::NoteProgress(bool stored, bool couldBegin)
{
    if (stored) {
        unstoredSinceMs_.reset();
        waitingSinceMs_.reset();
        return;
    }
    const uint64_t now = tickMs_();
    if (!waitingSinceMs_)
        waitingSinceMs_ = now;
    else if (now - *waitingSinceMs_ > kLongestWithoutKeyFrameMs)
        return Fail(Mp4Failure::Other);
    if (!couldBegin)
        return;
    if (!unstoredSinceMs_)
        unstoredSinceMs_ = now;
    else if (now - *unstoredSinceMs_ > kLongestWithoutSampleMs)
        Fail(Mp4Failure::Other);
}

Mp4Failure Mp4Recorder::Start()
{
    return Guarded([&] { OpenFile(false); });
}

Mp4Failure Mp4Recorder::Stop()
{
    CloseFile();
    return failure_;
}

Mp4Failure Mp4Recorder::Write(const MediaFrame& frame, bool mediaHasVideo)
{
    if (!IsRecording() || IsDummyCodec(frame.header.codec) || frame.header.payloadLength == 0)
        return failure_;
    mediaHasVideo_ = mediaHasVideo;
    return Guarded([&] {
        const uint64_t storedBefore = samplesStored_;
        if (IsAudioCodec(frame.header.codec))
            WriteAudio(frame);
        else
            WriteVideo(frame);
        if (IsRecording())
            NoteProgress(samplesStored_ != storedBefore,
                         IsAudioCodec(frame.header.codec) ? !mediaHasVideo_ : frame.header.IsKey());
        if (IsRecording())
            CheckDisk();
    });
}

void Mp4Recorder::CheckDisk()
{
    uint64_t unwritten = 0;
    if (!Failed(Isom_GetUnwrittenSize(writer_, &unwritten)) &&
        CheckDiskRoom(settings_.folder, unwritten, settings_.untrusted) == DiskRoom::Low)
        return Fail(Mp4Failure::DiskLow);
    if (const uint64_t now = tickMs_(); writer_ && now - placeCheckedMs_ >= kPlaceCheckMs) {
        placeCheckedMs_ = now;
        if (!PathExists(writerFile_))
            Fail(Mp4Failure::Write);
    }
}

Mp4Recorder::Change Mp4Recorder::ChangeFormat(Track& track, const Format& format, bool newConfiguration)
{
    if (format == track.format && !newConfiguration) {
        if (&track == &audio_)
            pendingAudioFormat_.reset();
        return Change::None;
    }
    const bool rotate = track.streamId != 0;
    // A new file at once would lose the pictures up to the next key frame; the new sound waits for that instead.
    if (rotate && &track == &audio_ && video_.streamId != 0) {
        pendingAudioFormat_ = format;
        return Change::Refused;
    }
    if (rotate && !allowance_.Take())
        return Change::Refused;
    track.format = format;
    if (rotate)
        Rotate();
    return Change::Made;
}

// A frame that does not tell its size has that of the one before it.
Mp4Recorder::Format Mp4Recorder::VideoFormat(const MediaFrame& frame) const
{
    if (frame.header.width != 0 && frame.header.height != 0)
        return {frame.header.codec, frame.header.width, frame.header.height};
    if (frame.header.IsKey()) {
        if (const auto size = ProbePictureSize(*ProbeFor(frame.header.codec), frame.Payload()))
            return {frame.header.codec, size->width, size->height};
    }
    return frame.header.codec == video_.format.codec ? video_.format : Format{frame.header.codec};
}

// A key frame whose decoder configuration is not the one that the track was set up with. The sample entry describes
// every sample of a track, so such a frame begins a file, as a new picture size does.
bool Mp4Recorder::HasNewVideoConfiguration(const MediaFrame& frame, const std::optional<Mpeg4Headers>& headers)
{
    if (video_.streamId == 0 || !frame.header.IsKey())
        return false;
    if (frame.header.codec == CodecId::H264)
        return h264Sets_.IsComplete() && h264Sets_ != trackH264Sets_;
    if (!headers || !headers->describeLayer)
        return false;
    DecoderPartOfMpeg4Headers(headers->bytes, frameMpeg4Layer_);
    return frameMpeg4Layer_ != trackMpeg4Layer_;
}

void Mp4Recorder::WriteVideo(const MediaFrame& frame)
{
    // The servers' H.263 has a picture header of its own, which no player reads.
    if (!ProbeFor(frame.header.codec))
        return Fail(Mp4Failure::Other);
    // Until a new file may begin, pictures of the same codec go on into the track that there is.
    const Format format = VideoFormat(frame);
    const Change change = ChangeFormat(video_, format);
    if (change == Change::Refused && format.codec != video_.format.codec)
        return;
    if (change == Change::Made) {
        mpeg4Headers_.reset();
        h264Sets_ = {};
    }

    Sample sample{StampOf(frame), frame.header.IsKey(), frame.Payload()};
    std::optional<Mpeg4Headers> headers;
    if (frame.header.codec == CodecId::H264) {
        if (!ConvertH264Frame(sample.data, converted_, h264Sets_))
            return;
        sample.data = converted_;
    } else if (frame.header.codec == CodecId::Mpeg4 && sample.keyFrame) {
        headers = FindMpeg4Headers(sample.data);
        if (headers && (headers->describeLayer || !mpeg4Headers_)) {
            if (!mpeg4Headers_)
                mpeg4Headers_.emplace();
            mpeg4Headers_->assign(headers->bytes.begin(), headers->bytes.end());
        }
    }
    if (HasNewVideoConfiguration(frame, headers))
        ChangeFormat(video_, video_.format, true);
    if (video_.format.width != 0)
        Put(video_, sample);
}

void Mp4Recorder::WriteAudio(const MediaFrame& frame)
{
    switch (frame.header.codec) {
    case CodecId::Aac: return WriteAac(frame);
    case CodecId::Samr: return WriteAmr(frame);
    case CodecId::G711U:
    case CodecId::G711A:
        if (ChangeFormat(audio_, {.codec = frame.header.codec,
                                  .sampleRate = kSpeechRate,
                                  .channels = std::max<uint32_t>(frame.header.channels, 1)}) == Change::Refused)
            return;
        return Put(audio_, {.stamp = StampOf(frame), .data = frame.Payload()});
    default: return SkipAudio(frame.header.codec);
    }
}

// For sound that gets no track. Without video there is then nothing to record.
void Mp4Recorder::SkipAudio(CodecId codec)
{
    if (mediaHasVideo_)
        ChangeFormat(audio_, {codec});
    else
        Fail(Mp4Failure::Other);
}

void Mp4Recorder::WriteAac(const MediaFrame& frame)
{
    int64_t samplesBefore = 0;
    ForEachAudioFrame(frame, [&](ByteView bytes) {
        for (ByteReader in{bytes}; !in.AtEnd(); samplesBefore += kAacFrameSamples) {
            const AacFrame aac = TakeAacFrame(in);
            if (aac.block.empty())
                continue;
            const uint32_t rate = aac.sampleRate != 0 ? aac.sampleRate : frame.header.sampleRate;
            if (rate == 0)
                return SkipAudio(CodecId::Aac);
            const uint32_t before = audio_.format.codec == CodecId::Aac ? audio_.format.channels : 0;
            const uint32_t witnesses[] = {aac.channels, frame.header.channels, AacChannelsOf(aac.block), before, 2};
            const uint32_t channels = *std::ranges::find_if(witnesses, [](uint32_t count) { return count != 0; });
            if (ChangeFormat(audio_, {.codec = CodecId::Aac, .sampleRate = rate, .channels = channels}) !=
                Change::Refused)
                Put(audio_, {.stamp = StampOf(frame) + samplesBefore * kSecond / rate, .data = aac.block});
        }
    });
}

// Each frame is a sample, because some players decode only the first frame of one.
void Mp4Recorder::WriteAmr(const MediaFrame& frame)
{
    if (ChangeFormat(audio_, {.codec = CodecId::Samr, .sampleRate = kSpeechRate, .channels = 1}) == Change::Refused)
        return;
    int64_t stamp = StampOf(frame);
    ForEachAudioFrame(frame, [&](ByteView bytes) {
        converted_.assign(bytes.begin(), bytes.end());
        converted_[0] &= kAmrHeaderBits;
        Put(audio_, {.stamp = stamp, .data = converted_});
        stamp += kAmrFrameTime;
    });
}

bool Mp4Recorder::CanTake(const Track& track, const Sample& sample) const
{
    if (!IsRecording())
        return false;
    return video_.streamId != 0 || (&track == &video_ ? sample.keyFrame : !mediaHasVideo_);
}

void Mp4Recorder::Put(Track& track, const Sample& sample)
{
    if (!CanTake(track, sample))
        return;
    const int64_t time = clock_.Place(track.medium, sample.stamp, tickMs_());
    const bool canStartFile = &track == &video_ ? sample.keyFrame : !mediaHasVideo_;
    // These may wait: the file clock bridges a step, and the limits are called early. A clock that flaps by nearly the
    // time limit reaches it with every step forward.
    const bool rotateFirst =
        canStartFile && (limitReached_ || clock_.Stepped() || pendingAudioFormat_) && allowance_.Take();
    Result result = rotateFirst ? kIsomErrFileFull : Store(track, sample, time);
    if (result == kIsomErrFileFull) {
        Rotate();
        result =
            CanTake(track, sample) ? Store(track, sample, clock_.Place(track.medium, sample.stamp, tickMs_())) : kOk;
    }
    if (Failed(result))
        Fail(FailureOf(result));
}

// Empty while the stream has not told enough.
std::vector<uint8_t> Mp4Recorder::SetupPacket(const Format& format) const
{
    const auto compose = [&](std::initializer_list<uint32_t> words, ByteView bytes = {}) {
        return ComposeIsomSetup(WriterCodec(format.codec), nextStreamId_, words, bytes);
    };
    switch (format.codec) {
    case CodecId::Jpeg: return compose({format.width, format.height, 0, 1, 1, 3});
    case CodecId::Mpeg4:
        if (mpeg4Headers_)
            return compose({format.width, format.height, 0}, *mpeg4Headers_);
        return {};
    case CodecId::H264:
        if (const auto parameters = h264Sets_.TrackParameters())
            return compose({format.width, format.height}, *parameters);
        return {};
    case CodecId::Aac:
        return compose({format.channels, format.sampleRate, 0}, AacConfiguration(format.sampleRate, format.channels));
    case CodecId::Samr: return compose({format.sampleRate, 0}, kAmrDescription);
    default: return compose({format.codec == CodecId::G711U ? kIsomTagMuLaw : kIsomTagALaw, format.channels});
    }
}

Result Mp4Recorder::Store(Track& track, const Sample& sample, int64_t time)
{
    if (track.streamId == 0) {
        // A frame that cannot set up its track is passed over, and begins no file.
        const std::vector<uint8_t> setup = SetupPacket(track.format);
        if (setup.empty())
            return kOk;
        if (const Result created = writer_ ? kOk : CreateWriter(); Failed(created))
            return created;
        if (const Result added = Isom_AddTrack(writer_, setup); Failed(added))
            return added == kErrOutOfMemory ? added : kOk;
        if (&track == &video_) {
            trackH264Sets_ = h264Sets_;
            DecoderPartOfMpeg4Headers(mpeg4Headers_ ? ByteView{*mpeg4Headers_} : ByteView{}, trackMpeg4Layer_);
        }
        track.streamId = nextStreamId_++;
    }
    const uint32_t codec = WriterCodec(track.format.codec);
    ComposeIsomPacket(packet_,
                      {.tag = codec,
                       .codec = codec,
                       .streamId = track.streamId,
                       .seconds = static_cast<uint32_t>(time / kSecond),
                       .microseconds = static_cast<uint32_t>(time % kSecond),
                       .keyFrame = sample.keyFrame},
                      sample.data);
    uint32_t projectedSize = 0;
    const Result result = Isom_WriteSample(writer_, packet_, &projectedSize);
    samplesStored_ += !Failed(result);
    limitReached_ |= projectedSize + kSizeMargin > settings_.maxFileSize ||
                     time / kSecond - clock_.Start() / kSecond + kSecondsMargin > settings_.maxFileSeconds;
    return result;
}

} // namespace korvane
