/*
 * Numbers the actions a button can have and keeps the button map, a string with one character per
 * action. PresetActions reads the preset names once, on construction, and then derives the ids
 * from the list sizes. The three map functions work on the string alone and know nothing of the
 * presets.
 */
#include "control/windows/joystick/actions.h"

#include "control/cgi/answers.h"

#include <algorithm>

namespace korvane {
namespace {

constexpr size_t kMostNames = 128;
constexpr size_t kLongestName = 40;
constexpr std::wstring_view kButtonLetters = L"0123456789abcdefghijklmnopqrstuvwxyz";

// Names past the 128th are dropped and long ones cut to 40 characters, which bounds what a
// camera's answer can fill.
void Add(std::vector<std::string>& names, const std::string& name)
{
    if (names.size() < kMostNames)
        names.push_back(name.substr(0, kLongestName));
}

bool IsAssignable(int button)
{
    return button >= 1 && button <= kMostAssignableButtons;
}

} // namespace

PresetActions::PresetActions(std::string_view sysInfo)
{
    // The electronic presets follow the others, in lines like "ePTZ_s0_Preset1=Door".
    for (const PresetEntry& entry : ParsePresets(sysInfo.substr(0, sysInfo.find("_Preset")), kPresetWord))
        Add(presets_, entry.name);
    for (const auto& [stream, name] : ParsePresets(sysInfo, "ePTZ_s")) {
        if (stream < 0 || stream >= kStreamCount)
            break;
        // A stream that comes up again after another one starts afresh instead of growing its old
        // list.
        if (stream != lastStream_)
            electronic_[stream].clear();
        lastStream_ = stream;
        Add(electronic_[stream], name);
    }
}

int PresetActions::ActionCount() const
{
    // With 3 presets and 2 names on last stream 1, this is 12 + 3 + 2 * 2 = 19.
    const size_t count = kFixedActionCount + presets_.size() + (lastStream_ + 1) * electronic_[lastStream_].size();
    return static_cast<int>(std::min<size_t>(count, kMostActions));
}

std::optional<PresetAction> PresetActions::Find(int action) const
{
    if (action < kFixedActionCount || action >= ActionCount())
        return std::nullopt;
    size_t index = action - kFixedActionCount;
    if (index < presets_.size())
        return PresetAction{std::nullopt, static_cast<int>(index), presets_[index]};
    index -= presets_.size();
    // Not 0 here: an id that passed the count check and lies beyond the presets implies names on
    // the last stream. In the example above, id 17 leaves 2 after the presets, so stream 1, index
    // 0.
    const size_t perStream = electronic_[lastStream_].size();
    const size_t stream = index / perStream;
    index %= perStream;
    const std::vector<std::string>& names = electronic_[stream];
    return PresetAction{static_cast<int>(stream), static_cast<int>(index), index < names.size() ? names[index] : ""};
}

int ButtonOfAction(std::wstring_view map, int action)
{
    // A negative action becomes a huge index and so reads as having no button.
    const auto index = static_cast<size_t>(action);
    const size_t button = index < map.size() ? kButtonLetters.find(map[index]) : 0;
    return button == kButtonLetters.npos ? 0 : static_cast<int>(button);
}

std::optional<int> ActionOfButton(std::wstring_view map, int button)
{
    const size_t action = IsAssignable(button) ? map.find(kButtonLetters[button]) : map.npos;
    return action == map.npos ? std::nullopt : std::optional{static_cast<int>(action)};
}

void AssignButton(std::wstring& map, int action, int button)
{
    if (action < 0 || action >= kMostActions)
        return;
    const wchar_t none = kButtonLetters[0];
    const wchar_t letter = IsAssignable(button) ? kButtonLetters[button] : none;
    map.resize(kMostActions, none);
    // Clearing comes before setting, so a button never serves two actions. For no button it
    // changes nothing, and only the action's own character is reset.
    std::ranges::replace(map, letter, none);
    map[action] = letter;
}

} // namespace korvane
