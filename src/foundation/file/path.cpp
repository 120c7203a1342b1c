#include "foundation/file/path.h"

#include <algorithm>

#include "foundation/file/file_platform.h"

namespace korvane {
namespace {

constexpr std::wstring_view kSeparators = L"\\/";
constexpr size_t kMaxNameLength = 255;

bool IsSeparator(wchar_t c)
{
    return kSeparators.find(c) != std::wstring_view::npos;
}

// Windows sees a device whatever extension or blanks follow its name.
bool IsDeviceName(std::wstring_view name)
{
    std::wstring stem{name.substr(0, name.find(L'.'))};
    stem.erase(stem.find_last_not_of(L' ') + 1);
    for (wchar_t& c : stem) {
        if (c >= L'a' && c <= L'z')
            c = static_cast<wchar_t>(c - L'a' + L'A');
    }
    constexpr std::wstring_view kPortNumbers = L"0123456789\u00B9\u00B2\u00B3";
    if (stem.size() == 4 && (stem.starts_with(L"COM") || stem.starts_with(L"LPT")))
        return kPortNumbers.find(stem.back()) != std::wstring_view::npos;
    constexpr std::wstring_view kDevices[] = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"};
    return std::ranges::find(kDevices, stem) != std::end(kDevices);
}

} // namespace

FilePath::FilePath(std::string_view path) : wide_(file_platform::Widen(path)) {}

FilePath FilePath::Parent() const
{
    const size_t nameEnd = wide_.find_last_not_of(kSeparators);
    const size_t separator = nameEnd == std::wstring::npos ? nameEnd : wide_.find_last_of(kSeparators, nameEnd);
    return separator == std::wstring::npos ? FilePath{} : FilePath{wide_.substr(0, separator + 1)};
}

std::optional<std::string> ExactAnsiPath(std::wstring_view path)
{
    std::string narrow = file_platform::Narrow(path);
    if (path.find(L'\0') != std::wstring_view::npos || file_platform::Widen(narrow) != path)
        return std::nullopt;
    return narrow;
}

// The second byte of a double-byte character can look like a backslash, so these tests work on wide text. A path in
// ASCII, or one that ends in neither slash, needs no conversion.
bool EndsWithSeparator(std::string_view path)
{
    if (path.empty() || (path.back() != '\\' && path.back() != '/'))
        return false;
    if (std::ranges::all_of(path, [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return true;
    const std::wstring wide = file_platform::Widen(path);
    return !wide.empty() && IsSeparator(wide.back());
}

std::string JoinPath(std::string_view folder, std::string_view name)
{
    std::string path{folder};
    if (!folder.empty() && !EndsWithSeparator(folder))
        path += '\\';
    return path.append(name);
}

bool IsValidFileName(std::string_view name)
{
    const std::wstring wide = file_platform::Widen(name);
    if (wide.empty() || wide.size() > kMaxNameLength || wide.back() == L'.' || wide.back() == L' ')
        return false;
    return wide.find_first_of(L"\\/:*?\"<>|") == std::wstring::npos &&
           std::ranges::none_of(wide, [](wchar_t c) { return c < L' '; }) && !IsDeviceName(wide) &&
           file_platform::Narrow(wide) == name;
}

bool IsUncPath(const FilePath& path)
{
    const std::wstring& wide = path.Wide();
    // "\??\" is the native spelling of "\\?\".
    return wide.size() >= 2 && IsSeparator(wide[0]) && (IsSeparator(wide[1]) || wide[1] == L'?');
}

} // namespace korvane
