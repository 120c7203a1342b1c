#include "mediadb/location.h"

#include "foundation/base/text.h"
#include "mediadb/database_file.h"
#include "mediadb/recorder_state.h"

namespace korvane::mediadb {
namespace {

// A full disk is not this location's doing when it is as small as this.
constexpr uint64_t kSmallestSizeWorthShrinking = 512 * 1024;
// Room that makes recording on a disk that was full worth taking up again.
constexpr uint64_t kRoomToResume = 256 * 1024;

constexpr uint32_t kMinFramesWrittenOut = 5;
constexpr uint32_t kWriteOutBudgetMs = 10;

// All or nothing, for half a location file would be damage.
void WriteEmptyLocationFile(const LocationPaths& paths)
{
    const std::string draft = paths.WorkArea() + kLocationDraftName;
    RewriteFile(draft, EncodeLocationFile({}));
    Check(RenamePath(draft, paths.LocationFile()), kMdbErrRename);
}

} // namespace

Location::Location(LocationPaths paths, const LocationSettings& settings)
    : paths_(std::move(paths)), settings_(settings), prebuffer_(settings.prebufferBytes)
{
    settings_.limits.indexSize = std::clamp(settings_.limits.indexSize, kMinIndexSize, kMaxIndexSize);
}

void Location::CheckNoRepairPending() const
{
    if (Inspect(paths_.RepairMarker()))
        throw StoreError{kMdbErrDamaged};
}

bool Location::HoldsAnything() const
{
    return std::ranges::any_of(SortedListing(paths_.Folder()), [&](const FolderEntry& entry) {
        return !EqualsNoCase(entry.name, kWorkAreaName) && !EqualsNoCase(entry.name, paths_.LockName());
    });
}

void Location::Open()
{
    const bool listed = IsListed(paths_.Root(), paths_.Name());
    const std::optional<FileInfo> folder = Inspect(paths_.Folder(), kMdbErrOpen);
    if (!folder || folder->kind == FileKind::Regular) {
        if (listed)
            UnlistLocation(paths_.Root(), paths_.Name());
        throw StoreError{kMdbErrNoLocation};
    }
    CheckNoRepairPending();
    if (!Inspect(paths_.LocationFile())) {
        if (HoldsAnything())
            throw StoreError{kMdbErrLocationFileMissing};
        return Create();
    }
    // Without a journal nothing can be undone, so the folder need not be written to in order to learn that it is not
    // ours.
    if (!Inspect(paths_.SizeFile()))
        CheckLocationSignature(paths_);

    readOnly_ = !lock_.TryTake(paths_);
    if (readOnly_)
        CheckLocationSignature(paths_);
    else
        Resume(settings_.checkAtOpen);
    Unlock();
    if (!listed)
        ListLocation(paths_.Root(), paths_.Name());
}

void Location::Create()
{
    if (Inspect(paths_.LocationFile(), kMdbErrMakeFolder))
        throw StoreError{kMdbErrMakeFolder};
    CheckNoRepairPending();
    Check(MakeFolder(paths_.Folder()), kMdbErrMakeFolder);
    if (!lock_.TryTake(paths_))
        throw StoreError{kMdbErrLocked};
    if (Inspect(paths_.LocationFile(), kMdbErrMakeFolder))
        throw StoreError{kMdbErrMakeFolder};
    try {
        CreateFiles();
        ListLocation(paths_.Root(), paths_.Name());
    } catch (...) {
        for (const std::string& path : {paths_.SizeFile(), paths_.LocationFile(), paths_.BackupFile()})
            RemoveFile(path);
        lock_.Release();
        RemoveFile(paths_.Folder() + paths_.LockName());
        RemoveEmptyFolder(paths_.WorkArea());
        RemoveEmptyFolder(paths_.Folder());
        throw;
    }
    Unlock();
}

void Location::CreateFiles()
{
    Check(MakeFolder(paths_.WorkArea()), kMdbErrMakeFolder);
    RemoveIfPresent(paths_.SizeFile());
    WriteEmptyLocationFile(paths_);
    Journal{paths_}.SetCommittedSize(kLocationHeaderSize);
}

void Location::Lock()
{
    if (lock_.Held())
        return catalog_->CheckUsable();
    if (readOnly_ || !lock_.TryTake(paths_))
        throw StoreError{kMdbErrLocked};
    Resume(true);
}

// Takes up the files where the last writer left them.
void Location::Resume(bool load)
{
    try {
        CheckNoRepairPending();
        Check(MakeFolder(paths_.WorkArea()), kMdbErrMakeFolder);
        catalog_.emplace(paths_);
        writer_.emplace(paths_, *catalog_, settings_.limits);
        catalog_->Recover();
        CheckLocationSignature(paths_);
        if (load || writer_->HasWorkForRescue()) {
            catalog_->Load();
            writer_->Rescue();
        }
    } catch (...) {
        Unlock();
        throw;
    }
}

void Location::Unlock()
{
    writer_.reset();
    catalog_.reset();
    lock_.Release();
}

// Records are given up only for a disk that is really full, only when the caller wants a ring, and only while that
// helps. The record being written is never among them: it is not listed until it closes.
template <typename Operation>
void Location::RetryOnDiskFull(Operation operation)
{
    const std::atomic<bool>* abort = recorder_ ? recorder_->abort : nullptr;
    for (bool first = true;; first = false) {
        try {
            operation();
            if (!first)
                Attempt([&] { Size(abort, false); });
            return;
        } catch (const StoreError& error) {
            if (!error.diskFull || !circular_ || noRoom_ ||
                (!first && Size(abort, false) <= kSmallestSizeWorthShrinking) || !FreeRoom())
                throw;
        }
    }
}

bool Location::FreeRoom()
{
    try {
        catalog_->DeleteOldest(kEverySegment);
        return true;
    } catch (const StoreError& error) {
        if (error.code != kMdbErrNoRecord)
            throw;
        return false;
    }
}

// The disk has no room that the location could give. What was written stays a record, what waits to be written out
// stays in memory for the record that begins once there is room, and nothing more is given up for room until a frame
// is written again.
void Location::CutForRoom()
{
    noRoom_ = true;
    try {
        if (phase_ != Phase::WritingOut)
            return EndRecord();
        phase_ = Phase::Prebuffering;
        prebuffer_.BackToRing(settings_.preEventSeconds);
        writer_->End();
    } catch (const StoreError& error) {
        if (phase_ == Phase::Prebuffering)
            LetGoOfRecord();
        if (!error.diskFull)
            throw;
    }
}

// Writes to a file whose folder was removed may still succeed, and would be lost without a word.
void Location::CheckStillThere(const Frame& frame)
{
    if (frame.seconds == lastPresenceCheck_)
        return;
    lastPresenceCheck_ = frame.seconds;
    if (!Inspect(paths_.Folder(), kMdbErrOpen)) {
        writer_->Abandon();
        throw StoreError{kMdbErrNoLocation};
    }
}

Result Location::WriteIncomingFrame(const Frame& frame)
{
    if (!frame.HasUsableTime())
        return kOk;
    if (IsRecordable(frame.codec))
        return WriteFrame(frame);
    return IsDummyCodec(frame.codec) || (frame.kind == kAudio && RecordHasVideo()) ? kMdbFrameDropped : kMdbErrCodec;
}

Result Location::WriteFrame(const Frame& frame)
{
    if (frame.NeedsEarlierFrames() && awaitKeyFrame_)
        return kMdbFrameDropped;
    bool written = false;
    try {
        Lock();
        busy_ = true;
        CheckStillThere(frame);
        try {
            RetryOnDiskFull([&] { written = Deliver(frame); });
        } catch (const StoreError& error) {
            if (error.diskFull)
                CutForRoom();
            throw;
        }
    } catch (...) {
        awaitKeyFrame_ = true;
        if (writer_)
            writer_->NoteGap();
        throw;
    }
    awaitKeyFrame_ &= frame.kind != kVideo;
    noRoom_ &= !written;
    return written ? kOk : kMdbFrameDropped;
}

bool Location::Deliver(const Frame& frame)
{
    if (phase_ == Phase::WritingOut) {
        const uint32_t least = std::max(kMinFramesWrittenOut, settings_.preEventSeconds / 3);
        const uint32_t began = storeClock.now();
        for (uint32_t count = 0; !prebuffer_.Empty(); ++count) {
            if (count >= least && storeClock.now() - began > kWriteOutBudgetMs && prebuffer_.HasRoomFor(frame)) {
                prebuffer_.Enqueue(frame);
                return true;
            }
            WriteOldestBuffered();
        }
    }
    if (phase_ != Phase::Direct)
        ResetPrebuffer();
    return writer_->Write(frame);
}

void Location::WriteOldestBuffered()
{
    const Frame oldest = prebuffer_.Oldest();
    writer_->Write(oldest);
    prebuffer_.Remove(oldest);
}

Result Location::PrebufferFrame(const Frame& frame)
{
    if (phase_ != Phase::Prebuffering)
        EndRecord();
    if (settings_.preEventSeconds == 0) {
        ResetPrebuffer();
        return kMdbFrameDropped;
    }
    phase_ = Phase::Prebuffering;
    return prebuffer_.Add(frame, settings_.preEventSeconds) ? kOk : kMdbFrameDropped;
}

Result Location::StartPrebufferWrite()
{
    Lock();
    busy_ = true;
    if (prebuffer_.Empty()) {
        ResetPrebuffer();
        return kMdbPrebufferEmpty;
    }
    if (phase_ == Phase::Prebuffering)
        awaitKeyFrame_ = prebuffer_.NeedsKeyFrame();
    phase_ = Phase::WritingOut;
    return kOk;
}

bool Location::HasRoomToResume(const Frame& frame) const
{
    uint64_t room = 0;
    return FreeDiskBytes(paths_.Folder(), room) == FileStatus::Ok &&
           room >= prebuffer_.Bytes() + frame.size + kRoomToResume;
}

void Location::ResetPrebuffer()
{
    prebuffer_.Reset();
    phase_ = Phase::Direct;
}

void Location::EndRecord()
{
    if (phase_ == Phase::Prebuffering || !writer_)
        return;
    try {
        RetryOnDiskFull([&] {
            while (!prebuffer_.Empty())
                WriteOldestBuffered();
            writer_->End();
        });
    } catch (...) {
        ResetPrebuffer();
        LetGoOfRecord();
        throw;
    }
    ResetPrebuffer();
}

// What is on the disk may still become a record, now or at the next write or open.
void Location::LetGoOfRecord()
{
    if (!Attempt([&] { writer_->End(); })) {
        writer_->Abandon();
        Attempt([&] {
            catalog_->CheckUsable();
            writer_->Rescue();
        });
    }
}

void Location::DeleteOldestRecord(uint32_t segmentIndex)
{
    Lock();
    try {
        catalog_->DeleteOldest(segmentIndex);
    } catch (...) {
        if (!busy_)
            Unlock();
        throw;
    }
    if (!busy_)
        Unlock();
}

uint64_t Location::Size(const std::atomic<bool>* abort, bool cachedOnly)
{
    Lock();
    Journal& journal = catalog_->Log();
    if (!journal.CommittedSize()) {
        if (cachedOnly)
            throw StoreError{kMdbErrSizeNotCached};
        if (!IsListed(paths_.Root(), paths_.Name()))
            throw StoreError{kMdbErrNoLocation};
        Pacer pacer{abort};
        journal.SetCommittedSize(catalog_->Measure(pacer).bytes);
    }
    return *journal.CommittedSize() + Journal::kSizeFileLength + writer_->UncommittedBytes();
}

bool Location::Adopt(const std::string& stem)
{
    Lock();
    return writer_->Adopt(stem, Adoption::Rebuild);
}

Result Location::Verify(Pacer& pacer)
{
    Lock();
    const Catalog::Measurement found = catalog_->Measure(pacer);
    if (!found.entriesMatchFiles || catalog_->Log().CommittedSize().value_or(found.bytes) != found.bytes)
        return kMdbSizeMismatch;
    catalog_->Log().SetCommittedSize(found.bytes);
    return kOk;
}

} // namespace korvane::mediadb
