#include "mediadb/repair.h"

#include "foundation/base/text.h"
#include "mediadb/database_file.h"
#include "mediadb/location.h"
#include "mediadb/media_search.h"

namespace korvane::mediadb {
namespace {

enum class RepairState : uint8_t { None, Building, Swapping };

constexpr uint32_t kMarkerMagic = 0xA0778998;
constexpr size_t kMarkerSize = 5;
constexpr char kDiscardedPrefix[] = "TBR";

constexpr LocationSettings kRebuildSettings{{0x80000000, kMaxIndexSize, 1}, 0, 0, true};

bool IsRealFolder(const std::string& path)
{
    const std::optional<FileInfo> info = Inspect(path);
    return info && info->kind == FileKind::Folder;
}

void RemoveIfRegular(const std::string& path)
{
    if (const std::optional<FileInfo> info = Inspect(path); info && info->kind == FileKind::Regular)
        RemoveIfPresent(path);
}

// Builds a new location in the work area out of the old one's media files, and then moves it into the old one's place.
class Rebuild {
public:
    Rebuild(const LocationPaths& paths, Pacer& pacer)
        : paths_(paths),
          pacer_(pacer),
          fresh_(paths.WorkArea() + "_N\\", paths.Name()),
          discarded_(paths.WorkArea() + "_R\\")
    {}

    void Run()
    {
        LocationLock lock;
        if (!lock.TryTake(paths_))
            throw StoreError{kMdbErrLocked};
        MakeRealFolder(paths_.WorkArea());
        const bool swapping = ReadState() == RepairState::Swapping;
        if (swapping)
            Swap();
        // A damaged marker can speak of a swap for which nothing was built.
        if (!swapping || !Inspect(paths_.LocationFile())) {
            WriteState(RepairState::Building);
            Build();
            RemoveIndexFiles(paths_.Folder());
            WriteState(RepairState::Swapping);
            Swap();
        }
        RemoveIfPresent(paths_.RepairMarker());
    }

private:
    RepairState ReadState() const
    {
        const std::optional<FileInfo> marker = Inspect(paths_.RepairMarker());
        if (marker && marker->kind != FileKind::Regular)
            KeepAside(paths_, paths_.RepairMarker());
        if (!marker || marker->length != kMarkerSize)
            return RepairState::None;
        std::array<uint8_t, kMarkerSize> bytes{};
        StoreFile{paths_.RepairMarker(), FileMode::Read}.Read(0, bytes);
        ByteReader in{bytes};
        const bool known = in.U32LE() == kMarkerMagic;
        const auto state = static_cast<RepairState>(in.U8());
        return known && state <= RepairState::Swapping ? state : RepairState::None;
    }

    void WriteState(RepairState state) const
    {
        std::array<uint8_t, kMarkerSize> bytes{};
        ByteWriter out{bytes};
        out.U32LE(kMarkerMagic);
        out.U8(static_cast<uint8_t>(state));
        RewriteFile(paths_.RepairMarker(), bytes);
    }

    void Build()
    {
        MakeRealFolder(fresh_.Root());
        std::optional<Location> location;
        if (Inspect(fresh_.Folder()) && !Resume(location))
            DiscardFresh();
        if (!location) {
            RemoveDatabaseFile(fresh_.Root());
            location.emplace(fresh_, kRebuildSettings).Create();
        }
        // Each discarded rebuild had taken the oldest files there were, and has a lower number than those before it.
        if (IsRealFolder(discarded_)) {
            for (const FolderEntry& entry : SortedListing(discarded_)) {
                if (entry.kind == FileKind::Folder && entry.name.starts_with(kDiscardedPrefix)) {
                    Import(*location, discarded_ + entry.name + '\\');
                    RemoveRemains(discarded_ + entry.name + '\\');
                }
            }
            RemoveFolderIfEmpty(discarded_);
        }
        Import(*location, paths_.Folder());
    }

    bool Resume(std::optional<Location>& location)
    {
        try {
            if (IsRealFolder(fresh_.Folder())) {
                location.emplace(fresh_, kRebuildSettings).Open();
                if (location->Verify(pacer_) == kOk)
                    return true;
            }
        } catch (const StoreError& error) {
            if (error.code == kMdbErrAborted)
                throw;
        }
        location.reset();
        return false;
    }

    void DiscardFresh()
    {
        constexpr uint32_t kFirstNumber = 0xFFFF;
        MakeRealFolder(discarded_);
        uint32_t number = kFirstNumber;
        for (const FolderEntry& entry : SortedListing(discarded_)) {
            std::string_view digits = entry.name;
            if (!digits.starts_with(kDiscardedPrefix))
                continue;
            digits.remove_prefix(std::size(kDiscardedPrefix) - 1);
            if (const auto taken = ParseNumber<uint32_t>(digits, 16); taken && *taken > 0)
                number = std::min(number, *taken - 1);
        }
        const std::string target = discarded_ + kDiscardedPrefix + Format("%04X", number);
        Check(RenamePath(fresh_.Root() + fresh_.Name(), target), kMdbErrRename);
    }

