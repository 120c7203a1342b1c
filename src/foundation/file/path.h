// Paths and file names. Narrow text is in the ANSI code page, and both slashes separate on both platforms.
// Everything here is a value or a pure function.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvane {

// The path argument of the file functions. Pass a narrow or a wide string; a wide one loses no character.
class FilePath {
public:
    FilePath() = default;
    FilePath(const char* path) : FilePath(std::string_view{path}) {}
    FilePath(const std::string& path) : FilePath(std::string_view{path}) {}
    FilePath(std::string_view path);
    FilePath(const wchar_t* path) : wide_(path) {}
    FilePath(std::wstring path) : wide_(std::move(path)) {}
    FilePath(std::wstring_view path) : wide_(path) {}

    const std::wstring& Wide() const { return wide_; }
    // Empty when the path names no folder above its last part.
    FilePath Parent() const;

private:
    std::wstring wide_;
};

// Nothing when the text holds a NUL or a character that the ANSI code page lacks.
std::optional<std::string> ExactAnsiPath(std::wstring_view path);

bool EndsWithSeparator(std::string_view path);
// Puts a backslash between the two unless the folder ends in a separator.
std::string JoinPath(std::string_view folder, std::string_view name);

// Whether Windows takes this as the name of one ordinary file: no separator, colon, wildcard, control character,
// device name, or trailing dot or blank.
bool IsValidFileName(std::string_view name);

// Whether the path begins with two separators, as network and device paths do.
bool IsUncPath(const FilePath& path);

} // namespace korvane
