/*
 * Counts and filters the characters of a name, so that inserted text can be cut to what still
 * fits.
 */
#include "control/windows/regions/region_name.h"

#include "control/windows/regions/region_pages.h"

#include <algorithm>

namespace korvane {
namespace {

constexpr wchar_t kLastSingleByte = 0xFF;
constexpr wchar_t kDelete = 0x7F;

size_t BytesOf(wchar_t character)
{
    return character > kLastSingleByte ? 2 : 1;
}

} // namespace

size_t CountNameBytes(std::wstring_view text)
{
    size_t bytes = 0;
    for (const wchar_t character : text)
        bytes += BytesOf(character);
    return bytes;
}

bool IsNameCharacter(wchar_t character)
{
    constexpr std::wstring_view kMarkup = L"&<>'\"";
    return character >= L' ' && character != kDelete && kMarkup.find(character) == kMarkup.npos;
}

std::wstring FitIntoName(std::wstring_view name, size_t selectionStart, size_t selectionEnd, std::wstring_view offered)
{
    // Only what stays of the name uses up space, not the selection that is replaced. A selection
    // end past the name is pulled back, since substr would throw.
    size_t bytes = CountNameBytes(name.substr(0, selectionStart)) +
                   CountNameBytes(name.substr(std::min(selectionEnd, name.size())));
    std::wstring fitting;
    for (const wchar_t character : offered) {
        if (!IsNameCharacter(character))
            continue;
        bytes += BytesOf(character);
        // Stops instead of skipping, so the result has no gap where a character was too big: with
        // 12 bytes kept, "x<yz" gives "xy".
        if (bytes > kMaxRegionNameBytes)
            break;
        fitting += character;
    }
    return fitting;
}

} // namespace korvane
