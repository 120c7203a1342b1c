// What a joystick's buttons can do, and which button does it. No Windows, no network.
//
// The registry holds the map by action id, so the numbering is fixed: the actions of FixedAction, then the camera's
// presets, then its electronic presets stream by stream.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

enum class FixedAction {
    TogglePlayPause,
    StopStreaming,
    Snapshot,
    FullScreen,
    ToggleRecording,
    Pan,
    Patrol,
    StopCamera,
    ZoomIn,
    ZoomOut,
    OutputOn,
    OutputOff,
};
inline constexpr int kFixedActionCount = 12;
inline constexpr int kMostActions = 550;
inline constexpr int kMostAssignableButtons = 35;

struct PresetAction {
    std::optional<int> stream; // of an electronic preset
    int index = 0;
    std::string name; // empty when the camera has none there
};

class PresetActions {
public:
    PresetActions() = default;
    // From the answer of sysinfo.cgi; any text will do.
    explicit PresetActions(std::string_view sysInfo);

    // With the fixed ones.
    int ActionCount() const;
    // Nothing for a fixed action, and for an id that is not in use.
    std::optional<PresetAction> Find(int action) const;

private:
    static constexpr int kStreamCount = 4;

    std::vector<std::string> presets_;
    std::array<std::vector<std::string>, kStreamCount> electronic_;
    int lastStream_ = 0; // every stream up to it has as many ids as it has names
};

// Character i of a map names the button of action i. Buttons count from 1; 0 is none.
int ButtonOfAction(std::wstring_view map, int action);
std::optional<int> ActionOfButton(std::wstring_view map, int button);
// Takes the button from whatever action had it.
void AssignButton(std::wstring& map, int action, int button);

} // namespace korvane
