// An open location: its lock, its pre-event buffer, and, while it is locked, its catalog and record writer.
// Whatever was known of the files is dropped with the lock and read again with it, because another writer may have
// been there in between. The caller serialises all calls.
#pragma once

#include "mediadb/prebuffer.h"
#include "mediadb/record_writer.h"

namespace korvane {
struct TMediaDBRecorder;
}

namespace korvane::mediadb {

struct LocationSettings {
    RecordLimits limits;
    uint32_t preEventSeconds = 0;
    size_t prebufferBytes = 0;
    bool checkAtOpen = true;
};

class Location {
public:
    Location(LocationPaths paths, const LocationSettings& settings);

    // One of these comes first. Both leave the location unlocked.
    void Open();
    void Create();

    // A frame straight from a camera: one without a usable time is passed over, one of a codec that is not stored
    // gives kMdbFrameDropped, or kMdbErrCodec when nothing explains it.
    Result WriteIncomingFrame(const Frame& frame);
    // These give kOk or kMdbFrameDropped. The frame's codec is recordable.
    Result WriteFrame(const Frame& frame);
    Result PrebufferFrame(const Frame& frame);
    // From now on the buffered frames go into a record, a few with each live frame. Or kMdbPrebufferEmpty.
    Result StartPrebufferWrite();
    // Whether the disk has room for what waits in memory, this frame and some more.
    bool HasRoomToResume(const Frame& frame) const;
    void ResetPrebuffer();
    // The record is over even when this throws.
    void EndRecord();

    void DeleteOldestRecord(uint32_t segmentIndex);
    uint64_t Size(const std::atomic<bool>* abort, bool cachedOnly);

    // For a rebuild; both leave the location locked. Verify gives kOk or kMdbSizeMismatch.
    bool Adopt(const std::string& stem);
    Result Verify(Pacer& pacer);

    void SetPreEventTime(uint32_t seconds) { settings_.preEventSeconds = seconds; }
    void SetCircular(bool circular) { circular_ = circular; }
    uint8_t InputMask() const { return settings_.limits.inputMask; }
    bool RecordHasVideo() const { return writer_ && writer_->HasVideo(); }
    bool IsPrebuffering() const { return phase_ == Phase::Prebuffering; }
    void Attach(TMediaDBRecorder* recorder) { recorder_ = recorder; }
    TMediaDBRecorder* Recorder() const { return recorder_; }

private:
    enum class Phase { Direct, Prebuffering, WritingOut };

    void CheckNoRepairPending() const;
    bool HoldsAnything() const;
    void CreateFiles();
    void Lock();
    void Resume(bool load);
    void Unlock();
    template <typename Operation>
    void RetryOnDiskFull(Operation operation);
    // False when no record is left to give up.
    bool FreeRoom();
    void CutForRoom();
    void LetGoOfRecord();
    void CheckStillThere(const Frame& frame);
    bool Deliver(const Frame& frame);
    void WriteOldestBuffered();

    const LocationPaths paths_;
    LocationSettings settings_;
    LocationLock lock_;
    std::optional<Catalog> catalog_;
    std::optional<RecordWriter> writer_;
    Prebuffer prebuffer_;
    Phase phase_ = Phase::Direct;
    TMediaDBRecorder* recorder_ = nullptr;
    bool readOnly_ = false; // another writer held it when it was opened
    bool busy_ = false;     // a frame was written, so the lock is kept
    bool circular_ = false;
    bool awaitKeyFrame_ = false;
    bool noRoom_ = false;            // giving up records made no room
    uint32_t lastPresenceCheck_ = 0; // seconds of the frame that last found the folder there
};

} // namespace korvane::mediadb
