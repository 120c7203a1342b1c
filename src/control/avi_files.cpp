// The engine's threads' share of AVI recording: they name, open, fill and close the files.
#include "control/avi.h"

#include "control/avi_settings.h"
#include "control/connection.h"
#include "control/display.h"
#include "control/recording/avi_frame_rate.h"
#include "control/recording/recording_files.h"
#include "control/registry_settings.h"
#include "control/warnings.h"
#include "foundation/packet/data_packet.h"

namespace korvane {
namespace {

constexpr LONG kSmallestSizeLimit = 512000;
// The recorder would begin a file with a name of its own before 2 GB. This comes sooner.
constexpr LONG kLargestSizeLimit = 1900 * 1024 * 1024;
constexpr LONG kSizeMargin = 40960;
constexpr LONG kShortestTimeLimit = 5;
constexpr int64_t kClockStepMs = 1000;
constexpr uint32_t kNameWaitMs = 80;

struct Input {
    EAviRecKind kind;
    TAviRecMedia media;

    bool IsPicture() const { return kind == EAviRecKind::Picture; }
    int64_t TimeMs() const { return int64_t{media.seconds} * 1000 + media.milliseconds; }
    SIZE Size() const { return {static_cast<LONG>(media.width), static_cast<LONG>(media.height)}; }
};

enum class NewFile { No, First, AtLimit, ForNewSize };

bool IsFeeding(const AviState& avi)
{
    return avi.status == eAVIRecord && avi.recorder && !avi.failed;
}

bool OnWindowThread(const CKorvaneCtrl& ctrl)
{
    return GetWindowThreadProcessId(ctrl.ControlWindow(), nullptr) == GetCurrentThreadId();
}

// Pictures end a file, unless there are none.
bool Leads(const CKorvaneCtrl& ctrl, const Input& input)
{
    return input.IsPicture() || ctrl.connection.currentMedia == eMediaAudio;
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

bool HasReachedLimit(const AviState& avi, const Input& input)
{
    const LONG bytesAsked = avi.maxFileSize;
    const LONG sizeLimit =
        bytesAsked > 0 ? std::clamp(bytesAsked, kSmallestSizeLimit, kLargestSizeLimit) : kLargestSizeLimit;
    uint64_t bytes = 0;
    AvSync_AviRecorderGetFileBytes(avi.recorder, &bytes);
    if (bytes >= static_cast<uint64_t>(sizeLimit - kSizeMargin))
        return true;
    const LONG seconds = avi.maxFileSeconds;
    return seconds > 0 && input.TimeMs() - avi.file->startMs > int64_t{std::max(seconds, kShortestTimeLimit)} * 1000;
}

NewFile NeedsNewFile(const CKorvaneCtrl& ctrl, const Input& input)
{
    const AviState& avi = ctrl.avi;
    if (!avi.file)
        return NewFile::First;
    if (!Leads(ctrl, input))
        return NewFile::No;
    if (HasNewSize(*avi.file, input))
        return NewFile::ForNewSize;
    const bool clockWentBack = input.TimeMs() < avi.file->lastMs - kClockStepMs;
    return clockWentBack || HasReachedLimit(avi, input) ? NewFile::AtLimit : NewFile::No;
}

// Lets go of the lock meanwhile, because the host may do anything in its handler. Sound goes on into the open file.
bool AskHostForName(CKorvaneCtrl& ctrl, uint32_t seconds, std::unique_lock<CritSec>& lock)
{
    AviState& avi = ctrl.avi;
    avi.asking = true;
    avi.named.Reset();
    lock.unlock();
    const bool onWindowThread = OnWindowThread(ctrl);
    if (onWindowThread)
        SendMessageW(ctrl.ControlWindow(), UM_AVI_FILE_NAME, seconds, 0);
    else
        ctrl.PostCtrlMessage(UM_AVI_FILE_NAME, seconds);
    const bool named = avi.named.Wait(onWindowThread ? 0 : kNameWaitMs);
    lock.lock();
    avi.asking = false;
    return named;
}

std::optional<std::string> ClaimName(CKorvaneCtrl& ctrl, bool namedByHost, bool continuation)
{
    const NamingRules rules{"avi", ctrl.IsUntrusted(), continuation};
    if (namedByHost)
        return ClaimChosenName(ctrl.avi.filePathName.Get(), rules);
    const std::wstring folder = ctrl.registry.aviPath.Get();
    ctrl.registry.LoadRecording();
    const auto time = ctrl.registry.fileNameOfTime ? std::optional{TimeForFileName()} : std::nullopt;
    return ClaimAutomaticName(folder, kDefaultRecordingPrefix, time, rules);
}

bool OpenNextFile(CKorvaneCtrl& ctrl, const Input& input, bool namedByHost)
{
    AviState& avi = ctrl.avi;
    const bool continuation = avi.file.has_value();
    if (!CloseAviFile(avi))
        return false;
    const SIZE picture = input.IsPicture() ? input.Size() : ctrl.display.pictureSize.load();
    TAviRecStartParam start = PrepareAviSettings(ctrl, picture);
    const std::optional<std::string> name = ClaimName(ctrl, namedByHost, continuation);
    if (!name)
        return false;
    start.fileName = *name;
    if (Failed(AvSync_AviRecorderStart(avi.recorder, &start))) {
        GiveBackName(*name);
        return false;
    }
    avi.file = AviFileState{.startMs = input.TimeMs(), .picture = picture};
    return true;
}

bool Write(CKorvaneCtrl& ctrl, const Input& input)
{
    AviState& avi = ctrl.avi;
    if (avi.timeoutSeconds > 0 && !std::exchange(avi.timeoutArmed, true))
        ctrl.PostCtrlMessage(UM_AVI_ARM_TIMEOUT);
    if (Leads(ctrl, input))
        avi.file->lastMs = input.TimeMs();
    if (input.IsPicture()) {
        avi.file->picture = input.Size();
        avi.file->hasPicture = true;
    }
    return !Failed(AvSync_AviRecorderInputPicture(avi.recorder, input.kind, &input.media));
}

bool OpenFileIfDue(CKorvaneCtrl& ctrl, const Input& input, std::unique_lock<CritSec>& lock)
{
    AviState& avi = ctrl.avi;
    const NewFile reason = avi.asking ? NewFile::No : NeedsNewFile(ctrl, input);
    if (reason == NewFile::No)
        return true;
    const bool namedByHost = avi.manualNaming && AskHostForName(ctrl, input.media.seconds, lock);
    if (!IsFeeding(avi) || ctrl.closing)
        return true;
    if (!OpenNextFile(ctrl, input, namedByHost))
        return false;
    if (reason == NewFile::ForNewSize)
        ctrl.PostCtrlMessage(UM_AVI_RESTARTED);
    return true;
}

// `step` gets the held lock, and returns false when the recording cannot go on.
template <typename Step>
void WhileFeeding(CKorvaneCtrl& ctrl, Step step)
{
    std::unique_lock lock{ctrl.avi.lock};
    if (IsFeeding(ctrl.avi) && Failed(CatchOutOfMemory([&] { return step(lock) ? kOk : kFailed; }))) {
        ctrl.avi.failed = true;
        ctrl.PostCtrlMessage(UM_AVI_FAILED);
        PostWarning(ctrl, Warning::AviFailed);
    }
}

} // namespace

bool CloseAviFile(AviState& avi)
{
    return !std::exchange(avi.file, std::nullopt) || !Failed(AvSync_AviRecorderStop(avi.recorder));
}

void WriteAviMedia(CKorvaneCtrl& ctrl, EAvSyncMediaKind kind, const TAvSyncHookRecord& record)
{
    AviState& avi = ctrl.avi;
    const bool isSound = kind == EAvSyncMediaKind::Audio;
    if (avi.status != eAVIRecord || (!isSound && record.format != EAvSyncImageFormat::Bmp24))
        return;
    const Input input{isSound ? EAviRecKind::Audio : EAviRecKind::Picture,
                      {.data = {record.data, record.size},
                       .seconds = record.seconds,
                       .milliseconds = record.milliseconds,
                       .width = record.width,
                       .height = record.height,
                       .codec = record.frame->codec,
                       .sampleRate = record.sampleRate,
                       .channels = record.channels}};
    const bool mayOpen = !avi.manualNaming || !OnWindowThread(ctrl);
    WhileFeeding(ctrl, [&](auto& lock) {
        return (!mayOpen || OpenFileIfDue(ctrl, input, lock)) && (!avi.file || Write(ctrl, input));
    });
}

void NameAviFileAhead(CKorvaneCtrl& ctrl, const TDataPacketInfo& packet)
{
    if (!ctrl.avi.manualNaming || !IsAudioCodec(packet.codec) || IsDummyCodec(packet.codec))
        return;
    const Input input{EAviRecKind::Audio, {.seconds = packet.seconds, .milliseconds = packet.milliseconds}};
    WhileFeeding(ctrl, [&](auto& lock) { return OpenFileIfDue(ctrl, input, lock); });
}

} // namespace korvane
