// Where the bar's items, its popups and the full-screen picture go. Pure arithmetic.
#pragma once

#include "control/windows/geometry/point.h"

#include <array>
#include <optional>

namespace korvane {

inline constexpr int kBarButtonSize = 24;
inline constexpr int kBarButtonTop = 8;

// From left to right.
enum class BarSlot { Zoom, Avi, Mp4, Talk, PlayPause, Stop, Speaker, Microphone, FullScreen, Slider };
inline constexpr size_t kBarSlotCount = 10;

template <typename Value>
struct BarSlots : std::array<Value, kBarSlotCount> {
    Value& operator[](BarSlot slot) { return this->data()[static_cast<size_t>(slot)]; }
    const Value& operator[](BarSlot slot) const { return this->data()[static_cast<size_t>(slot)]; }
};

// The left edge of each slot. One that is not occupied takes no room.
BarSlots<int> LayOutBar(const BarSlots<bool>& occupied);

// Where the slider's thumb goes for a click at `x`; nothing when the thumb fills the channel.
std::optional<int> SliderPositionAt(int x, const Rect& channel, int thumbWidth, int range);

// A popup that grows out of `rest`, its place over the bar: down and to the right, unless the work area ends there.
struct PopupBeside {
    Rect bounds;
    bool upwards = false;
    bool leftwards = false;
};
PopupBeside PlacePopupBeside(const Rect& rest, Size popup, const Rect& workArea, bool mayGoLeft);
// A popup near a point that stays off `rest` and inside the work area.
Rect PlacePopupAt(Point point, const Rect& rest, Size popup, const Rect& workArea);

// The width of the bars beside, and the height of those above and below, a picture that keeps its proportions.
Size LetterboxMargins(Size picture, Size screen);

} // namespace korvane
