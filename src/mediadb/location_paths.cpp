/*
 * Builds the paths of one location from its root and name, turns record keys into file stems, and
 * tells from a name whether a file belongs here. Fixed paths are put together once, in the
 * constructor, while names that depend on a key are spelt on demand. RecordName and KeyDigits
 * write and read one format and have to change together, as do DateFolders and RecordStem. The
 * free functions move files by these stems, and LocationLock keeps the lock file open while its
 * owner may write.
 */
#include "mediadb/location_paths.h"

#include "foundation/base/text.h"

namespace korvane::mediadb {
namespace {

constexpr size_t kIndexDigits = 8;
constexpr size_t kKeyDigits = 17;

// At most seven bytes, and never half a double-byte character.
std::string PrefixOf(const std::string& name)
{
    constexpr size_t kMaxPrefix = 7;
    if (name.size() <= kMaxPrefix)
        return name;
    // Steps over whole characters, taking a byte from 0x80 up as the first of two. Six ASCII bytes
    // and then a double-byte character move end from 6 to 8, so six bytes are kept.
    size_t end = 0;
    while (end < kMaxPrefix)
        end += static_cast<uint8_t>(name[end]) < 0x80 ? 1 : 2;
    return name.substr(0, end == kMaxPrefix ? kMaxPrefix : kMaxPrefix - 1);
}

// Splits where the store itself joined. A byte that only looks like a backslash gives an odd but harmless name.
std::string LastPart(const std::string& path)
{
    return path.substr(path.find_last_of("\\/") + 1);
}

// A path in "kept" that is free with each of the endings.
std::string FreeKeptPath(const LocationPaths& paths, const std::string& name, std::span<const char* const> endings)
{
    const std::string folder = paths.WorkArea() + "kept\\";
    MakeRealFolder(folder);
    // Tries name, then 1_name, 2_name and so on. One answer serves every ending, so files that
    // shared a stem still share it afterwards.
    for (unsigned copy = 0;; ++copy) {
        std::string path = folder + (copy == 0 ? name : Format("%u_%s", copy, name.c_str()));
        if (std::ranges::none_of(endings, [&](const char* ending) { return Inspect(path + ending).has_value(); }))
            return path;
    }
}

} // namespace

bool IsHexNumber(std::string_view text)
{
    return !text.empty() && text.find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
}

// Members are initialised in the order the header declares them, so root_, name_, folder_ and
// workArea_ must stay declared ahead of the paths built from them.
LocationPaths::LocationPaths(std::string root, std::string name)
    : root_(std::move(root)),
      name_(std::move(name)),
      prefix_(PrefixOf(name_)),
      folder_(root_ + name_ + '\\'),
      workArea_(folder_ + kWorkAreaName + '\\'),
      locationFile_(folder_ + name_ + ".dsk"),
      sizeFile_(folder_ + name_ + "_sz.dsk"),
      lockName_(name_ + ".wap"),
      backupFile_(workArea_ + kBackupName),
      repairMarker_(workArea_ + "repairing.dsk"),
      rescueStem_(workArea_ + "__toberecovered"),
      closeReserve_(workArea_ + "reserve.tmp")
{
    if (!IsValidFileName(name_))
        throw StoreError{kErrBadArgument};
}

void LocationPaths::CheckLengths() const
{
    constexpr size_t kLongestPathBesideNames = 61;
    constexpr size_t kPathLimit = 256;
    // The name counts twice, as folder and in the file name. A root of 100 bytes with a name of 47
    // gives 255 and passes; a name of 48 gives 257 and is refused.
    if (root_.size() + 2 * name_.size() + kLongestPathBesideNames >= kPathLimit)
        throw StoreError{kMdbErrPathTooLong};
}

std::string LocationPaths::RecordName(const KeyField& field) const
{
    if (IsLiteral(field))
        return LiteralName(field);
    const auto key = TMediaDBRecordKey::From(field);
    const bool flat = key.kind != static_cast<uint8_t>(Hierarchy::DateFolders);
    // Seventeen digits when each number fits its width: segment 1, 5 March 2024, folder 10 and
    // sequence 31 give 0001202403050a01f.
    return Format("%s%s%04x%04d%02d%02d%02x%03x", prefix_.c_str(), flat ? "z" : "", key.segment, key.year, key.month,
                  key.day, key.folder, key.sequence);
}

std::vector<std::string> LocationPaths::DateFolders(const KeyField& field) const
{
    const auto key = TMediaDBRecordKey::From(field);
    if (key.kind != static_cast<uint8_t>(Hierarchy::DateFolders))
        return {};
    const std::string segment = folder_ + Format("%04x\\", key.segment);
    const std::string month = segment + Format("%04d%02d\\", key.year, key.month);
    return {segment, month, month + Format("%02d%02x\\", key.day, key.folder)};
}

std::string LocationPaths::RecordStem(const KeyField& field) const
{
    const auto key = TMediaDBRecordKey::From(field);
    if (key.kind != static_cast<uint8_t>(Hierarchy::DateFolders))
        return folder_ + RecordName(field);
    // The innermost of the date folders.
    return folder_ + Format("%04x\\%04d%02d\\%02d%02x\\", key.segment, key.year, key.month, key.day, key.folder) +
           RecordName(field);
}

bool LocationPaths::IsIndexFileName(std::string_view fileName) const
{
    if (!StartsWithNoCase(fileName, name_))
        return false;
    const std::string_view rest = fileName.substr(name_.size());
    // The length test comes before the last substr, which would throw if it started past the end.
    // For a location cam, cam0000001f.dss passes and cam1f.dss does not.
    return EqualsNoCase(rest, ".dsk") || EqualsNoCase(rest, "_sz.dsk") ||
           (rest.size() > kIndexDigits && IsHexNumber(rest.substr(0, kIndexDigits)) &&
            EqualsNoCase(rest.substr(kIndexDigits), ".dss"));
}

std::string_view LocationPaths::KeyDigits(std::string_view recordName) const
{
    if (!StartsWithNoCase(recordName, prefix_))
        return {};
    std::string_view digits = recordName.substr(prefix_.size());
    // A z is no hexadecimal digit, so dropping it cannot eat into the key.
    if (StartsWithNoCase(digits, "z"))
        digits.remove_prefix(1);
    // The folder counter takes a third and fourth digit on a very busy day.
    const bool fits = digits.size() >= kKeyDigits && digits.size() <= kKeyDigits + 2;
    return fits && IsHexNumber(digits) ? digits : std::string_view{};
}

void MoveMedia(const std::string& fromStem, const std::string& toStem)
{
    for (const char* extension : {kEventExtension, kBookmarkExtension})
        MoveIfPossible(fromStem + extension, toStem + extension);
    Check(RenamePath(fromStem + kMediaExtension, toStem + kMediaExtension), kMdbErrRename);
}

void KeepAside(const LocationPaths& paths, const std::string& path)
{
    constexpr const char* kAsItIs[] = {""};
    Check(RenamePath(path, FreeKeptPath(paths, LastPart(path), kAsItIs)), kMdbErrRename);
}

void KeepRecordAside(const LocationPaths& paths, const std::string& stem)
{
    const std::string kept = FreeKeptPath(paths, LastPart(stem), kRecordExtensions);
    MoveIfPossible(stem + kTrackExtension, kept + kTrackExtension);
    MoveMedia(stem, kept);
}

void RemoveEmptyDateFolders(const LocationPaths& paths, const KeyField& key)
{
    const std::vector<std::string> folders = paths.DateFolders(key);
    // Innermost first, for a folder can only be empty once those inside it are gone. A missing
    // folder does not stop the climb, but one that cannot be removed does, since its parents still
    // hold it.
    for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder) {
        const FileStatus status = RemoveEmptyFolder(*folder);
        if (status != FileStatus::Ok && status != FileStatus::NotFound)
            return;
    }
}

// The text in the file is only for people who look at it.
bool LocationLock::TryTake(const LocationPaths& paths)
{
    const std::string path = paths.Folder() + paths.LockName();
    if (FileInfo info; StatPath(path, info) == FileStatus::Ok && info.kind != FileKind::Regular)
        return false;
    if (file_.Open(path, FileMode::OpenOrCreate) != FileStatus::Ok)
        return false;
    (void)file_.WriteAt(0, AsBytes("LOCK"));
    return true;
}

void LocationLock::Release()
{
    // Release may run without the lock, as the destructor does after an earlier release. The text
    // has to be written before the file is closed.
    if (Held())
        (void)file_.WriteAt(0, AsBytes("UNLK"));
    file_.Close();
}

} // namespace korvane::mediadb
