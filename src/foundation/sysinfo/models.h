// Private to the server descriptions: what the answer parser needs of the model tables.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvane {

// A cached or generic description is named by this many characters of the model.
inline constexpr size_t kModelKeyLength = 6;

// Some firmware spells its model out: "KORVCAM71-QNMR" is "KV7100-QNMR". Nothing for any other name.
std::optional<std::string> ShortenLongModelName(std::string_view model);

} // namespace korvane
