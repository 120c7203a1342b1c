// The event recorder: decides frame by frame whether media is buffered or written. It is a passing view of the
// caller's TMediaDBRecorder.
#pragma once

#include "mediadb/location.h"
#include "mediadb/media_db.h"

namespace korvane::mediadb {

class Recorder {
public:
    explicit Recorder(TMediaDBRecorder& state) : s_(state) {}

    // kOk or kMdbFrameDropped.
    Result Feed(Frame frame, TMediaDBRecordResult& result);

    void SetType(RecordType type);
    void RequestStart(RecordKind kind);
    void RequestEnd();
    void ArmEvents(bool on);
    void SetPostEventTime(uint32_t seconds);
    void Restart(RecordKind kind, RecordType type);
    void Stop();
    void KeepRecording();
    void EndNow();

private:
    bool Running() const { return s_.IsRecordOpen(); }
    bool Wants(const Frame& frame) const;
    uint32_t SinceLastStart() const { return storeClock.now() - s_.lastStartTick; }
    bool NothingAsked() const;
    Result CheckKept(const Frame& frame);
    void EndRecord();

    void Handle(const Frame& frame, TMediaDBRecordResult& result);
    void ApplyPendingStart(TMediaDBRecordResult& result);
    void MergePendingKind();
    void ApplyPendingEnd();
    void Begin(RecordKind kind);
    void BeginWithPrebuffer(RecordKind kind, TMediaDBRecordResult& result);
    bool IsCutPoint(const Frame& frame) const;
    void Cut(TMediaDBRecordResult& result);
    void Write(const Frame& frame, TMediaDBRecordResult& result);
    bool WriteOrAwaitRoom(const Frame& frame, TMediaDBRecordResult& result);
    bool ResumeWhenRoom(const Frame& frame, TMediaDBRecordResult& result);
    bool MotionTriggers(const Frame& frame) const;
    bool InputTriggers(const Frame& frame);
    void OnEvent(const Frame& frame, TMediaDBRecordResult& result);

    TMediaDBRecorder& s_;
};

} // namespace korvane::mediadb
