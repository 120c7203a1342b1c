#include "serverconfig/config_ini.h"

#include "foundation/base/bytes.h"
#include "foundation/digest/random.h"
#include "foundation/file/file.h"
#include "serverconfig/server_config.h"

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

} // namespace

TemporaryFile::TemporaryFile(std::string_view prefix)
{
    if (const std::string folder = TemporaryFolder(); !folder.empty())
        path_ = folder + std::string{prefix} + RandomNonce() + ".tmp";
}

TemporaryFile::~TemporaryFile()
{
    if (!path_.empty())
        RemoveFile(path_);
}

Result TemporaryFile::Create(std::string_view content) const
{
    File file;
    const bool written = !path_.empty() && file.Open(path_, FileMode::CreateNew) == FileStatus::Ok &&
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
