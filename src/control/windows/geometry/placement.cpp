/*
 * Works out positions from sizes and rectangles alone, without window calls or kept state. Popups
 * first get the place they prefer and are then turned over or pushed back when the work area ends.
 */
#include "control/windows/geometry/placement.h"

#include <cstdint>

namespace korvane {
namespace {

constexpr int kFirstSlotLeft = 3;
constexpr int kSlotGap = 2;
constexpr int kVolumeSlotWidth = 50;
constexpr int kCursorGap = 5;

// Along one axis.
int PopupStart(int point, int length, int restStart, int areaStart, int areaEnd)
{
    int start = point + kCursorGap;
    // A start short of the resting place is pulled back until the popup ends there: point 100,
    // length 50 and restStart 120 give 105, then 70.
    if (start < restStart)
        start = std::min(start, restStart - length);
    // The area's start wins, so a popup longer than the area loses its far end.
    return std::max(std::min(start, areaEnd - length), areaStart);
}

} // namespace

// With only Zoom and FullScreen occupied, Zoom is at 3, all from Avi to FullScreen at 29 and
// Slider at 55.
BarSlots<int> LayOutBar(const BarSlots<bool>& occupied)
{
    BarSlots<int> lefts{};
    int left = kFirstSlotLeft;
    for (size_t index = 0; index < kBarSlotCount; ++index) {
        const auto slot = static_cast<BarSlot>(index);
        const bool volume = slot == BarSlot::Speaker || slot == BarSlot::Microphone;
        lefts[slot] = left;
        if (occupied[slot])
            left += (volume ? kVolumeSlotWidth : kBarButtonSize) + kSlotGap;
    }
    return lefts;
}

std::optional<int> SliderPositionAt(int x, const Rect& channel, int thumbWidth, int range)
{
    const int travel = channel.Width() - thumbWidth;
    if (travel <= 0)
        return std::nullopt;
    // Centres the thumb on the click. A channel from 0 to 110, a thumb of 10 and a range of 1000
    // turn x = 55 into 500.
    return std::clamp(x - thumbWidth / 2 - channel.left, 0, travel) * range / travel;
}

PopupBeside PlacePopupBeside(const Rect& rest, Size popup, const Rect& workArea, bool mayGoLeft)
{
    const bool upwards = rest.top + popup.height > workArea.bottom;
    const bool leftwards = mayGoLeft && rest.left + popup.width > workArea.right;
    const int left = leftwards ? rest.right - popup.width : rest.left;
    const int top = upwards ? rest.bottom - popup.height : rest.top;
    return {Rect::At(left, top, popup), upwards, leftwards};
}

Rect PlacePopupAt(Point point, const Rect& rest, Size popup, const Rect& workArea)
{
    return Rect::At(PopupStart(point.x, popup.width, rest.left, workArea.left, workArea.right),
                    PopupStart(point.y, popup.height, rest.top, workArea.top, workArea.bottom), popup);
}

// A 640x480 picture on 1920x1080 would be 1440 wide at full height, which leaves 240 on each side
// and 0 above. The products are 64-bit so that large sizes cannot overflow.
Size LetterboxMargins(Size picture, Size screen)
{
    if (picture.width <= 0 || picture.height <= 0)
        return {};
    const auto margin = [](int room, int64_t length) {
        return static_cast<int>(std::max<int64_t>(room - length, 0) / 2);
    };
    return {margin(screen.width, int64_t{picture.width} * screen.height / picture.height),
            margin(screen.height, int64_t{picture.height} * screen.width / picture.width)};
}

} // namespace korvane
