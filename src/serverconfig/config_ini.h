// A config.ini on disk. A change writes a second file and then replaces the first in one step, so a failure leaves the
// file as it was. Failures are kConfigErrFile unless said otherwise. The caller keeps writers of one file apart.
#pragma once

#include "foundation/base/result.h"
#include "serverconfig/config_text.h"

namespace korvane {

inline constexpr size_t kMaxConfigSize = 1 << 20;

// Removes the temporary files of processes that have ended, perhaps by a crash: they may hold passwords. Each start of
// a server-configuration manager calls it; any thread may.
void RemoveStaleTemporaryFiles();

// A name in the user's temporary folder that nobody can guess. A file of that name goes with this object, and only this
// user may open it.
class TemporaryFile {
public:
    explicit TemporaryFile(std::string_view prefix);
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    const std::string& Path() const { return path_; }
    // Fails when the file exists.
    Result Create(std::string_view content) const;

private:
    std::string path_;
};

Result ConfigIni_Load(const std::string& path, std::string* text);
Result ConfigIni_Store(const std::string& path, std::string_view text);

// kConfigErrNotFound when the value is not there. After any failure `value` is the default.
Result ConfigIni_GetValue(const std::string& path, const ConfigAddress& address, std::string* value,
                          std::string_view defaultValue = {});
// kErrBadArgument for a value that would add lines, sections or keys.
Result ConfigIni_SetValue(const std::string& path, const ConfigAddress& address, std::string_view value,
                          NewKeyPlace place = NewKeyPlace::EndOfSection);
Result ConfigIni_ToLf(const std::string& path);
Result ConfigIni_ToCrLf(const std::string& path);

} // namespace korvane