    void Import(Location& location, const std::string& folder)
    {
        const FoundFiles found = SearchLocationFolder(paths_, folder, pacer_);
        for (const std::string& stem : found.mediaStems) {
            pacer_.Step();
            if (Inspect(stem + kMediaExtension) && !location.Adopt(stem))
                KeepRecordAside(paths_, stem);
        }
        for (const std::string& path : found.leftovers)
            RemoveIfPresent(path);
        for (const std::string& emptied : found.folders)
            RemoveFolderIfEmpty(emptied);
    }

    void RemoveIndexFiles(const std::string& folder) const
    {
        for (const FolderEntry& entry : SortedListing(folder)) {
            if (entry.kind != FileKind::Regular || !paths_.IsIndexFileName(entry.name))
                continue;
            if (const std::string path = folder + entry.name; HasIndexContent(path))
                RemoveIfPresent(path);
            else
                KeepAside(paths_, path);
        }
    }

    // Of a location in the work area that has no media left. Anything unexpected stays, and its folder with it.
    void RemoveRemains(const std::string& folder) const
    {
        const std::string workArea = folder + kWorkAreaName + '\\';
        RemoveIndexFiles(folder);
        RemoveIfRegular(folder + paths_.LockName());
        if (IsRealFolder(workArea)) {
            for (const char* name : {kBackupName, kLocationDraftName})
                RemoveIfRegular(workArea + name);
            RemoveFolderIfEmpty(workArea);
        }
        RemoveFolderIfEmpty(folder);
    }

    void Swap()
    {
        if (IsRealFolder(fresh_.Root())) {
            if (IsRealFolder(fresh_.Folder())) {
                MoveContent(fresh_.Folder(), paths_.Folder(), true);
                RemoveRemains(fresh_.Folder());
            }
            RemoveDatabaseFile(fresh_.Root());
            RemoveFolderIfEmpty(fresh_.Root());
        }
    }

    void MoveContent(const std::string& from, const std::string& to, bool top)
    {
        for (const FolderEntry& entry : SortedListing(from)) {
            if (top && (EqualsNoCase(entry.name, kWorkAreaName) || EqualsNoCase(entry.name, paths_.LockName())))
                continue;
            pacer_.Step();
            const std::string source = from + entry.name;
            const std::string target = to + entry.name;
            const std::optional<FileInfo> obstacle = Inspect(target);
            if (obstacle && obstacle->kind == FileKind::Folder && entry.kind == FileKind::Folder) {
                MoveContent(source + '\\', target + '\\', false);
                RemoveFolderIfEmpty(source);
                continue;
            }
            if (obstacle)
                KeepAside(paths_, target);
            Check(RenamePath(source, target), kMdbErrRename);
        }
    }

    const LocationPaths& paths_;
    Pacer& pacer_;
    const LocationPaths fresh_;
    const std::string discarded_;
};

bool HoldsStoreFiles(const LocationPaths& paths, Pacer& pacer)
{
    return SearchLocationFolder(paths, paths.Folder(), pacer).hasStoreFiles;
}

} // namespace

void RepairLocation(const LocationPaths& paths, Pacer& pacer)
{
    paths.CheckLengths();
    const bool listed = IsListed(paths.Root(), paths.Name());
    if (listed && !Inspect(paths.Root() + paths.Name()))
        MakeRealFolder(paths.Folder());
    if (!IsRealFolder(paths.Root() + paths.Name()) || (!listed && !HoldsStoreFiles(paths, pacer)))
        throw StoreError{kMdbErrNoLocation};
    Rebuild{paths, pacer}.Run();
    ListLocation(paths.Root(), paths.Name());
}

void RepairDatabase(const std::string& root, Pacer& pacer)
{
    const LocationNames listed = ReadLocationNames(root, ListCheck::Salvage);
    LocationNames locations;
    std::optional<StoreError> firstError;
    for (const FolderEntry& entry : SortedListing(root)) {
        if (entry.kind == FileKind::Regular || !IsValidFileName(entry.name))
            continue;
        const LocationPaths paths{root, entry.name};
        bool isLocation = Contains(listed, entry.name);
        try {
            isLocation = isLocation || (entry.kind == FileKind::Folder && HoldsStoreFiles(paths, pacer));
            if (isLocation && entry.kind == FileKind::Folder) {
                paths.CheckLengths();
                Rebuild{paths, pacer}.Run();
            }
        } catch (const StoreError& error) {
            if (error.code == kMdbErrAborted)
                throw;
            // A stranger's folder that cannot even be looked into is no failure of ours.
            if (isLocation && !firstError)
                firstError = error;
        }
        if (isLocation)
            locations.push_back(entry.name);
    }

    if (locations.empty() && !DatabaseFileExists(root))
        throw StoreError{kMdbErrDatabaseMissing};
    if (locations.empty())
        return RemoveDatabaseFile(root);
    EditLocationNames(root, ListCheck::Salvage, [&](LocationNames& names) {
        // Another process may have created a location in the meantime.
        std::erase_if(names,
                      [&](const std::string& name) { return Contains(listed, name) || Contains(locations, name); });
        names.insert(names.begin(), locations.begin(), locations.end());
    });
    if (firstError)
        throw *firstError;
}

} // namespace korvane::mediadb
