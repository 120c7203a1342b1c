#include "control/cgi/answers.h"

#include "foundation/base/text.h"

namespace korvane {
namespace {

constexpr size_t kMaxName = 259;
constexpr size_t kMaxUnendedName = 128;
constexpr size_t kNumberedInputLength = 3;

} // namespace

std::vector<PresetEntry> ParsePresets(std::string_view sysInfo, std::string_view prefix)
{
    std::vector<PresetEntry> presets;
    for (size_t at; !sysInfo.empty() && (at = sysInfo.find(prefix)) != sysInfo.npos;) {
        sysInfo.remove_prefix(at + prefix.size());
        const std::string_view line = sysInfo.substr(0, sysInfo.find_first_of("\r\n"));
        sysInfo.remove_prefix(line.size());
        if (const size_t equals = line.find('='); equals != line.npos) {
            const std::string_view name = line.substr(equals + 1, sysInfo.empty() ? kMaxUnendedName : kMaxName);
            presets.push_back({LeadingNumber(line.substr(0, equals)), std::string{name}});
        }
    }
    return presets;
}

bool NamesPanTiltModel(std::string_view sysInfo)
{
    constexpr std::string_view kKey = "Model";
    const size_t key = sysInfo.find(kKey);
    const size_t name = key + kKey.size() + 1;
    return key != sysInfo.npos && name < sysInfo.size() && sysInfo.substr(name).starts_with("PT");
}

std::optional<bool> ParseDigitalInput(std::string_view answer, int port)
{
    size_t equals = answer.find('=');
    if (equals == kNumberedInputLength) {
        while (equals != answer.npos && answer[equals - 1] - '0' != port)
            equals = answer.find('=', equals + 1);
    }
    if (equals == answer.npos || equals + 1 == answer.size())
        return std::nullopt;
    const char level = ToLower(answer[equals + 1]);
    return level != 'l' && level != '0';
}

} // namespace korvane
