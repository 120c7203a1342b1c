// Hosts address configuration items by number; each family's config.ini has its own names for them. Pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvane {

inline constexpr uint32_t kConfigEntryWirelessKeyFormat = 159;
inline constexpr std::string_view kHexFormatKey = "key hex-format";

// The shared family digit, except that the "QM-D04" keeps its configuration the way family 6 does.
char ServerConfig_FamilyDigit(std::string_view model);

constexpr bool IsKnownConfigFamily(char digit)
{
    return digit >= '2' && digit <= '7';
}

struct ConfigEntryName {
    std::string section;
    std::string key;
};

// Whether the entry holds a password or a key, in any family: the camera's users', the mail and FTP accounts', PPPoE's,
// the dynamic DNS services' and the wireless network's. A section number in the entry does not count.
bool ConfigEntryHoldsSecret(uint32_t entry);

// Nothing when the model has no such entry. A few names differ between firmware versions and are looked up in
// `configuration`, the text of the model's config.ini.
std::optional<ConfigEntryName> FindEntryName(std::string_view model, uint32_t entry, std::string_view configuration);

} // namespace korvane
