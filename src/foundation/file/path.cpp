#include "foundation/file/path.h"

#include <algorithm>
#include <type_traits>

#include "foundation/file/file_platform.h"

namespace korvane {
namespace {

constexpr std::wstring_view kSeparators = L"\\/";
constexpr size_t kMaxNameLength = 255;

bool IsSeparator(wchar_t c)
{
    return kSeparators.find(c) != std::wstring_view::npos;
}

bool IsAscii(std::string_view text)
{
    return std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

template <typename Char>
Char AsciiUpper(Char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<Char>(c - 'a' + 'A') : c;
}

// Windows sees a device whatever extension or blanks follow its name.
template <typename Char>
bool IsDeviceName(std::basic_string_view<Char> name)
{
    std::basic_string_view<Char> stem = name.substr(0, name.find(Char{'.'}));
    stem = stem.substr(0, stem.find_last_not_of(Char{' '}) + 1);
    const auto named = [stem](std::string_view device) {
        return stem.size() >= device.size() &&
               std::ranges::equal(stem.substr(0, device.size()), device, {}, AsciiUpper<Char>);
    };
    if (stem.size() == 4 && (named("COM") || named("LPT"))) {
        const auto port = static_cast<std::make_unsigned_t<Char>>(stem.back());
        return (port >= '0' && port <= '9') || port == 0xB9 || port == 0xB2 || port == 0xB3; // or ¹, ² and ³
    }
    constexpr std::string_view kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    return std::ranges::any_of(kDevices,
                               [&](std::string_view device) { return stem.size() == device.size() && named(device); });
}

// Control characters, and what Windows reads as a separator, a drive, a wildcard or a redirection.
template <typename Char>
bool IsReserved(Char c)
{
    constexpr std::string_view kReserved = "\\/:*?\"<>|";
    return c < ' ' || (c < 0x80 && kReserved.find(static_cast<char>(c)) != std::string_view::npos);
}

template <typename Char>
bool IsOrdinaryName(std::basic_string_view<Char> name)
{
    if (name.empty() || name.size() > kMaxNameLength || name.back() == '.' || name.back() == ' ')
        return false;
    return std::ranges::none_of(name, IsReserved<Char>) && !IsDeviceName(name);
}

} // namespace

FilePath::FilePath(std::string_view path)
{
    if (path.size() > kHeldLength || !IsAscii(path)) {
        Assign(file_platform::Widen(path));
        return;
    }
    // ASCII is the same in every code page.
    for (size_t at = 0; at < path.size(); ++at)
        held_[at] = static_cast<wchar_t>(path[at]);
    heldLength_ = path.size();
}

void FilePath::Assign(std::wstring_view path)
{
    if (path.size() > kHeldLength) {
        long_.assign(path);
        heldLength_ = 0;
        return;
    }
    long_.clear();
    std::char_traits<wchar_t>::copy(held_.data(), path.data(), path.size());
    heldLength_ = path.size();
}

FilePath FilePath::Parent() const
{
    const std::wstring_view wide = Wide();
    const size_t nameEnd = wide.find_last_not_of(kSeparators);
    const size_t separator = nameEnd == std::wstring_view::npos ? nameEnd : wide.find_last_of(kSeparators, nameEnd);
    return separator == std::wstring_view::npos ? FilePath{} : FilePath{wide.substr(0, separator + 1)};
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
    if (IsAscii(path))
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

// A name in ASCII reads the same in every ANSI code page, and needs no conversion.
bool IsValidFileName(std::string_view name)
{
    if (IsAscii(name))
        return IsOrdinaryName(name);
    const std::wstring wide = file_platform::Widen(name);
    return IsOrdinaryName(std::wstring_view{wide}) && file_platform::Narrow(wide) == name;
}

bool IsUncPath(const FilePath& path)
{
    const std::wstring_view wide = path.Wide();
    // "\??\" is the native spelling of "\\?\".
    return wide.size() >= 2 && IsSeparator(wide[0]) && (IsSeparator(wide[1]) || wide[1] == L'?');
}

} // namespace korvane
