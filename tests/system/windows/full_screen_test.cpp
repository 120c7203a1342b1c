// Full screen, with real keys and clicks.
#include "desktop.h"
#include "support/peers/servers.h"

#include <gtest/gtest.h>

namespace korvane::test {
namespace {

constexpr wchar_t kScreenClass[] = L"CFullScreenWndCtrl";

// True once no window of the class can be found; it polls, as leaving may take a few turns of the
// message loop.
bool LeftFullScreen()
{
    return PumpUntil([] { return !FindByClass(nullptr, kScreenClass); });
}

// Waits for the window and then for its picture, whose four quarters must show red, green, blue
// and yellow. A wrong picture is only recorded as a failure, so the caller gets the handle either
// way.
HWND AwaitFullPicture()
{
    const HWND screen = AwaitClass(nullptr, kScreenClass);
    EXPECT_TRUE(PumpUntil([&] { return QuarterColors(Picture::OfWindow(screen)) == "RGBY"; }));
    return screen;
}

TEST(FullScreen, KeysAndClicksSteerTheCameraUntilEscape)
{
    const Nginx nginx;
    QuadrantsHost host;
    host.Put("PtzURL", "http://127.0.0.1:" + std::to_string(nginx.Port()) + "/ptz.cgi");
    host.Put("ClickEventHandler", clickSendEvent);
    host.Put("Stretch", false);

    Click(AwaitText(host.ControlWindow(), L"Fullscreen"));
    const HWND screen = AwaitFullPicture();
    // The corner is red although Stretch is false: in full screen that property does not keep the
    // picture from filling the window.
    EXPECT_TRUE(SameColor(Picture::OfWindow(screen).At(0, 0), kRed));
    // Asking again while full screen is already on must succeed and change nothing, as the keys
    // and clicks below still need the window.
    EXPECT_EQ(host.Call("SetFullScreen", {true}), 0);
    PressKey("Up");
    EXPECT_TRUE(PumpUntil([&] { return nginx.Log().find("move=up") != std::string::npos; })) << nginx.Log();
    Click(POINT{900, 700});
    EXPECT_TRUE(host.WaitForEvent("OnClick(900,700)"));

    PressKey("Escape");
    ASSERT_TRUE(LeftFullScreen());
    // Full screen must not leave its traces in the properties: Stretch was put to false above and
    // has to read so again.
    EXPECT_FALSE(host.Number("Stretch") || host.Number("IgnoreCaption") || host.Number("IgnoreBorder"));
    host.Put("Stretch", true);
    EXPECT_TRUE(PumpUntil([&] { return QuarterColors(host.GrabVideo()) == "RGBY"; }));
    PressKey("Down");
    EXPECT_EQ(nginx.Log().find("move=down"), std::string::npos);
}

TEST(FullScreen, KeepsTheProportionsAndEndsWithAltAnotherControlOrItsOwnDestruction)
{
    ControlHost other{{.position = {500, 40}}};
    QuadrantsHost host;
    host.Put("StretchFullScreen", false);
    Click(OnScreen(host.ControlWindow(), {300, 290}));
    ASSERT_EQ(host.Call("SetFullScreen", {true}), 0);
    const HWND screen = AwaitFullPicture();
    // The 1024 - 960 = 64 spare rows are split evenly, so rows 0 to 31 are black and row 32 is the
    // first of the picture.
    const Picture shown = Picture::OfWindow(screen); // 1280 x 960 of 1280 x 1024
    EXPECT_EQ(shown.Cropped({0, 0, 1280, 32}).CountOf(RGB(0, 0, 0)), 1280u * 32);
    EXPECT_TRUE(SameColor(shown.At(0, 32), kRed));
    PressKey("Alt_L");
    ASSERT_TRUE(LeftFullScreen());

    // Only one control can hold full screen. IgnoreCaption reads true while a control has it, so
    // its return to false shows that the second call took it from the first.
    other.Call("SetFullScreen", {true});
    EXPECT_TRUE(other.Number("IgnoreCaption"));
    host.Call("SetFullScreen", {true});
    EXPECT_FALSE(other.Number("IgnoreCaption"));
    // The same handle as before: leaving full screen keeps the window for the next time, and only
    // the control's destruction below ends it.
    EXPECT_EQ(AwaitFullPicture(), screen);

    host.Destroy();
    EXPECT_FALSE(IsWindow(screen));
    other.Put("ClickEventHandler", clickSendEvent);
    Click(OnScreen(other.ControlWindow(), {50, 60}));
    PressKey("Escape");
    EXPECT_TRUE(other.WaitForEvent("OnClick(50,60)"));
}

} // namespace
} // namespace korvane::test
