// What a user may put into a region's name. Servers keep 14 bytes of it, and show it in their own web pages. Stateless.
#pragma once

#include <string>
#include <string_view>

namespace korvane {

// A character beyond Latin-1 counts as two bytes.
size_t CountNameBytes(std::wstring_view text);

bool IsNameCharacter(wchar_t character);

// As much of `offered` as may replace the selected part of `name`, without the characters that names cannot hold.
std::wstring FitIntoName(std::wstring_view name, size_t selectionStart, size_t selectionEnd, std::wstring_view offered);

} // namespace korvane
