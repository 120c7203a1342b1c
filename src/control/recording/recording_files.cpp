#include "control/recording/recording_files.h"

#include "foundation/base/text.h"
#include "foundation/file/file.h"

#include <algorithm>

namespace korvane {
namespace {

constexpr size_t kMaxPathLength = 259;
constexpr unsigned kLastCounter = 999999;
constexpr int32_t kDaylightSavingSeconds = 3600;

// Paths are taken apart while they are wide: half of a double-byte character can look like a backslash.
size_t NameStart(std::wstring_view path)
{
    const bool hasDrive = path.size() >= 2 && path[1] == L':';
    return std::max<size_t>(path.find_last_of(L"\\/") + 1, hasDrive ? 2 : 0);
}

std::wstring Widened(std::string_view ascii)
{
    return {ascii.begin(), ascii.end()};
}

std::wstring WithCounter(std::wstring path, unsigned counter)
{
    const size_t dot = path.rfind(L'.');
    const bool dotInName = dot != std::wstring::npos && dot >= NameStart(path);
    return path.insert(dotInName ? dot : path.size(), Widened(Format("%02u", counter)));
}

std::optional<std::string> CheckedPath(std::wstring_view path, const NamingRules& rules)
{
    const auto name = ExactAnsiPath(path.substr(NameStart(path)));
    if (!name || !IsValidFileName(*name) || path.size() > kMaxPathLength)
        return std::nullopt;
    if (rules.untrusted && (IsUncPath(path) || !EndsWithNoCase(*name, "." + std::string{rules.extension})))
        return std::nullopt;
    return ExactAnsiPath(path);
}

std::optional<std::string> ClaimFreeName(const std::wstring& wanted, const NamingRules& rules)
{
    for (unsigned counter = 0; counter <= kLastCounter; ++counter) {
        auto path = CheckedPath(counter == 0 ? wanted : WithCounter(wanted, counter), rules);
        if (!path)
            break;
        const FileStatus status = File{}.Open(*path, FileMode::CreateNew);
        if (status == FileStatus::Ok)
            return path;
        // Windows reports a folder of that name as a denial.
        if (status != FileStatus::Exists && !PathExists(*path))
            break;
    }
    return std::nullopt;
}

// A page gets new files only: the name is claimed as it stands, and refused when it is taken.
std::optional<std::string> ClaimExactName(std::optional<std::string> path)
{
    if (path && File{}.Open(*path, FileMode::CreateNew) != FileStatus::Ok)
        return std::nullopt;
    return path;
}

// The host's fixed name, which the writer replaces later: it must not be a folder's, nor a file's that may not be
// written. A file stays as it was meanwhile.
std::optional<std::string> WritableName(std::optional<std::string> path)
{
    if (!path)
        return std::nullopt;
    if (FileInfo info; StatPath(*path, info) == FileStatus::Ok) {
        if (info.kind != FileKind::Regular || File{}.Open(*path, FileMode::Update) != FileStatus::Ok)
            return std::nullopt;
        return path;
    }
    if (File{}.Open(*path, FileMode::CreateNew) != FileStatus::Ok)
        return std::nullopt;
    RemoveFile(*path);
    return path;
}

// Without the separator after it; empty for a name alone, on a drive or not, and for a name in a drive's root.
std::wstring_view FolderOf(std::wstring_view path)
{
    std::wstring_view folder = path.substr(0, NameStart(path));
    if (folder.ends_with(L'\\') || folder.ends_with(L'/'))
        folder.remove_suffix(1);
    return folder.empty() || folder.back() == L':' ? std::wstring_view{} : folder;
}

bool HasFolder(std::wstring_view folder)
{
    return folder.empty() || FolderExists(folder) || MakeFolders(folder) == FileStatus::Ok;
}

} // namespace

std::optional<std::string> ClaimAutomaticName(std::wstring_view folder, std::wstring_view prefix,
                                              const std::optional<TOSDateTime>& time, const NamingRules& rules)
{
    if (folder.empty() || prefix.find_first_of(L"\\/:") != std::wstring_view::npos)
        return std::nullopt;
    std::wstring path{folder};
    if (path.back() != L'\\' && path.back() != L'/')
        path += L'\\';
    path += prefix;
    if (time) {
        path += Widened(Format("_%04d%02d%02d-%02d%02d%02d", time->year, time->month, time->day, time->hour,
                               time->minute, time->second));
    }
    path += L'.' + Widened(rules.extension);

    auto checked = CheckedPath(path, rules);
    if (!checked || !HasFolder(folder))
        return std::nullopt;
    if (time || rules.continuation)
        return ClaimFreeName(path, rules);
    return rules.untrusted ? ClaimExactName(std::move(checked)) : WritableName(std::move(checked));
}

std::optional<std::string> ClaimChosenName(std::wstring_view path, const NamingRules& rules)
{
    auto checked = CheckedPath(path, rules);
    // The host's folder is made, as an automatic name's is.
    if (!checked || !HasFolder(FolderOf(path)))
        return std::nullopt;
    if (rules.continuation)
        return ClaimFreeName(std::wstring{path}, rules);
    return rules.untrusted ? ClaimExactName(std::move(checked)) : WritableName(std::move(checked));
}

bool CanClaimAutomaticName(std::wstring_view folder, std::wstring_view prefix, const std::optional<TOSDateTime>& time,
                           const NamingRules& rules)
{
    const std::optional<std::string> name = ClaimAutomaticName(folder, prefix, time, rules);
    if (name && (time || rules.continuation || rules.untrusted))
        GiveBackName(*name);
    return name.has_value();
}

void GiveBackName(const std::string& path)
{
    if (FileInfo info; StatPath(path, info) == FileStatus::Ok && info.kind == FileKind::Regular && info.length == 0)
        RemoveFile(path);
}

TOSDateTime TimeForFileName()
{
    const HostZone zone = OSTime_GetHostZone();
    const int64_t offset = zone.standardOffset + (zone.daylightSaving ? kDaylightSavingSeconds : 0);
    TOSDateTime time;
    OSTime_SecondsToDate(static_cast<uint32_t>(static_cast<int64_t>(OSTime_GetUtcMs() / 1000) + offset), &time);
    return time;
}

DiskRoom CheckDiskRoom(std::wstring_view folder, uint64_t bytesToFinish, bool untrusted)
{
    if (folder.empty())
        return DiskRoom::NoPath;
    if (untrusted && IsUncPath(folder))
        return DiskRoom::Enough;
    uint64_t freeBytes = 0;
    FilePath place{folder};
    while (FreeDiskBytes(place, freeBytes) != FileStatus::Ok) {
        if (place.Wide() == L"." || FolderExists(place))
            return DiskRoom::Enough;
        place = place.Parent();
        if (place.Wide().empty())
            place = L".";
    }
    return freeBytes <= kSpareDiskBytes + bytesToFinish ? DiskRoom::Low : DiskRoom::Enough;
}

} // namespace korvane
