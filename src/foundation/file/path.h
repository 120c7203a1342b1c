// Paths and file names. Narrow text is in the ANSI code page, and both slashes separate on both platforms.
// Everything here is a value or a pure function.
#pragma once

#include <array>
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
    FilePath(const wchar_t* path) : FilePath(std::wstring_view{path}) {}
    FilePath(const std::wstring& path) : FilePath(std::wstring_view{path}) {}
    FilePath(std::wstring_view path) { Assign(path); }
    FilePath(const FilePath& other) : FilePath(other.Wide()) {}
    FilePath& operator=(const FilePath& other)
    {
        if (this != &other)
            Assign(other.Wide());
        return *this;
    }

    std::wstring_view Wide() const { return long_.empty() ? std::wstring_view{held_.data(), heldLength_} : long_; }
    // Empty when the path names no folder above its last part.
    FilePath Parent() const;

private:
    void Assign(std::wstring_view path);

    // Every file operation builds a path, so one as long as Windows' plain paths may be is held without allocating.
    static constexpr size_t kHeldLength = 260;
    std::array<wchar_t, kHeldLength> held_; // its first heldLength_ characters
    size_t heldLength_ = 0;
    std::wstring long_; // a longer path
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
