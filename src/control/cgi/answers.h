// Reads what servers answer to the control's queries. Any text gives some result. Stateless.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

inline constexpr char kPresetWord[] = "Preset";

struct PresetEntry {
    int number = 0;
    std::string name;

    bool operator==(const PresetEntry&) const = default;
};

// The lines of a sysinfo.cgi answer that read: the prefix, a number, '=' and a name.
std::vector<PresetEntry> ParsePresets(std::string_view sysInfo, std::string_view prefix);
// Whether the model's name begins with "PT".
bool NamesPanTiltModel(std::string_view sysInfo);

// Whether an input is high. Servers with several answer "DI1=H DI2=L"; those with one leave out the number.
std::optional<bool> ParseDigitalInput(std::string_view answer, int port);

} // namespace korvane
