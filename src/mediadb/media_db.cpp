#include "mediadb/media_db.h"

#include "mediadb/database_file.h"
#include "mediadb/recorder.h"
#include "mediadb/repair.h"

namespace korvane {

using namespace mediadb;

struct MediaDBRoot {
    std::string path;
    bool sizeCheck;
};

namespace {

constexpr size_t kMaxRootLength = 245;
constexpr int32_t kMinPrebufferKilobytes = 256;
constexpr int32_t kMaxPrebufferKilobytes = 20480;

std::atomic<size_t> prebufferBytes{6 * 1024 * 1024};

bool IsOurVersion(uint32_t version)
{
    constexpr uint32_t kSignificantBits = 0x00FFFFFF;
    return (version & kSignificantBits) == (kMediaDBVersion & kSignificantBits);
}

std::string RootFolder(std::string_view path)
{
    if (path.empty())
        throw StoreError{kErrBadArgument};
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
        auto location = std::make_unique<Location>(std::move(paths), settings);
        ((*location).*begin)();
        *handle = location.release();
    });
}

// A query of MediaDB_RecorderCommand writes to the address of a uint32_t. It needs the first address only.
template <typename Value, typename AlsoValue = uint32_t>
Result Answer(uintptr_t address, Value value, uintptr_t alsoAddress = 0, AlsoValue alsoValue = {})
{
    if (!address)
        return kErrBadArgument;
    *reinterpret_cast<uint32_t*>(address) = static_cast<uint32_t>(value);
    if (alsoAddress)
        *reinterpret_cast<uint32_t*>(alsoAddress) = static_cast<uint32_t>(alsoValue);
    return kOk;
}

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
    const Result result = MediaDB_EndRecord(location);
    Detach(*location);
    return result;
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
    if (recorder->location)
        Detach(*recorder->location);
    Detach(*location);
    *recorder = {};
    recorder->location = location;
    location->Attach(recorder);
    return kOk;
}

Result MediaDB_RecorderCommand(TMediaDBRecorder* recorder, RecorderCommand command, uintptr_t a, uintptr_t b)
{
    if (!recorder)
        return kErrBadArgument;
    const auto first = static_cast<uint32_t>(a);
    const auto second = static_cast<uint32_t>(b);
    switch (command) {
    case RecorderCommand::SetRecordType: recorder->SetRecordType(static_cast<RecordType>(first)); break;
    case RecorderCommand::Request:
        if (first == 0)
            recorder->RequestEnd();
        else
            recorder->RequestStart(static_cast<RecordKind>(second));
        break;
    case RecorderCommand::ArmEvents: recorder->ArmEvents(first != 0); break;
    case RecorderCommand::SetMotion: recorder->SetMotion(first != 0, second); break;
    case RecorderCommand::EnableInputs: recorder->EnableInputs(first != 0); break;
    case RecorderCommand::SetInputConditions: recorder->SetInputConditions(first); break;
    case RecorderCommand::QueryKindAndType: return Answer(a, recorder->Kind(), b, recorder->Type());
    case RecorderCommand::Stop: return recorder->Stop();
    case RecorderCommand::KeepRecording: recorder->KeepRecording(); break;
    case RecorderCommand::EndNow: return recorder->EndNow();
    case RecorderCommand::QueryIsRecording: return Answer(a, recorder->IsRecording());
    case RecorderCommand::Suspend: recorder->Suspend(first != 0); break;
    case RecorderCommand::QueryRecordOpen: return Answer(a, recorder->IsRecordOpen(), b, recorder->StartTime());
    case RecorderCommand::SetAbortFlag: recorder->SetAbortFlag(reinterpret_cast<const std::atomic<bool>*>(a)); break;
    case RecorderCommand::SetPostEventTime: recorder->SetPostEventTime(first); break;
    case RecorderCommand::Restart:
        recorder->Restart(static_cast<RecordKind>(first), static_cast<RecordType>(second));
        break;
    }
    return kOk;
}

Result MediaDB_RecordFrame(HMediaDBLocation location, const MediaFrame& frame, TMediaDBRecordResult* result)
{
    if (!location)
        return kErrNullArgument;
    if (!result || !location->Recorder())
        return kErrBadArgument;
    *result = {};
    return Guarded([&] { return Recorder{*location->Recorder()}.Feed(Frame::From(frame), *result); });
}

Result MediaDB_SetHierarchyType(uint32_t type)
{
    if (type > 1)
        return kErrBadArgument;
    hierarchySetting = type == 0 ? Hierarchy::Flat : Hierarchy::DateFolders;
    return kOk;
}

Result MediaDB_SetPrebufferMemorySize(int32_t kilobytes)
{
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
