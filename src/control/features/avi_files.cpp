// The engine's threads' share of AVI recording: they name, open, fill and close the files.
#include "control/features/avi.h"

#include "control/features/avi_settings.h"
#include "control/features/warnings.h"
#include "control/recording/avi_frame_rate.h"
#include "control/recording/recording_files.h"
#include "control/registry_settings.h"
#include "foundation/file/file.h"
#include "foundation/file/full_path.h"
#include "foundation/packet/data_packet.h"
#include "foundation/packet/media_frame.h"

namespace korvane {
namespace {

constexpr LONG kSmallestSizeLimit = 512000;
// The recorder would begin a file with a name of its own before 2 GB. This comes sooner.
constexpr LONG kLargestSizeLimit = 1900 * 1024 * 1024;
constexpr LONG kSizeMargin = 40960;
constexpr LONG kShortestTimeLimit = 5;
constexpr int64_t kClockStepBackMs = 1000;
// A camera whose clock, codec or picture size flaps would otherwise leave a file for each picture.
constexpr int64_t kShortestChangedFileMs = 1000;
constexpr uint32_t kNameWaitMs = 80;
// Pictures that have paused this long while the sound goes on may not come back. Meanwhile the sound keeps the files
// within their limits.
constexpr int64_t kPicturesGoneMs = 10000;
// How often a file is looked for where it was opened. A folder removed meanwhile leaves the recorder writing into a
// file that nobody can find any more.
constexpr uint64_t kPlaceCheckMs = 1000;

struct Input {
    AviRecKind kind;
    AviRecMedia media;

