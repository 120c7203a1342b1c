// MediaDB, the store for recorded live media. A database root is a folder of locations; a location holds records
// and their index. docs/media-store-format.md describes the files.
//
// The store starts no thread and takes no lock inside the process: the caller serialises all calls on one location
// and its recorder. Between handles and processes, a location's lock file admits one writer. Paths and names are ANSI.
#pragma once

#include "foundation/os/owner.h"
#include "foundation/packet/media_frame.h"
#include "mediadb/media_db_codes.h"
#include "mediadb/recorder_state.h"

namespace korvane {

struct MediaDBRoot;
using HMediaDB = MediaDBRoot*;
using HMediaDBLocation = mediadb::Location*;

inline constexpr uint32_t kMediaDBVersion = 0x0C000007;

struct TMediaDBOpenParam {
    const char* pszPath = nullptr;
    uint32_t dwVersion = kMediaDBVersion;
};

struct TMediaDBLocationParam {
    const char* pszName = nullptr; // one valid file name
    uint32_t dwMaxFileSize = 0;    // a record passes it until the next key frame
    uint32_t dwIndexSize = 0;      // entries of one index table that make a record full
    uint32_t dwPreEventTime = 0;   // seconds
    uint32_t dwDIMask = 0;         // bit n watches digital input n + 1
};

enum class RecordEvent : uint32_t { None, Started, Ended };
enum class TriggerKind : uint32_t { None, Other, Continuous };

struct TMediaDBRecordResult {
    RecordEvent dwRecordEvent = RecordEvent::None;
    bool bFrameWritten = false;
    TriggerKind dwTriggerKind = TriggerKind::None;
    bool bStateChanged = false;
};

// Flags of MediaDB_OpenDatabase; one of the first two is required.
inline constexpr uint32_t kMdbCreate = 1;
inline constexpr uint32_t kMdbOpenExisting = 2;
inline constexpr uint32_t kMdbSkipSizeCheck = 4;

Result MediaDB_OpenDatabase(HMediaDB* database, const TMediaDBOpenParam* param, uint32_t flags);
// Open locations stay usable.
Result MediaDB_CloseDatabase(HMediaDB database);

// Recovers from a crash of the last writer. A location that another writer holds opens read-only.
Result MediaDB_OpenLocation(HMediaDB database, const TMediaDBLocationParam* param, HMediaDBLocation* location);
Result MediaDB_CreateLocation(HMediaDB database, const TMediaDBLocationParam* param, HMediaDBLocation* location);
// Frees the handle even when ending the record fails.
Result MediaDB_CloseLocation(HMediaDBLocation location);

// The closes above for owners, which have nobody to tell of a failure.
void MediaDB_CloseDatabaseQuietly(HMediaDB database);
void MediaDB_CloseLocationQuietly(HMediaDBLocation location);
using MediaDbOwner = Owner<HMediaDB, MediaDB_CloseDatabaseQuietly>;
using MediaDbLocationOwner = Owner<HMediaDBLocation, MediaDB_CloseLocationQuietly>;

// Writes one frame past the recorder, beginning a record when none is open.
Result MediaDB_WriteFrame(HMediaDBLocation location, const MediaFrame& frame);
Result MediaDB_EndRecord(HMediaDBLocation location);
Result MediaDB_SetPreEventTime(HMediaDBLocation location, uint32_t seconds);
// Whether a full disk costs the oldest records instead of failing the write. Off until set.
Result MediaDB_SetCircularMode(HMediaDBLocation location, bool circular);

inline constexpr uint32_t kMdbAnySegment = 0xFFFF;
Result MediaDB_DeleteOldestRecord(HMediaDBLocation location, uint32_t segmentIndex);

// Without this flag, a size that is not cached is measured, which visits every file.
inline constexpr uint32_t kMdbCachedSizeOnly = 1;
Result MediaDB_GetLocationSize(HMediaDBLocation location, uint64_t* size, const std::atomic<bool>* abort,
                               uint32_t flags);

Result MediaDB_AttachRecorder(HMediaDBLocation location, TMediaDBRecorder* recorder, uint32_t size);
// The result is filled even when the call fails: a record may have started before the write went wrong.
Result MediaDB_RecordFrame(HMediaDBLocation location, const MediaFrame& frame, TMediaDBRecordResult* result);

// For the whole process: 0 keeps new records in the location's folder, 1 in date folders.
Result MediaDB_SetHierarchyType(uint32_t type);
// For locations opened from now on; held to 256..20480.
Result MediaDB_SetPrebufferMemorySize(int32_t kilobytes);

// `flag` has no effect. An aborted repair gives kMdbErrAborted, and a later one takes it up.
Result MediaDB_RepairLocation(const char* rootPath, const char* name, uint32_t flag,
                              const std::atomic<bool>* abort = nullptr);
Result MediaDB_RepairDatabase(const TMediaDBOpenParam* param, uint32_t flag, const std::atomic<bool>* abort = nullptr);

// The DLL's exported names for the two settings.
extern "C" Result MediaDB_HiddenSetHierarchyType(uint32_t type);
extern "C" Result MediaDB_HiddenSetPrebufferMemorySize(int32_t kilobytes);

} // namespace korvane
