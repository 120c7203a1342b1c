#include "mediadb/recorder.h"

#include <ctime>
#include <utility>

namespace korvane::mediadb {
namespace {

constexpr uint32_t kMaxPostEventSeconds = 120;
constexpr uint32_t kDefaultPostEventSeconds = 2;
constexpr uint32_t kShortestRecordMs = 1000;
// How long video that is kept only beside sound waits for that sound, and how long the sound may pause.
constexpr uint32_t kSoundWaitMs = 5000;

// The groups of four bits in the input conditions.
constexpr int kLowShift = 0;
constexpr int kHighShift = 4;
constexpr int kRisingShift = 8;
constexpr int kFallingShift = 12;

void Report(TMediaDBRecordResult& result, RecordEvent event, RecordKind kind)
{
    result.dwRecordEvent = event;
    result.dwTriggerKind = kind == RecordKind::Continuous ? TriggerKind::Continuous : TriggerKind::Other;
    result.bStateChanged = true;
}

} // namespace

void Recorder::ArmEvents(bool on)
{
    s_.armed = on;
    if (s_.armed && s_.kind == RecordKind::Manual)
        RequestEnd();
}

void Recorder::SetPostEventTime(uint32_t seconds)
{
    s_.postEventSeconds = std::min(seconds, kMaxPostEventSeconds);
}

void Recorder::Restart(RecordKind kind, RecordType type)
{
    s_.restartFromIdle |= !Running();
    s_.restartKind = kind;
    s_.restartType = type;
    s_.restartPending = true;
    s_.startPending = false;
    s_.state = RecorderState::Ending;
}

void Recorder::SetType(RecordType type)
{
    // What was buffered for another type may hold the wrong kind of media.
    const bool narrower = type != s_.type && (type == RecordType::Video || type == RecordType::Audio);
    if (narrower && s_.location && s_.location->IsPrebuffering()) {
        s_.location->ResetPrebuffer();
        s_.synchronised = false;
    }
    s_.type = type;
}

void Recorder::RequestStart(RecordKind kind)
{
    if (kind == RecordKind::None)
        return;
    if (kind >= RecordKind::Manual)
        s_.armed = false;
    if (s_.state == RecorderState::Recording) {
        s_.kind = kind;
        // The post-event time may just have run out.
        s_.endPending = false;
        return;
    }
    s_.startPending = true;
    s_.pendingKind = kind;
    if (s_.state == RecorderState::Idle)
        s_.state = RecorderState::StartRequested;
}

void Recorder::RequestEnd()
{
    s_.endPending |= s_.state != RecorderState::Idle;
    if (s_.state == RecorderState::Recording)
        s_.state = RecorderState::EndRequested;
}

void Recorder::EndRecord()
{
    if (s_.location)
        s_.location->EndRecord();
}

void Recorder::Stop()
{
    while (Running() && SinceLastStart() < kShortestRecordMs)
        storeClock.sleep(kPauseMs);
    s_.state = RecorderState::Idle;
    s_.startPending = s_.endPending = s_.restartPending = s_.restartFromIdle = s_.synchronised = false;
    s_.awaitingRoom = false;
    EndRecord();
}

void Recorder::KeepRecording()
{
    s_.restartKind = RecordKind::None;
    s_.restartType = RecordType::None;
    if (Running()) {
        // A recorder that was only ending in order to change its type has nothing to keep.
        s_.state = std::exchange(s_.restartFromIdle, false) ? RecorderState::Idle : RecorderState::Recording;
        s_.endPending = false;
    }
}

void Recorder::EndNow()
{
    s_.restartPending = s_.restartFromIdle = false;
    if (Running())
        EndRecord();
    if (s_.startPending) {
        if (!Running())
            Begin(s_.pendingKind);
        MergePendingKind();
    }
    if (std::exchange(s_.endPending, false) && Running())
        s_.state = RecorderState::Idle;
    s_.awaitingRoom &= Running();
}

bool Recorder::Wants(const Frame& frame) const
{
    return s_.type != (frame.kind == kVideo ? RecordType::Audio : RecordType::Video);
}

Result Recorder::Feed(Frame frame, TMediaDBRecordResult& result)
{
    // Video still carries the events of an audio recording.
    if (frame.kind == kAudio && !Wants(frame))
        return kOk;
    if (frame.kind == kAudio && s_.type != RecordType::Audio)
        frame.ClearInputsValid();
    try {
        if (Wants(frame) && !IsRecordable(frame.codec)) {
            const bool besideVideo = frame.kind == kAudio && s_.type != RecordType::Audio;
            if (besideVideo || IsDummyCodec(frame.codec) || NothingAsked())
                return kMdbFrameDropped;
            s_.refusing = true;
            throw StoreError{kMdbErrCodec};
        }
        if (Wants(frame) && CheckKept(frame) == kMdbFrameDropped) {
            // Sound may yet come. The record that it begins may then begin with this key frame, which waits in memory.
            s_.synchronised |= frame.keyFrame;
            if (frame.keyFrame && !Running() && frame.HasUsableTime())
                return s_.location->PrebufferFrame(frame);
            return kMdbFrameDropped;
        }
        s_.refusing &= !Wants(frame);
        s_.synchronised |= frame.keyFrame || s_.type == RecordType::Audio;
        if (s_.synchronised && frame.HasUsableTime())
            Handle(frame, result);
    } catch (const StoreError& error) {
        // A picture that the full disk left waiting in memory is followed there by the ones that depend on it.
        s_.synchronised &= error.diskFull && s_.awaitingRoom;
        throw;
    } catch (...) {
        s_.synchronised = false;
        throw;
    }
    return kOk;
}

bool Recorder::NothingAsked() const
{
    return s_.state == RecorderState::Idle && !s_.armed && s_.type == RecordType::None;
}

// A record keeps video without a codec code only beside sound with one: a record of that video alone is deleted when
// it closes. Such video takes no room, starts no record and raises no event while no such sound comes, and after a
// while the caller hears that nothing is stored.
Result Recorder::CheckKept(const Frame& frame)
{
    const uint32_t now = storeClock.now();
    if (frame.kind == kAudio) {
        if (CodecCode(frame.codec)) {
            s_.keptSoundCame = true;
            s_.keptSoundTick = now;
            s_.soundlessVideo = false;
        }
        return kOk;
    }
    s_.codelessVideo = !CodecCode(frame.codec);
    if (!s_.codelessVideo)
        return kOk;
    const bool withSound = s_.type == RecordType::VideoAndAudio;
    // A record that holds such sound is kept, so its pictures are, however long the sound pauses.
    if (withSound && Running() && s_.soundInRecord)
        return kOk;
    if (withSound && s_.keptSoundCame && now - s_.keptSoundTick < kSoundWaitMs)
        return kOk;
    if (withSound && !std::exchange(s_.soundlessVideo, true))
        s_.soundlessSinceTick = now;
    if ((withSound && now - s_.soundlessSinceTick < kSoundWaitMs) || NothingAsked())
        return kMdbFrameDropped;
    s_.refusing = true;
    throw StoreError{kMdbErrCodec};
}

void Recorder::Handle(const Frame& frame, TMediaDBRecordResult& result)
{
    ApplyPendingStart(result);
    ApplyPendingEnd();
    if (s_.state == RecorderState::Ending && IsCutPoint(frame)) {
        Cut(result);
        s_.synchronised = frame.keyFrame || s_.type == RecordType::Audio;
    }
    s_.synchronised &= !s_.suspended;
    if (!s_.synchronised)
        return;

    if (Running()) {
        s_.awaitingKeyFrame &= !frame.keyFrame;
        const uint32_t postEventSeconds = s_.postEventSeconds != 0 ? s_.postEventSeconds : kDefaultPostEventSeconds;
        // A record that has not seen its first key frame must not be over already.
        if (s_.kind == RecordKind::Event && !s_.awaitingKeyFrame && SinceLastStart() >= postEventSeconds * 1000)
            s_.endPending = true;
        Write(frame, result);
    }
    // Both are asked, because the inputs' levels must be remembered.
    const bool motion = s_.armed && MotionTriggers(frame);
    const bool input = s_.armed && InputTriggers(frame);
    if (motion || input)
        OnEvent(frame, result);
    else if (!Running() && Wants(frame))
        // A frame that does not fit in the pre-event buffer is left out of it.
        IgnoreResult(s_.location->PrebufferFrame(frame));
}

void Recorder::ApplyPendingStart(TMediaDBRecordResult& result)
{
    if (!s_.startPending)
        return;
    if (s_.endPending && s_.state == RecorderState::StartRequested) {
        s_.state = RecorderState::Idle;
        s_.endPending = false;
    } else if (s_.endPending && s_.state == RecorderState::EndRequested) {
        s_.state = RecorderState::Ending;
        s_.endPending = false;
    } else if (!Running()) {
        BeginWithPrebuffer(s_.pendingKind, result);
    }
    s_.restartPending |= s_.state == RecorderState::Ending && s_.pendingKind != RecordKind::Event;
    MergePendingKind();
}

void Recorder::MergePendingKind()
{
    if (s_.state == RecorderState::Ending && s_.pendingKind == RecordKind::Event) {
        s_.state = RecorderState::Recording;
        s_.kind = RecordKind::Event;
    } else if (s_.state == RecorderState::Ending) {
        s_.restartKind = std::max(s_.restartKind, s_.pendingKind);
    } else if (s_.state == RecorderState::Recording) {
        s_.kind = std::max(s_.kind, s_.pendingKind);
    }
    s_.startPending = false;
    s_.pendingKind = RecordKind::None;
}

void Recorder::ApplyPendingEnd()
{
    if (std::exchange(s_.endPending, false))
        s_.state = Running() ? RecorderState::Ending : RecorderState::Idle;
}

void Recorder::Begin(RecordKind kind)
{
    s_.state = RecorderState::Recording;
    s_.kind = kind;
    s_.startTime = static_cast<uint32_t>(std::time(nullptr));
    s_.lastStartTick = storeClock.now();
    s_.awaitingKeyFrame = false;
    s_.soundInRecord = false;
}

void Recorder::BeginWithPrebuffer(RecordKind kind, TMediaDBRecordResult& result)
{
    const bool empty = s_.location->StartPrebufferWrite() == kMdbPrebufferEmpty;
    Begin(kind);
    s_.awaitingKeyFrame = empty && s_.type != RecordType::Audio && !s_.codelessVideo;
    Report(result, RecordEvent::Started, kind);
}

bool Recorder::IsCutPoint(const Frame& frame) const
{
    if (frame.kind == kVideo)
        return frame.keyFrame;
    return s_.type == RecordType::Audio && SinceLastStart() >= kShortestRecordMs;
}

void Recorder::Cut(TMediaDBRecordResult& result)
{
    EndRecord();
    const bool restart = std::exchange(s_.restartPending, false);
    const bool wasIdle = std::exchange(s_.restartFromIdle, false);
    s_.state = RecorderState::Idle;
    s_.startTime = 0;
    s_.kind = restart ? s_.restartKind : RecordKind::None;
    if (restart && s_.restartType != RecordType::None)
        SetType(s_.restartType);
    s_.restartKind = RecordKind::None;
    s_.restartType = RecordType::None;

    // The caller hears of starts and ends in turn: a restart is neither, unless nothing was being recorded.
    const bool goesOn = s_.kind == RecordKind::Manual || s_.kind == RecordKind::Continuous;
    // Recording goes on beside the sound that it had: a pause of that sound across the cut loses no picture.
    const bool hadSound = s_.soundInRecord;
    if (goesOn)
        Begin(s_.kind);
    // A record that goes on still waits for room; the caller hears when it finds some.
    s_.awaitingRoom &= goesOn;
    s_.soundInRecord = goesOn && hadSound;
    const RecordEvent change = goesOn ? RecordEvent::Started : RecordEvent::Ended;
    Report(result, goesOn == wasIdle ? change : RecordEvent::None, s_.kind);
}

void Recorder::Write(const Frame& frame, TMediaDBRecordResult& result)
{
    s_.awaitingKeyFrame &= !frame.keyFrame;
    if (Wants(frame) && !s_.awaitingKeyFrame && !s_.restartFromIdle)
        result.bFrameWritten = WriteOrAwaitRoom(frame, result);
    s_.soundInRecord |= result.bFrameWritten && frame.kind == kAudio && CodecCode(frame.codec);
}

// A full disk cuts the record, which the caller hears of once. The frames then wait in memory, as before an event,
// and once a second the disk is asked for room: when it has some, recording goes on with them, told as started.
bool Recorder::WriteOrAwaitRoom(const Frame& frame, TMediaDBRecordResult& result)
{
    if (s_.awaitingRoom && !ResumeWhenRoom(frame, result))
        return false;
    try {
        return s_.location->WriteFrame(frame) == kOk;
    } catch (const StoreError& error) {
        if (!error.diskFull)
            throw;
        const bool told = std::exchange(s_.awaitingRoom, true);
        s_.roomAskedAt = frame.seconds;
        IgnoreResult(s_.location->PrebufferFrame(frame));
        if (!told)
            throw;
        return false;
    }
}

bool Recorder::ResumeWhenRoom(const Frame& frame, TMediaDBRecordResult& result)
{
    if (frame.seconds == std::exchange(s_.roomAskedAt, frame.seconds) || !s_.location->HasRoomToResume(frame)) {
        // A frame that does not fit in memory is left out, as before an event.
        IgnoreResult(s_.location->PrebufferFrame(frame));
        return false;
    }
    s_.awaitingRoom = false;
    // An empty buffer makes the record begin at the next key frame.
    IgnoreResult(s_.location->StartPrebufferWrite());
    Report(result, RecordEvent::Started, s_.kind);
    return true;
}

bool Recorder::MotionTriggers(const Frame& frame) const
{
    for (size_t i = 0; s_.motionEnabled && i < kMotionWindowCount; ++i) {
        if ((s_.motionWindows >> i & 1) && frame.windows[i].present && frame.windows[i].alert)
            return true;
    }
    return false;
}

bool Recorder::InputTriggers(const Frame& frame)
{
    const bool carriesInputs = frame.kind == kVideo
                                   ? s_.type == RecordType::Video || s_.type == RecordType::VideoAndAudio
                                   : s_.type == RecordType::Audio && frame.inputsValid;
    if (!s_.inputsEnabled || !carriesInputs)
        return false;
    const uint32_t high = frame.inputs;
    const uint32_t changed = s_.inputsKnown ? high ^ s_.lastInputs : 0;
    s_.inputsKnown = true;
    s_.lastInputs = frame.inputs;
    const uint32_t wanted = s_.inputConditions;
    const uint32_t whenHigh = wanted >> kHighShift | (wanted >> kRisingShift & changed);
    const uint32_t whenLow = wanted >> kLowShift | (wanted >> kFallingShift & changed);
    return ((high & whenHigh) | (~high & whenLow)) & s_.location->InputMask();
}

void Recorder::OnEvent(const Frame& frame, TMediaDBRecordResult& result)
{
    if (!Running()) {
        const bool buffered = Wants(frame) && s_.location->PrebufferFrame(frame) == kOk;
        BeginWithPrebuffer(RecordKind::Event, result);
        if (!buffered)
            Write(frame, result);
    } else if (s_.restartFromIdle) {
        // The new type takes effect at the next key frame; an event that lasts is seen again then.
        return;
    } else if (s_.kind < RecordKind::Continuous || s_.state != RecorderState::Recording || s_.endPending) {
        s_.kind = RecordKind::Event;
    }
    s_.state = RecorderState::Recording;
    s_.lastStartTick = storeClock.now();
    s_.endPending = false;
    result.bStateChanged = true;
}

} // namespace korvane::mediadb

