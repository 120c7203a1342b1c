// Windows to draw into, and a look at the screen that does not go through Wine.
#pragma once

#include "avsync/support/rig.h"

#include <windows.h>

namespace korvane::test {

class TestWindow {
public:
    // A window on the screen, or inside a parent.
    explicit TestWindow(Rect where, HWND parent = nullptr, bool visible = true) : rect{where}
    {
        WNDCLASSW windowClass{0, DefWindowProcW};
        windowClass.lpszClassName = L"EngineTest";
        RegisterClassW(&windowClass);
        handle = CreateWindowW(L"EngineTest", L"", (parent ? WS_CHILD : WS_POPUP) | (visible ? WS_VISIBLE : 0),
                               where.left, where.top, where.Width(), where.Height(), parent, nullptr, nullptr, nullptr);
    }
    ~TestWindow() { DestroyWindow(handle); }
    TestWindow(const TestWindow&) = delete;

    const Rect rect;
    HWND handle;
};

inline void PumpMessages()
{
    for (MSG message; PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE);)
        DispatchMessageW(&message);
}

inline Image Grab(const Rect& area)
{
    char input[128];
    std::snprintf(input, sizeof input, "-f x11grab -draw_mouse 0 -video_size %dx%d -i $DISPLAY+%d,%d", area.Width(),
                  area.Height(), area.left, area.top);
    return ReadImage(input, area.Extent());
}

// Waits for the window's part of the screen to pass the check, and leaves the last look at it in seen.png if it does
// not.
inline bool Appears(const TestWindow& window, const std::function<bool(const Image&)>& check)
{
    const bool appeared = WaitUntil([&] {
        PumpMessages();
        return check(Grab(window.rect));
    });
    if (!appeared)
        RunCommand("ffmpeg -y -f x11grab -i $DISPLAY -frames:v 1 seen.png");
    return appeared;
}

inline bool Appears(const TestWindow& window, const Quadrants& colors)
{
    return Appears(window, [&](const Image& image) { return image.Shows(colors); });
}

} // namespace korvane::test
