// The event recorder's state. The caller owns it, binds it to a location with MediaDB_AttachRecorder, keeps it until
// that location is closed, and reads or changes it only through its methods, under the lock that serialises the calls
// on that location. MediaDB_RecorderCommand (recorder_command.h) is their form with numbers.
#pragma once

#include <atomic>
#include <cstdint>

#include "foundation/base/result.h"

namespace korvane {

namespace mediadb {
class Location;
}

// What a record holds.
enum class RecordType : uint32_t { None = 0, Video = 1, Audio = 2, VideoAndAudio = 3 };
// Why it is being made. A higher kind overrules a lower one.
enum class RecordKind : uint32_t { None = 0, Event = 1, Manual = 2, Continuous = 3 };

enum class RecorderState : uint8_t { Idle, StartRequested, Recording, EndRequested, Ending };

struct TMediaDBRecorder {
    void SetRecordType(RecordType recordType);
    // A kind of Manual or more disarms the events. While recording, the record takes that kind at once.
    void RequestStart(RecordKind requested);
    void RequestEnd();
    // Arming ends a manual record.
    void ArmEvents(bool on);
    void SetMotion(bool on, uint32_t windowMask);
    void EnableInputs(bool on);
    // Four bits each, one for each input, from the lowest: low, high, rising, falling.
    void SetInputConditions(uint32_t conditions);
    // While suspended, nothing is buffered or written.
    void Suspend(bool on);
    // For the measurements that the store begins itself.
    void SetAbortFlag(const std::atomic<bool>* flag);
    // At most 120; 0 counts as 2.
    void SetPostEventTime(uint32_t seconds);
    // From the next key frame, recording goes on with this kind and type.
    void Restart(RecordKind restartAs, RecordType restartWith);
    // Calls off an end or a restart.
    void KeepRecording();
    // Waits until the record is one second old.
    Result Stop();
    // Ends the record without waiting for a key frame, and applies the pending requests.
    Result EndNow();

    RecordKind Kind() const { return kind; }
    RecordType Type() const { return type; }
    // Looks ahead to what the pending requests will make of the state.
    bool IsRecording() const;
    bool IsRecordOpen() const { return state >= RecorderState::Recording; }
    uint32_t StartTime() const { return startTime; }

    mediadb::Location* location = nullptr;
    const std::atomic<bool>* abort = nullptr;

    RecordType type = RecordType::None;
    RecordKind kind = RecordKind::None;
    RecordKind pendingKind = RecordKind::None;
    RecordKind restartKind = RecordKind::None;
    RecordType restartType = RecordType::None;
    uint32_t postEventSeconds = 0;
    uint32_t lastStartTick = 0; // of the last start or event
    uint32_t startTime = 0;     // seconds since 1970
    // Video without a codec code is kept only beside sound with one. When such sound came last, and since when that
    // video has come without it.
    uint32_t keptSoundTick = 0;
    uint32_t soundlessSinceTick = 0;
    uint32_t roomAskedAt = 0; // seconds of the frame that last asked the full disk for room

    uint32_t motionWindows = 0;
    uint32_t inputConditions = 0;
    uint8_t lastInputs = 0;

    RecorderState state = RecorderState::Idle;
    bool synchronised = false;     // a usable frame has been seen
    bool awaitingKeyFrame = false; // started with nothing buffered
    bool startPending = false;
    bool endPending = false;
    bool restartPending = false;
    bool restartFromIdle = false;
    bool armed = false;
    bool motionEnabled = false;
    bool inputsEnabled = false;
    bool inputsKnown = false;
    bool suspended = false;
    bool keptSoundCame = false;
    bool soundlessVideo = false;
    bool soundInRecord = false; // such sound went into the open record, which is therefore kept
    bool codelessVideo = false; // the latest picture has no codec code, so a record need not begin with it
    bool refusing = false;      // what the stream brings cannot be kept, so nothing is being recorded
    bool awaitingRoom = false;  // a full disk cut the record, and no frame has found room since
};

inline constexpr uint32_t kMediaDBRecorderSize = 104;
static_assert(sizeof(TMediaDBRecorder) <= kMediaDBRecorderSize);

} // namespace korvane
