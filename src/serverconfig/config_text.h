// The text of a config.ini: "[section]" lines, "<key>" lines and each key's value lines. Pure functions.
// Names are compared without regard to case.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvane {

struct ConfigAddress {
    std::string_view section;
    std::string_view key;
    int index = -1; // negative: the first value line; else a numbered value, or a camera command by its number
};

enum class NewKeyPlace { EndOfSection, TopOfSection };

std::optional<std::string_view> FindConfigValue(std::string_view text, const ConfigAddress& address);

// The text with that value set and LF line ends. Nothing when the value or a name would change the file's structure.
std::optional<std::string> WithConfigValue(std::string_view text, const ConfigAddress& address, std::string_view value,
                                           NewKeyPlace place = NewKeyPlace::EndOfSection);

std::string WithLineEnds(std::string_view text, std::string_view lineEnd);

} // namespace korvane