namespace korvane {

using mediadb::Recorder;

void TMediaDBRecorder::SetRecordType(RecordType recordType)
{
    Recorder{*this}.SetType(recordType);
}

void TMediaDBRecorder::RequestStart(RecordKind requested)
{
    Recorder{*this}.RequestStart(requested);
}

void TMediaDBRecorder::RequestEnd()
{
    Recorder{*this}.RequestEnd();
}

void TMediaDBRecorder::ArmEvents(bool on)
{
    Recorder{*this}.ArmEvents(on);
}

void TMediaDBRecorder::SetMotion(bool on, uint32_t windowMask)
{
    motionEnabled = on;
    motionWindows = windowMask;
}

void TMediaDBRecorder::EnableInputs(bool on)
{
    inputsEnabled = on;
}

void TMediaDBRecorder::SetInputConditions(uint32_t conditions)
{
    inputConditions = conditions;
}

void TMediaDBRecorder::Suspend(bool on)
{
    suspended = on;
}

void TMediaDBRecorder::SetAbortFlag(const std::atomic<bool>* flag)
{
    abort = flag;
}

void TMediaDBRecorder::SetPostEventTime(uint32_t seconds)
{
    Recorder{*this}.SetPostEventTime(seconds);
}

void TMediaDBRecorder::Restart(RecordKind restartAs, RecordType restartWith)
{
    Recorder{*this}.Restart(restartAs, restartWith);
}

void TMediaDBRecorder::KeepRecording()
{
    Recorder{*this}.KeepRecording();
}

Result TMediaDBRecorder::Stop()
{
    return mediadb::Guarded([&] { Recorder{*this}.Stop(); });
}

Result TMediaDBRecorder::EndNow()
{
    return mediadb::Guarded([&] { Recorder{*this}.EndNow(); });
}

bool TMediaDBRecorder::IsRecording() const
{
    if (refusing || awaitingRoom)
        return false;
    switch (state) {
    case RecorderState::Recording: return true;
    case RecorderState::StartRequested: return pendingKind == RecordKind::Continuous;
    case RecorderState::EndRequested: return endPending && startPending;
    case RecorderState::Ending:
        if (startPending)
            return !endPending;
        return endPending ? kind == RecordKind::Event : kind == RecordKind::Continuous && restartPending;
    default: return false;
    }
}

} // namespace korvane
