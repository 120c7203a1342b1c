// Real mouse and keyboard input, from xdotool, and ways to find the control's windows. Every action dispatches the
// thread's messages before it returns. Points are on the screen. Link test_desktop.
#pragma once

#include "com/window.h"
#include "support/camera/simulated_camera.h"
#include "support/host/control_host.h"

namespace korvane::test {

void MoveMouse(POINT to);
void PressMouse();
void ReleaseMouse();
void Click(POINT at);
void Click(HWND window);
void Drag(POINT from, POINT to);
void TurnWheelUp();
// By xdotool's names: "Escape", "Alt_L", "ctrl+a".
void PressKey(const std::string& key);
void TypeText(const std::string& text);

RECT ScreenBounds(HWND window);
POINT CentreOf(HWND window);
POINT OnScreen(HWND window, POINT client);

// The first visible descendant of that class, or with that text; null when there is none. A null parent means this
// thread's top-level windows. The bar's buttons bear their tooltips as texts.
HWND FindByClass(HWND parent, const std::wstring& className);
HWND FindByText(HWND parent, const std::wstring& text);
// These wait for the window, and throw when it does not come.
HWND AwaitClass(HWND parent, const std::wstring& className);
HWND AwaitText(HWND parent, const std::wstring& text);
std::wstring TextOf(HWND window);

// The working folder gets the picture of the screen around these windows.
void SaveScreenshot(const std::string& name, std::initializer_list<HWND> windows);

inline constexpr COLORREF kRed = RGB(255, 0, 0);
inline constexpr COLORREF kGreen = RGB(0, 255, 0);
inline constexpr COLORREF kBlue = RGB(0, 0, 255);
inline constexpr COLORREF kYellow = RGB(255, 255, 0);

// A control that shows a picture of 160 x 120: red and green above, blue and yellow below.
struct QuadrantsHost : ControlHost {
    explicit QuadrantsHost(const HostOptions& options = {});
    ~QuadrantsHost() { Destroy(); }

    SimulatedCamera camera;
};

// The colours in the middle of the picture's four quarters, as "RGBY"; '?' for any other.
std::string QuarterColors(const Picture& picture);

} // namespace korvane::test
