// Where a location keeps what, and how a record's files move together.
// A record is addressed by its stem: its path without the extension.
#pragma once

#include "mediadb/store_format.h"

namespace korvane::mediadb {

inline constexpr char kMediaExtension[] = ".hgd";
inline constexpr char kTrackExtension[] = ".des";
inline constexpr char kEventExtension[] = ".dia";
inline constexpr char kBookmarkExtension[] = ".bmk";
inline constexpr const char* kRecordExtensions[] = {kMediaExtension, kBookmarkExtension, kEventExtension,
                                                    kTrackExtension};
inline constexpr char kWorkAreaName[] = "workarea";
inline constexpr char kBackupName[] = "_bkpdskdss.hgd";
inline constexpr char kLocationDraftName[] = "location.tmp";

bool IsHexNumber(std::string_view text);

class LocationPaths {
public:
    // Refuses a name that is not one file name. Every folder here ends in a separator.
    LocationPaths(std::string root, std::string name);
    // Refuses a root and name whose longest path would not fit 255 characters.
    void CheckLengths() const;

    const std::string& Root() const { return root_; }
    const std::string& Name() const { return name_; }
    const std::string& Prefix() const { return prefix_; }
    const std::string& Folder() const { return folder_; }
    const std::string& WorkArea() const { return workArea_; }

    const std::string& LocationFile() const { return locationFile_; }
    const std::string& SizeFile() const { return sizeFile_; }
    const std::string& LockName() const { return lockName_; }
    std::string IndexFile(const IndexFileId& id) const { return folder_ + name_ + id.Digits() + ".dss"; }
    const std::string& BackupFile() const { return backupFile_; }
    const std::string& RepairMarker() const { return repairMarker_; }
    const std::string& RescueStem() const { return rescueStem_; }
    // The room that closing the open record needs. It becomes the record's track index file.
    const std::string& CloseReserve() const { return closeReserve_; }

    std::string RecordStem(const KeyField& key) const;
    std::string SetAsideStem(const KeyField& key) const { return WorkArea() + RecordName(key); }
    // The date folders of a key, outermost first; none for a flat one.
    std::vector<std::string> DateFolders(const KeyField& key) const;

    // The location file, the size file, or a record index file.
    bool IsIndexFileName(std::string_view fileName) const;
    // The digits of a key in the name (without extension) of one of this location's records; empty for other names.
    std::string_view KeyDigits(std::string_view recordName) const;

private:
    std::string RecordName(const KeyField& key) const;

    std::string root_;
    std::string name_;
    std::string prefix_;
    std::string folder_;
    // Spelt once, since every step of writing and repairing names some of them.
    std::string workArea_;
    std::string locationFile_;
    std::string sizeFile_;
    std::string lockName_;
    std::string backupFile_;
    std::string repairMarker_;
    std::string rescueStem_;
    std::string closeReserve_;
};

// Moves a media file with its event and bookmark files. It goes last, so an interrupted move can be repeated.
void MoveMedia(const std::string& fromStem, const std::string& toStem);
// Puts what the store cannot use but must not destroy into the work area's folder "kept", under a free name.
void KeepAside(const LocationPaths& paths, const std::string& path);
// The same for a media file and its companions.
void KeepRecordAside(const LocationPaths& paths, const std::string& stem);
void RemoveEmptyDateFolders(const LocationPaths& paths, const KeyField& key);

// Whoever holds the lock file open is the location's one writer.
class LocationLock {
public:
    ~LocationLock() { Release(); }
    bool TryTake(const LocationPaths& paths);
    void Release();
    bool Held() const { return file_.IsOpen(); }

private:
    File file_;
};

} // namespace korvane::mediadb
