#include "serverconfig/vocabulary.h"

#include "foundation/base/text.h"
#include "foundation/sysinfo/sysinfo.h"
#include "serverconfig/config_text.h"
#include "serverconfig/vocabulary_table.h"

#include <algorithm>

namespace korvane {
namespace {

// What a model's name says about its vocabulary.
enum Trait : uint32_t {
    kFamily3 = 1 << 0,
    kOldFamily = 1 << 1, // 2 or 3
    kFamily456 = 1 << 2,
    kFamily6Or7 = 1 << 3,
    kPanTilt = 1 << 4,
    kIpCamera = 1 << 5,
    kFourChannel2K = 1 << 6,
    kSerialPort = 1 << 7,
    kWhiteBalance = 1 << 8,
};

// For the entries first..last, a model with all the traits of `with` and none of `without` takes `cell` in place of
// the table's. An empty cell takes the entry away.
struct Exception {
    uint16_t first;
    uint16_t last;
    uint32_t with;
    uint32_t without;
    const char* cell;
};

constexpr Exception kExceptions[] = {
    {9, 9, kFourChannel2K, 0, "pszenabled2"},
    {13, 13, kFamily3 | kSerialPort, 0, ""},
    {16, 16, kFamily3 | kPanTilt, 0, "[CAMERA CONTROL]I.R. control"},
    {76, 76, kFamily3 | kPanTilt, 0, "[AUDIO]low bandwidth environment"},
    {105, 105, kFamily456, kWhiteBalance, ""},
    {108, 108, kFourChannel2K, 0, "default video"},
    {109, 109, kFourChannel2K, 0, "video is open"},
    {110, 110, kFourChannel2K, 0, "video mapped to COM port"},
    {111, 111, kFourChannel2K, 0, "video mapped to ID"},
    {127, 127, kFamily456, kWhiteBalance, ""},
    {220, 231, 0, kFamily6Or7, ""},
    {271, 278, 0, kPanTilt, ""},
    {318, 318, kFourChannel2K, 0, "com1 speedlink name"},
    {320, 320, kFourChannel2K, 0, "com2 speedlink name"},
    {321, 321, kFourChannel2K, 0, "button name"},
    {391, 393, kFamily3 | kSerialPort, 0, ""},
    {394, 394, kFourChannel2K, 0, "video is open"},
    {421, 421, kOldFamily | kPanTilt, 0, "external mic"},
    {423, 423, kOldFamily | kPanTilt, 0, "low bandwidth environment"},
    {481, 501, 0, kSerialPort, ""},
    {488, 488, kFamily3 | kIpCamera, 0, "other control commands"},
    {489, 489, kFamily3 | kIpCamera, 0, "PT control commands"},
    {490, 497, 0, kFourChannel2K, ""},
    {690, 694, 0, kFamily6Or7, ""},
};

constexpr uint16_t kSecretEntries[] = {15, 50, 54, 60, 66, 81, 161, 162, 163, 164, 166, 195, 221, 454};

constexpr uint32_t kEntryEnableCameraControl = 498;
constexpr uint32_t kEntryFirstWirelessKey = 161;
constexpr uint32_t kWirelessKeyCount = 4;

bool IsQmD04(std::string_view model)
{
    return StartsWithNoCase(model, "QM-D04");
}

uint32_t TraitsOf(std::string_view model, char family)
{
    const auto at = [&](size_t position) { return position < model.size() ? model[position] : '\0'; };
    const bool videoServer = StartsWithNoCase(model, "VS");
    const bool ipCamera = StartsWithNoCase(model, "IP");
    const bool serialPort = family == '3' ? (videoServer && at(5) == '2') || ((videoServer || ipCamera) && at(5) == '1')
                                          : at(5) == '1' || (family == '2' && videoServer) || IsQmD04(model);
    const std::pair<Trait, bool> tests[] = {
        {kFamily3, family == '3'},
        {kOldFamily, family <= '3'},
        {kFamily456, family >= '4' && family <= '6'},
        {kFamily6Or7, family >= '6'},
        {kPanTilt, StartsWithNoCase(model, "PT")},
        {kIpCamera, ipCamera},
        {kFourChannel2K, family == '2' && at(3) == '4'},
        {kSerialPort, serialPort},
        {kWhiteBalance, at(4) == '3'},
    };
    uint32_t traits = 0;
    for (const auto& [trait, holds] : tests)
        traits |= holds ? uint32_t{trait} : 0;
    return traits;
}

std::string_view CellFor(const VocabularyRow& row, char family, uint32_t traits)
{
    for (const Exception& exception : kExceptions) {
        if (row.entry >= exception.first && row.entry <= exception.last &&
            (traits & exception.with) == exception.with && (traits & exception.without) == 0)
            return exception.cell;
    }
    switch (family) {
    case '2': return row.family2;
    case '3': return row.family3;
    case '7': return row.family7;
    default: return row.family456;
    }
}

std::optional<ConfigEntryName> LookUp(uint32_t index, char family, uint32_t traits)
{
    for (const VocabularyGroup& group : VocabularyGroups()) {
        for (const VocabularyRow& row : group.rows) {
            if (row.entry != index)
                continue;
            std::string_view key = CellFor(row, family, traits);
            std::string_view section = traits & kOldFamily ? group.oldSection : group.newSection;
            if (key.starts_with('['))
                section = TakeUntil(key, ']').substr(1);
            if (key.empty())
                return std::nullopt;
            return ConfigEntryName{std::string{section}, std::string{key}};
        }
    }
    return std::nullopt;
}

// Some firmware of the 3K pan-and-tilt cameras has another key for the format and counts the wireless keys from 0.
void FollowWirelessNames(ConfigEntryName& name, uint32_t index, std::string_view configuration)
{
    const auto holds = [&](std::string_view key) { return FindConfigValue(configuration, {"WIRELESS", key, 0}); };
    if (index == kConfigEntryWirelessKeyFormat && holds(kHexFormatKey))
        name.key = kHexFormatKey;
    else if (index - kEntryFirstWirelessKey < kWirelessKeyCount && holds("key 0"))
        name.key = Format("key %u", index - kEntryFirstWirelessKey);
}

} // namespace

char ServerConfig_FamilyDigit(std::string_view model)
{
    return IsQmD04(model) ? '6' : SysInfo_FamilyDigit(model);
}

bool ConfigEntryHoldsSecret(uint32_t entry)
{
    return std::ranges::find(kSecretEntries, entry & 0xFFFF) != std::end(kSecretEntries);
}

std::optional<ConfigEntryName> FindEntryName(std::string_view model, uint32_t entry, std::string_view configuration)
{
    const char family = ServerConfig_FamilyDigit(model);
    const uint32_t traits = TraitsOf(model, family);
    const uint32_t index = entry & 0xFFFF;
    const uint32_t sectionNumber = entry >> 16;
    auto name = IsKnownConfigFamily(family) ? LookUp(index, family, traits) : std::nullopt;
    if (!name)
        return std::nullopt;

    if ((traits & kFamily3) && (traits & kPanTilt))
        FollowWirelessNames(*name, index, configuration);
    if (traits & kFourChannel2K) {
        // These models have two serial ports, and a section for each.
        if (name->section == "SERIAL" && index != kEntryEnableCameraControl)
            name->section = "SERIAL1";
        if (sectionNumber != 0)
            name->section.resize(std::min(name->section.find('1'), name->section.size()));
    }
    if (sectionNumber != 0)
        name->section += std::to_string(sectionNumber);
    return name;
}

} // namespace korvane
