// Digital zoom, by its properties and by its popup.
#include "desktop.h"

#include <gtest/gtest.h>

#include <commctrl.h>

namespace korvane::test {
namespace {

// Grabs the picture again on each try, so a change that reaches the video late still counts. The
// letters run left to right, top row first.
bool Shows(ControlHost& host, const std::string& colors)
{
    return PumpUntil([&] { return QuarterColors(host.GrabVideo()) == colors; });
}

TEST(Zoom, ShowsTheQuadrantThatTheHostOrTheUserChooses)
{
    QuadrantsHost host;
    // Position and factor are stored while zoom is off, so the whole picture stays in view until
    // the next property turns it on. At 200 percent half the width and height remain: X 80 and Y 0
    // pick the top right quarter, G.
    host.Put("DigitalZoomFactor", 200);
    host.Put("DigitalZoomX", 80);
    host.Put("DigitalZoomY", 0);
    EXPECT_TRUE(Shows(host, "RGBY"));
    host.Put("DigitalZoomEnabled", true);
    EXPECT_TRUE(Shows(host, "GGGG"));

    Click(AwaitText(host.ControlWindow(), L"Digital zoom"));
    const HWND popup = AwaitClass(nullptr, L"DigitalZoomPane");
    const HWND navigator = FindByClass(popup, L"DigitalZoomRect");
    EXPECT_TRUE(PumpUntil([&] { return QuarterColors(Picture::OfWindow(navigator)) == "RGBY"; }));
    SaveScreenshot("zoom", {host.Frame(), popup});

    // From inside the marker, past the navigator's edge; then a click beside it, and a drag by its frame.
    Drag(OnScreen(navigator, {120, 30}), OnScreen(navigator, {400, 400}));
    // The marker started at 80, 0 and stops at 80, 60, the furthest that it can go at this factor,
    // however far the mouse travels.
    EXPECT_TRUE(Shows(host, "YYYY"));
    EXPECT_EQ(host.Number("DigitalZoomX"), 80);
    EXPECT_EQ(host.Number("DigitalZoomY"), 60);
    Click(OnScreen(navigator, {20, 110}));
    EXPECT_TRUE(Shows(host, "BBBB"));
    // The marker stood at Y 60, so 30 up brings it to 30, halfway between the R and B quarters.
    Drag(OnScreen(navigator, {40, 62}), OnScreen(navigator, {40, 32}));
    EXPECT_TRUE(Shows(host, "RRBB"));

    Click(OnScreen(FindByClass(popup, TRACKBAR_CLASSW), {160, 12}));
    EXPECT_TRUE(PumpUntil([&] { return host.Number("DigitalZoomFactor") > 200; }));
    EXPECT_TRUE(FindByText(popup, std::to_wstring(host.Number("DigitalZoomFactor")) + L"%"));
    Click(FindByText(popup, L"Disable digital zoom"));
    EXPECT_TRUE(Shows(host, "RGBY"));
    EXPECT_FALSE(host.Number("DigitalZoomEnabled"));

    MoveMouse(OnScreen(host.ControlWindow(), {100, 100}));
    // The click below lies outside the popup and closes it only through the mouse capture, so the
    // test must not go on without it.
    ASSERT_TRUE(PumpUntil([&] { return GetCapture() == popup; }));
    Click(OnScreen(host.ControlWindow(), {100, 100}));
    EXPECT_TRUE(PumpUntil([&] { return !IsWindowVisible(popup); }));
    EXPECT_TRUE(FindByText(host.ControlWindow(), L"Digital zoom"));
}

TEST(Zoom, ThePropertiesAndThePopupShowWhatIsInUse)
{
    ControlHost host{{.position = {40, 700}, .window = false}};
    host.Put("DigitalZoomFactor", 600);
    host.Put("DigitalZoomX", 20);
    // The 100 that follows does not replace this 800: the popup still names 800% as its upper end.
    host.Put("MaxDigitalZoomFactor", 800);
    host.Put("MaxDigitalZoomFactor", 100);
    host.Activate();
    EXPECT_EQ(host.Number("DigitalZoomFactor"), 600);
    EXPECT_EQ(host.Number("DigitalZoomX"), 20);

    Click(AwaitText(host.ControlWindow(), L"Digital zoom"));
    const HWND popup = AwaitClass(nullptr, L"DigitalZoomPane");
    const HWND trackbar = FindByClass(popup, TRACKBAR_CLASSW);
    SaveScreenshot("zoom-upwards", {host.Frame(), popup});
    EXPECT_EQ(ScreenBounds(popup).top, ScreenBounds(host.Frame()).bottom - 196);
    EXPECT_FALSE(IsWindowEnabled(trackbar));
    EXPECT_TRUE(FindByText(popup, L"800%"));
    // A factor out of range falls back to 100 and is not cut to the nearest limit: 1000 gives 100,
    // not 800.
    for (const auto& [given, used] : {std::pair{50, 100}, {250, 250}, {1000, 100}}) {
        host.Put("DigitalZoomFactor", given);
        EXPECT_EQ(host.Number("DigitalZoomFactor"), used);
        EXPECT_EQ(SendMessageW(trackbar, TBM_GETPOS, 0, 0), used);
    }

    // With this property off, zoom cannot be switched off: the next line's false reads back as
    // true, and the popup has no button for it.
    host.Put("DigitalZoomEnableChk", false);
    host.Put("DigitalZoomEnabled", false);
    EXPECT_TRUE(host.Number("DigitalZoomEnabled"));
    EXPECT_TRUE(IsWindowEnabled(trackbar));
    EXPECT_FALSE(FindByText(popup, L"Disable digital zoom"));

    Click(FindByText(popup, L"Hide Panel"));
    EXPECT_TRUE(PumpUntil([&] { return !IsWindowVisible(popup); }));
    host.Call("OpenDigitalZoomEditWnd");
    EXPECT_TRUE(IsWindowVisible(popup));
}

} // namespace
} // namespace korvane::test
