/*
 * Puts plain functions with handles in front of Location, Recorder and the repair code. Arguments
 * are checked first, then work that may throw runs inside Guarded, and the caller gets a Result. A
 * database handle owns only a path and a flag, which each new location copies, so a location does
 * not need its database to stay open. A location handle owns the Location until
 * MediaDB_CloseLocation. The prebuffer size and the hierarchy type are settings of the whole
 * process, not of a handle.
 */
#include "mediadb/media_db.h"

#include "mediadb/database_file.h"
#include "mediadb/recorder.h"
#include "mediadb/repair.h"

namespace korvane {

using namespace mediadb;

struct MediaDBRoot {
    // LocationPaths puts a location's name straight behind this, so it must already end in a
    // separator.
    std::string path;
    // Decides whether the name list is read when the database is opened, and becomes checkAtOpen
    // of the locations made from it.
    bool sizeCheck;
};

namespace {

constexpr size_t kMaxRootLength = 245;
constexpr int32_t kMinPrebufferKilobytes = 256;
constexpr int32_t kMaxPrebufferKilobytes = 20480;

// Read once when a location is made, so a change reaches only locations opened or created later.
std::atomic<size_t> prebufferBytes{6 * 1024 * 1024};

bool IsOurVersion(uint32_t version)
{
    // The top byte is left out of the comparison: 0x01000005 and 0x02000005 count as the same
    // version.
    constexpr uint32_t kSignificantBits = 0x00FFFFFF;
    return (version & kSignificantBits) == (kMediaDBVersion & kSignificantBits);
}

std::string RootFolder(std::string_view path)
{
    if (path.empty())
        throw StoreError{kErrBadArgument};
    // Passing here does not mean that a location fits. CheckLengths leaves a root at most 192
    // bytes even with a name of one byte.
    if (path.size() > kMaxRootLength)
        throw StoreError{kMdbErrPathTooLong};
    return JoinPath(path, "");
}

Result MakeLocation(HMediaDB database, const TMediaDBLocationParam* param, HMediaDBLocation* handle,
                    void (Location::*begin)())
{
    if (!database || !param || !param->pszName || !handle)
        return kErrNullArgument;
    *handle = nullptr;
    return Guarded([&] {
        LocationPaths paths{database->path, param->pszName};
        paths.CheckLengths();
        const auto inputMask = static_cast<uint8_t>(param->dwDIMask & MediaHeader::kAllInputs);
        const LocationSettings settings{{param->dwMaxFileSize, param->dwIndexSize, inputMask},
                                        param->dwPreEventTime,
                                        prebufferBytes,
                                        database->sizeCheck};
        // The handle is filled only after begin has succeeded. If begin throws, the unique_ptr
        // destroys the Location and the caller's handle stays null.
        auto location = std::make_unique<Location>(std::move(paths), settings);
        ((*location).*begin)();
        *handle = location.release();
    });
}

// Clears the link on both sides, so neither the recorder nor the location is left pointing at the
// other. Does no harm when nothing is attached.
void Detach(Location& location)
{
    if (TMediaDBRecorder* recorder = location.Recorder())
        recorder->location = nullptr;
    location.Attach(nullptr);
}

} // namespace

Result MediaDB_OpenDatabase(HMediaDB* database, const TMediaDBOpenParam* param, uint32_t flags)
{
    if (!database || !param || !param->pszPath)
        return kErrNullArgument;
    *database = nullptr;
    if (!IsOurVersion(param->dwVersion))
        return kErrBadVersion;
    if (!(flags & (kMdbCreate | kMdbOpenExisting)))
        return kErrBadArgument;
    return Guarded([&] {
        auto root =
            std::make_unique<MediaDBRoot>(MediaDBRoot{RootFolder(param->pszPath), !(flags & kMdbSkipSizeCheck)});
        // An existing database is opened even when kMdbCreate is given; that flag matters only
        // when there is none.
        if (DatabaseFileExists(root->path)) {
            if (root->sizeCheck)
                ReadLocationNames(root->path, ListCheck::ExactLength);
        } else if (flags & kMdbCreate) {
            Check(MakeFolder(root->path), kMdbErrMakeFolder);
            EditLocationNames(root->path, ListCheck::WholeEntries, [](LocationNames&) {});
        } else {
            throw StoreError{kMdbErrNotFound};
        }
        *database = root.release();
    });
}

Result MediaDB_CloseDatabase(HMediaDB database)
{
    // A null handle is accepted here and gives kOk, unlike in MediaDB_CloseLocation.
    delete database;
    return kOk;
}

Result MediaDB_OpenLocation(HMediaDB database, const TMediaDBLocationParam* param, HMediaDBLocation* location)
{
    return MakeLocation(database, param, location, &Location::Open);
}

Result MediaDB_CreateLocation(HMediaDB database, const TMediaDBLocationParam* param, HMediaDBLocation* location)
{
    return MakeLocation(database, param, location, &Location::Create);
}

Result MediaDB_CloseLocation(HMediaDBLocation location)
{
    if (!location)
        return kErrNullArgument;
    const std::unique_ptr<Location> owner{location};
    // The record ends while the recorder is still attached, because a retry on a full disk reads
    // its abort flag. A failure is returned, but the location is freed all the same and the handle
    // must not be used again.
    const Result result = MediaDB_EndRecord(location);
    Detach(*location);
    return result;
}

void MediaDB_CloseDatabaseQuietly(HMediaDB database)
{
    IgnoreResult(MediaDB_CloseDatabase(database));
}

void MediaDB_CloseLocationQuietly(HMediaDBLocation location)
{
    IgnoreResult(MediaDB_CloseLocation(location));
}

Result MediaDB_WriteFrame(HMediaDBLocation location, const MediaFrame& frame)
{
    return location ? Guarded([&] { return location->WriteIncomingFrame(Frame::From(frame)); }) : kErrNullArgument;
}

Result MediaDB_EndRecord(HMediaDBLocation location)
{
    return location ? Guarded([&] { location->EndRecord(); }) : kErrNullArgument;
}

Result MediaDB_SetPreEventTime(HMediaDBLocation location, uint32_t seconds)
{
    return location ? Guarded([&] { location->SetPreEventTime(seconds); }) : kErrNullArgument;
}

// Only with this on may a full disk cost the oldest records; otherwise the write fails.
Result MediaDB_SetCircularMode(HMediaDBLocation location, bool circular)
{
    return location ? Guarded([&] { location->SetCircular(circular); }) : kErrNullArgument;
}

Result MediaDB_DeleteOldestRecord(HMediaDBLocation location, uint32_t segmentIndex)
{
    return location ? Guarded([&] { location->DeleteOldestRecord(segmentIndex); }) : kErrNullArgument;
}

Result MediaDB_GetLocationSize(HMediaDBLocation location, uint64_t* size, const std::atomic<bool>* abort,
                               uint32_t flags)
{
    if (!location || !size)
        return kErrNullArgument;
    return Guarded([&] { *size = location->Size(abort, flags & kMdbCachedSizeOnly); });
}

Result MediaDB_AttachRecorder(HMediaDBLocation location, TMediaDBRecorder* recorder, uint32_t size)
{
    if (!location)
        return kErrNullArgument;
    if (!recorder || size < kMediaDBRecorderSize)
        return kErrBadArgument;
    // The old link is read from the caller's struct, so location must be null or a live location
    // before the first attach. Both sides are detached before the struct is cleared, and clearing
    // it also drops abort, which has to be set after attaching.
    if (recorder->location)
        Detach(*recorder->location);
    Detach(*location);
    *recorder = {};
    recorder->location = location;
    location->Attach(recorder);
    return kOk;
}

Result MediaDB_RecordFrame(HMediaDBLocation location, const MediaFrame& frame, TMediaDBRecordResult* result)
{
    if (!location)
        return kErrNullArgument;
    if (!result || !location->Recorder())
        return kErrBadArgument;
    *result = {};
    // The Recorder lives for this one call, so nothing kept in the object itself lasts until the
    // next frame.
    return Guarded([&] { return Recorder{*location->Recorder()}.Feed(Frame::From(frame), *result); });
}

Result MediaDB_SetHierarchyType(uint32_t type)
{
    if (type > 1)
        return kErrBadArgument;
    // Records that exist keep their place, since RecordStem goes by the kind in each key and not
    // by this setting.
    hierarchySetting = type == 0 ? Hierarchy::Flat : Hierarchy::DateFolders;
    return kOk;
}

Result MediaDB_SetPrebufferMemorySize(int32_t kilobytes)
{
    // Clamped while still signed, so a negative size becomes the smallest one: -1 gives 256 KB, or
    // 262144 bytes, and 30000 gives 20480 KB.
    prebufferBytes = static_cast<size_t>(std::clamp(kilobytes, kMinPrebufferKilobytes, kMaxPrebufferKilobytes)) * 1024;
    return kOk;
}

Result MediaDB_HiddenSetHierarchyType(uint32_t type)
{
    return MediaDB_SetHierarchyType(type);
}

Result MediaDB_HiddenSetPrebufferMemorySize(int32_t kilobytes)
{
    return MediaDB_SetPrebufferMemorySize(kilobytes);
}

Result MediaDB_RepairLocation(const char* rootPath, const char* name, uint32_t /*flag*/, const std::atomic<bool>* abort)
{
    if (!rootPath || !name)
        return kErrNullArgument;
    return Guarded([&] {
        Pacer pacer{abort};
        RepairLocation(LocationPaths{RootFolder(rootPath), name}, pacer);
    });
}

Result MediaDB_RepairDatabase(const TMediaDBOpenParam* param, uint32_t /*flag*/, const std::atomic<bool>* abort)
{
    if (!param || !param->pszPath)
        return kErrNullArgument;
    if (!IsOurVersion(param->dwVersion))
        return kErrBadVersion;
    return Guarded([&] {
        Pacer pacer{abort};
        RepairDatabase(RootFolder(param->pszPath), pacer);
    });
}

} // namespace korvane