    bool IsPicture() const { return kind == AviRecKind::Picture; }
    int64_t TimeMs() const { return int64_t{media.seconds} * 1000 + media.milliseconds; }
    SIZE Size() const { return {static_cast<LONG>(media.width), static_cast<LONG>(media.height)}; }
    int64_t SoundMs() const
    {
        const uint64_t frames = media.channels ? media.data.size() / sizeof(int16_t) / media.channels : 0;
        return media.sampleRate ? static_cast<int64_t>(frames * 1000 / media.sampleRate) : 0;
    }
};

enum class NewFile { No, First, AtLimit, ForNewSize, ForChange };

bool IsFeeding(const AviState& avi)
{
    return avi.status == eAVIRecord && avi.recorder && !avi.failed;
}

bool Leads(AviReach reach, const Input& input)
{
    return input.IsPicture() || reach.CurrentMedia() == eMediaAudio;
}

std::optional<int64_t> TimeLimitMs(const AviState& avi)
{
    const LONG seconds = avi.maxFileSeconds;
    return seconds > 0 ? std::optional{int64_t{std::max(seconds, kShortestTimeLimit)} * 1000} : std::nullopt;
}

// A step back, or a step forward past the time limit or a gap that is not filled, unless the sound that came
// meanwhile accounts for it: pictures may pause while the sound goes on.
bool IsClockStep(const AviState& avi, const AviFileState& file, const Input& input)
{
    if (!file.lastMs)
        return false;
    const int64_t stepMs = input.TimeMs() - *file.lastMs;
    const int64_t longestStepMs = std::min(TimeLimitMs(avi).value_or(kAviRecLongestGapMs), kAviRecLongestGapMs);
    return stepMs < -kClockStepBackMs || stepMs - file.soundMsSinceLead > longestStepMs;
}

// Before the input may begin a new file.
void NoteArrival(const AviState& avi, AviReach reach, AviFileState& file, const Input& input)
{
    if (!input.IsPicture() && input.media.codec != CodecId::None)
        file.latestSoundCodec = input.media.codec;
    if (Leads(reach, input) && IsClockStep(avi, file, input))
        file.clockChanged = true;
}

void NoteWritten(AviState& avi, AviReach reach, AviFileState& file, const Input& input)
{
    avi.soundMsSincePicture = input.IsPicture() ? 0 : avi.soundMsSincePicture + input.SoundMs();
    if (Leads(reach, input)) {
        file.lastMs = input.TimeMs();
        file.soundMsSinceLead = 0;
    } else {
        file.soundMsSinceLead += input.SoundMs();
    }
    if (input.IsPicture() && !std::exchange(file.hasPicture, true)) {
        file.picture = input.Size();
        file.pictureCodec = input.media.codec;
    }
    if (!input.IsPicture() && file.soundCodec == CodecId::None)
        file.soundCodec = input.media.codec;
}

bool HasNewSize(const AviFileState& file, const Input& input)
{
    if (!input.IsPicture())
        return false;
    // A file that sound opened has only guessed the size, for its frame rate.
    if (!file.hasPicture)
        return SizeClassOf(input.media.width) != SizeClassOf(file.picture.cx);
    return input.Size().cx != file.picture.cx || input.Size().cy != file.picture.cy;
}

bool HasNewCodec(const AviFileState& file, const Input& input)
{
    const bool newPicture = input.IsPicture() && file.hasPicture && input.media.codec != file.pictureCodec;
    return newPicture || (file.soundCodec != CodecId::None && file.latestSoundCodec != file.soundCodec);
}

bool HasReachedSizeLimit(const AviState& avi, const AviRecFileSize& size)
{
    const LONG bytesAsked = avi.maxFileSize;
    const LONG sizeLimit =
        bytesAsked > 0 ? std::clamp(bytesAsked, kSmallestSizeLimit, kLargestSizeLimit) : kLargestSizeLimit;
    return size.bytes >= static_cast<uint64_t>(sizeLimit - kSizeMargin);
}

// A change of the camera's clock, codec or picture size begins a new file, but not before the open one holds a second,
// and meanwhile the recorder carries its time on. Only the first picture of a file that sound opened goes at once.
std::optional<NewFile> NeedsNewFileForChange(const AviFileState& file, const Input& input, const AviRecFileSize& size)
{
    const bool newSize = HasNewSize(file, input);
    if (newSize && !file.hasPicture)
        return NewFile::ForNewSize;
    if (!newSize && !HasNewCodec(file, input) && !file.clockChanged)
        return std::nullopt;
    if (size.milliseconds < kShortestChangedFileMs)
        return NewFile::No;
    return newSize ? NewFile::ForNewSize : NewFile::ForChange;
}

// Sound that does not lead can only end a file at its limits, once the pictures seem gone.
NewFile NeedsNewFile(const AviState& avi, AviReach reach, const Input& input)
{
    if (!avi.file)
        return NewFile::First;
    const bool leads = Leads(reach, input);
    if (!leads && avi.soundMsSincePicture < kPicturesGoneMs)
        return NewFile::No;
    AviRecFileSize size;
    // Without a file the size stays zero.
    IgnoreResult(AvSync_AviRecorderGetFileSize(avi.recorder.get(), &size));
    if (HasReachedSizeLimit(avi, size))
        return NewFile::AtLimit;
    if (const auto change = leads ? NeedsNewFileForChange(*avi.file, input, size) : std::nullopt)
        return *change;
    const std::optional<int64_t> limitMs = TimeLimitMs(avi);
    return limitMs && input.TimeMs() - avi.file->startMs > *limitMs ? NewFile::AtLimit : NewFile::No;
}

// Lets go of the lock meanwhile, because the host may do anything in its handler. Sound goes on into the open file.
bool AskHostForName(AviState& avi, AviReach reach, uint32_t seconds, std::unique_lock<CritSec>& lock)
{
    avi.asking = true;
    avi.named.Reset();
    lock.unlock();
    const bool onWindowThread = reach.OnWindowThread();
    if (onWindowThread)
        SendMessageW(reach.ControlWindow(), UM_AVI_FILE_NAME, seconds, 0);
    else
        reach.PostCtrlMessage(UM_AVI_FILE_NAME, seconds);
    const bool named = avi.named.Wait(onWindowThread ? 0 : kNameWaitMs);
    lock.lock();
    avi.asking = false;
    return named;
}

std::optional<TOSDateTime> TimeOfAutomaticName(AviReach reach)
{
    CRegistrySettings& registry = reach.Registry();
    registry.LoadRecording();
    return registry.fileNameOfTime ? std::optional{TimeForFileName()} : std::nullopt;
}

std::optional<std::string> ClaimName(const AviState& avi, AviReach reach, bool namedByHost, bool continuation)
{
    const NamingRules rules{"avi", reach.IsUntrusted(), continuation};
    if (namedByHost)
        return ClaimChosenName(avi.filePathName.Get(), rules);
    const std::wstring folder = reach.Registry().aviPath.Get();
    return ClaimAutomaticName(folder, kDefaultRecordingPrefix, TimeOfAutomaticName(reach), rules);
}

bool OpenNextFile(AviState& avi, AviReach reach, const Input& input, bool namedByHost)
{
    const bool continuation = avi.file.has_value();
    if (!CloseAviFile(avi))
        return false;
    const SIZE picture = input.IsPicture() ? input.Size() : reach.PictureSize();
    TAviRecStartParam start = PrepareAviSettings(avi, reach, picture);
    const std::optional<std::string> name = ClaimName(avi, reach, namedByHost, continuation);
    if (!name)
        return false;
    start.fileName = *name;
    if (Failed(AvSync_AviRecorderStart(avi.recorder.get(), &start))) {
        GiveBackName(*name);
        return false;
    }
    avi.file = AviFileState{.startMs = input.TimeMs(),
                            .picture = picture,
                            .path = FullPath(std::wstring{FilePath{*name}.Wide()}),
                            .placeCheckedMs = OSTime_GetTickMs64()};
    return true;
}

bool IsStillInPlace(AviFileState& file)
{
    const uint64_t now = OSTime_GetTickMs64();
    if (now - file.placeCheckedMs < kPlaceCheckMs)
        return true;
    file.placeCheckedMs = now;
    return PathExists(file.path);
}

bool Write(AviState& avi, AviReach reach, const Input& input)
{
    if (avi.timeoutSeconds > 0 && !std::exchange(avi.timeoutArmed, true))
        reach.PostCtrlMessage(UM_AVI_ARM_TIMEOUT);
    if (!IsStillInPlace(*avi.file))
        return false;
    NoteWritten(avi, reach, *avi.file, input);
    return !Failed(AvSync_AviRecorderInputPicture(avi.recorder.get(), input.kind, &input.media));
}

bool OpenFileIfDue(AviState& avi, AviReach reach, const Input& input, std::unique_lock<CritSec>& lock)
{
    if (avi.file)
        NoteArrival(avi, reach, *avi.file, input);
    const NewFile reason = avi.asking ? NewFile::No : NeedsNewFile(avi, reach, input);
    if (reason == NewFile::No)
        return true;
    const bool namedByHost = avi.manualNaming && AskHostForName(avi, reach, input.media.seconds, lock);
    if (!IsFeeding(avi) || reach.Closing())
        return true;
    if (!OpenNextFile(avi, reach, input, namedByHost))
        return false;
    if (reason == NewFile::ForNewSize)
        reach.PostCtrlMessage(UM_AVI_RESTARTED);
    return true;
}

// `step` gets the held lock, and returns false when the recording cannot go on.
template <typename Step>
void WhileFeeding(AviState& avi, AviReach reach, Step step)
{
    std::unique_lock lock{avi.lock};
    if (IsFeeding(avi) && Failed(CatchOutOfMemory([&] { return step(lock) ? kOk : kFailed; }))) {
        avi.failed = true;
        reach.PostCtrlMessage(UM_AVI_FAILED);
        reach.PostWarning(Warning::AviFailed);
    }
}

void WriteAviInput(AviState& avi, AviReach reach, const Input& input)
{
    const bool mayOpen = !avi.manualNaming || !reach.OnWindowThread();
    WhileFeeding(avi, reach, [&](auto& lock) {
        return (!mayOpen || OpenFileIfDue(avi, reach, input, lock)) && (!avi.file || Write(avi, reach, input));
    });
}

} // namespace

bool CanNameAviFile(const AviState& avi, AviReach reach)
{
    if (avi.manualNaming)
        return true;
    const std::wstring folder = reach.Registry().aviPath.Get();
    return CanClaimAutomaticName(folder, kDefaultRecordingPrefix, TimeOfAutomaticName(reach),
                                 {"avi", reach.IsUntrusted(), false});
}

bool CloseAviFile(AviState& avi)
{
    return !std::exchange(avi.file, std::nullopt) || !Failed(AvSync_AviRecorderStop(avi.recorder.get()));
}

void WriteAviMedia(AviState& avi, AviReach reach, const AvSyncHookPicture& picture)
{
    if (avi.status != eAVIRecord || picture.format != AvSyncImageFormat::Bmp24)
        return;
    WriteAviInput(avi, reach,
                  {AviRecKind::Picture,
                   {.data = {picture.data, picture.size},
                    .seconds = picture.frame->seconds,
                    .milliseconds = picture.frame->milliseconds,
                    .width = picture.width,
                    .height = picture.height,
                    .codec = picture.frame->codec}});
}

void WriteAviMedia(AviState& avi, AviReach reach, const AvSyncHookSound& sound)
{
    if (avi.status != eAVIRecord)
        return;
    WriteAviInput(avi, reach,
                  {AviRecKind::Audio,
                   {.data = {sound.data, sound.size},
                    .seconds = sound.frame->seconds,
                    .milliseconds = sound.frame->milliseconds,
                    .codec = sound.frame->codec,
                    .sampleRate = sound.sampleRate,
                    .channels = sound.channels}});
}

void NameAviFileAhead(AviState& avi, AviReach reach, const FrameHeader& packet)
{
    if (!avi.manualNaming || !IsAudioCodec(packet.codec) || IsDummyCodec(packet.codec))
        return;
    const Input input{AviRecKind::Audio,
                      {.seconds = packet.seconds, .milliseconds = packet.milliseconds, .codec = packet.codec}};
    WhileFeeding(avi, reach, [&](auto& lock) { return OpenFileIfDue(avi, reach, input, lock); });
}

} // namespace korvane
