#include "serverconfig/config_ini.h"

#include "foundation/base/bytes.h"
#include "foundation/digest/random.h"
#include "foundation/file/file.h"
#include "foundation/os/sync.h"
#include "serverconfig/server_config.h"

#include <algorithm>
#include <optional>

namespace korvane {
namespace {

// Room for the line ends and edits that a download of the largest size may gain.
constexpr size_t kMaxStoredSize = 4 * kMaxConfigSize;

Result RewriteLineEnds(const std::string& path, std::string_view lineEnd)
{
    std::string text;
    const Result loaded = ConfigIni_Load(path, &text);
    return Failed(loaded) ? loaded : ConfigIni_Store(path, WithLineEnds(text, lineEnd));
}

// Each temporary file is named after its owner: a file that the process which made it holds open for writing while it
// has us loaded. A file whose owner nobody holds was left by a process that ended, perhaps by a crash, and what it
// holds may be passwords.
constexpr std::string_view kOwnerPrefix = "kvcfg-";
constexpr std::string_view kOwnerEnding = ".lock";
constexpr std::string_view kTemporaryEnding = ".tmp";

enum class Owner { Alive, Gone, Unknown };

Owner OwnerState(const std::string& folder, std::string_view owner)
{
    File lock;
    switch (lock.Open(folder + std::string{owner} + std::string{kOwnerEnding}, FileMode::Update)) {
    case FileStatus::InUse: return Owner::Alive;
    case FileStatus::Ok:
    case FileStatus::NotFound: return Owner::Gone;
    default: return Owner::Unknown;
    }
}

// "kvcfg-OWNER.lock" and "kvcfg-OWNER-anything.tmp" give OWNER with its prefix; anything else nothing.
std::optional<std::string_view> OwnerOf(std::string_view name)
{
    if (!name.starts_with(kOwnerPrefix))
        return std::nullopt;
    if (name.ends_with(kOwnerEnding))
        return name.substr(0, name.size() - kOwnerEnding.size());
    const size_t dash = name.find('-', kOwnerPrefix.size());
    if (!name.ends_with(kTemporaryEnding) || dash == name.npos)
        return std::nullopt;
    return name.substr(0, dash);
}

// Made on first use, and again after a failure: the folder may have been out of reach for a while.
class TemporaryOwner {
public:
    ~TemporaryOwner()
    {
        if (!lock_.IsOpen())
            return;
        lock_.Close();
        RemoveFile(LockPath());
    }

    // Empty when no owner could be made.
    std::string FileStem()
    {
        const Lock guard{mutex_};
        if (!lock_.IsOpen()) {
            folder_ = TemporaryFolder();
            name_ = std::string{kOwnerPrefix} + RandomNonce();
            if (lock_.Open(LockPath(), FileMode::CreatePrivate) != FileStatus::Ok)
                return {};
        }
        return folder_ + name_ + "-";
    }

private:
    std::string LockPath() const { return folder_ + name_ + std::string{kOwnerEnding}; }

    CritSec mutex_;
    std::string folder_;
    std::string name_;
    File lock_;
};

TemporaryOwner& ProcessOwner()
{
    static TemporaryOwner owner;
    return owner;
}

} // namespace

void RemoveStaleTemporaryFiles()
{
    const std::string folder = TemporaryFolder();
    std::vector<FolderEntry> entries;
    if (ListFolder(folder, entries) != FileStatus::Ok)
        return;
    // Locks last, so that a file is never taken for one whose owner has already gone.
    std::stable_partition(entries.begin(), entries.end(),
                          [](const FolderEntry& entry) { return !entry.name.ends_with(kOwnerEnding); });
    for (const FolderEntry& entry : entries) {
        const auto owner = OwnerOf(entry.name);
        if (owner && entry.kind == FileKind::Regular && OwnerState(folder, *owner) == Owner::Gone)
            RemoveFile(folder + entry.name);
    }
}

TemporaryFile::TemporaryFile(std::string_view prefix)
{
    if (const std::string stem = ProcessOwner().FileStem(); !stem.empty())
        path_ = stem + std::string{prefix} + RandomNonce() + std::string{kTemporaryEnding};
}

TemporaryFile::~TemporaryFile()
{
    if (!path_.empty())
        RemoveFile(path_);
}

Result TemporaryFile::Create(std::string_view content) const
{
    File file;
    const bool written = !path_.empty() && file.Open(path_, FileMode::CreatePrivate) == FileStatus::Ok &&
                         file.Write(AsBytes(content)) == FileStatus::Ok;
    return written ? kOk : kConfigErrFile;
}

Result ConfigIni_Load(const std::string& path, std::string* text)
{
    return ReadWholeFile(path, *text, kMaxStoredSize) == FileStatus::Ok ? kOk : kConfigErrFile;
}

Result ConfigIni_Store(const std::string& path, std::string_view text)
{
    const TemporaryFile second{"tfg"};
    const bool stored = !text.empty() && text.size() <= kMaxStoredSize && second.Create(text) == kOk &&
                        RenameReplacing(second.Path(), path) == FileStatus::Ok;
    return stored ? kOk : kConfigErrFile;
}

Result ConfigIni_GetValue(const std::string& path, const ConfigAddress& address, std::string* value,
                          std::string_view defaultValue)
{
    std::string text;
    const Result loaded = ConfigIni_Load(path, &text);
    const auto found = Failed(loaded) ? std::nullopt : FindConfigValue(text, address);
    *value = found.value_or(defaultValue);
    if (Failed(loaded))
        return loaded;
    return found ? kOk : kConfigErrNotFound;
}

Result ConfigIni_SetValue(const std::string& path, const ConfigAddress& address, std::string_view value,
                          NewKeyPlace place)
{
    std::string text;
    if (const Result loaded = ConfigIni_Load(path, &text); Failed(loaded))
        return loaded;
    const auto edited = WithConfigValue(text, address, value, place);
    return edited ? ConfigIni_Store(path, *edited) : kErrBadArgument;
}

Result ConfigIni_ToLf(const std::string& path)
{
    return RewriteLineEnds(path, "\n");
}

Result ConfigIni_ToCrLf(const std::string& path)
{
    return RewriteLineEnds(path, "\r\n");
}

} // namespace korvane
