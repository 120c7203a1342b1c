// The control bar's layout and its volume popups.
#include "desktop.h"

#include <gtest/gtest.h>

#include <commctrl.h>

namespace korvane::test {
namespace {

// The search passes over hidden windows, so a bar that exists but is not shown gives null as well.
HWND BarOf(const ControlHost& host)
{
    return FindByClass(host.ControlWindow(), L"ScrollPane");
}

// The visible items from left to right: "Play@29 Stop@55".
std::string ItemsOf(const ControlHost& host)
{
    const HWND bar = BarOf(host);
    // The map sorts by the left edge, since the windows are walked in their stacking order. Two
    // items at one place would have their texts joined, which no expected list contains.
    std::map<LONG, std::wstring> items;
    for (HWND item = GetWindow(bar, GW_CHILD); item; item = GetWindow(item, GW_HWNDNEXT)) {
        if (IsWindowVisible(item))
            items[ScreenBounds(item).left - ScreenBounds(bar).left] += TextOf(item);
    }
    std::string list;
    for (const auto& [left, text] : items)
        list += (list.empty() ? "" : " ") + com::ToAnsi(text) + "@" + std::to_string(left);
    return list;
}

TEST(Bar, ItsItemsFollowTheFamilyAndTheMask)
{
    ControlHost host{{.size = {460, 200}}};
    // Items are 26 pixels apart: Play at 29, Stop at 55, Volume at 81. The family limits what the
    // mask can show, as 0x7D gives six items for one family and two for another. A mask of 0 still
    // leaves Fullscreen.
    const struct {
        EServerModelType family;
        long mask;
        const char* items;
    } cases[] = {
        {esrv7KServer, 0x7D, "Digital zoom@2 Play@29 Stop@55 Volume@81 Mute@107 Fullscreen@133"},
        {esrv2KServer, 0x7D, "Digital zoom@2 Fullscreen@29"},
        {esrv3KServer, 0xFE, "Start AVI Recording@3 Start MP4 Recording@29 Volume@55 Mute@81 Fullscreen@107"},
        {esrv456KServer, 0x7D, "Digital zoom@2 Talk@29 Volume@55 Mute@81 Mic volume@107 Mute@133 Fullscreen@159"},
        {esrv456KServer, 0, "Fullscreen@3"},
        {esrv7KDualStream, 0x2C, "Talk@3 Play@29 Stop@55 Mic volume@81 Mute@107 Fullscreen@133"},
    };
    // One control goes through the cases in turn, so items of the case before must disappear.
    for (const auto& [family, mask, items] : cases) {
        host.Put("ServerModelType", family);
        host.Put("ControlButtonOpts", mask);
        EXPECT_EQ(ItemsOf(host), items);
    }
    // The last case is still in force. Stop goes, but its place at 55 stays empty and Mic volume
    // keeps 81.
    host.Put("PanelButtonStyle", eBtnStopOnly);
    // Text 31 is the one that Play shows. The others get their own English text back, so a change
    // elsewhere in the list would mean that the numbers are mixed up.
    for (int text = 0; text < 124; ++text)
        host.Call("SetLangString", {text, text == 31 ? Value{"Spielen"} : host.Get("EnglishString", {text})});
    host.Call("SetGivenLangInfo", {1252, 14, ANSI_CHARSET, true, true, "Arial"});
    EXPECT_EQ(ItemsOf(host), "Talk@3 Spielen@29 Mic volume@81 Mute@107 Fullscreen@133");
}

// A button is as dark as its disc only while it is active.
TEST(Bar, AStopOnlyBarHasNothingToPlayWhileStopped)
{
    ControlHost host{{.size = {460, 200}}};
    host.Put("ServerModelType", esrv7KServer);
    MoveMouse({5, 5});
    // The active style comes first, so the second turn has to see the button turn pale.
    for (const auto& [style, active] : {std::pair{eBtnPauseStop, true}, {eBtnStopOnly, false}}) {
        host.Put("PanelButtonStyle", style);
        const HWND play = AwaitText(host.ControlWindow(), L"Play");
        const auto isActive = [&] { return GetBValue(Picture::OfWindow(play).At(3, 12)) < 0x80; };
        EXPECT_TRUE(PumpUntil([&] { return isActive() == active; })) << style;
    }
}

TEST(Bar, GivesWayToThePictureInASmallControl)
{
    ControlHost host;
    // The cases lie on both sides of each limit. A bar takes 36 pixels, so a height of 86 leaves
    // 50 for the picture and gets one, while 85 would leave 49 and gets none. The second family
    // needs a width of 260, though its bar is 160 wide too.
    const struct {
        EServerModelType family;
        SIZE client;
        LONG barWidth;
    } cases[] = {
        {esrv7KServer, {159, 100}, 0},   {esrv7KServer, {160, 85}, 0},      {esrv7KServer, {160, 86}, 160},
        {esrv456KServer, {259, 100}, 0}, {esrv456KServer, {260, 100}, 160},
    };
    for (const auto& [family, client, barWidth] : cases) {
        SetWindowPos(host.ControlWindow(), nullptr, 0, 0, client.cx, client.cy, SWP_NOMOVE | SWP_NOZORDER);
        host.Put("ServerModelType", family);
        // The bar is taken away and brought back at the new size, so its absence and its return
        // are both seen in each case.
        host.Put("ControlType", eCtrlPictureOnly);
        EXPECT_FALSE(BarOf(host));
        host.Put("ControlType", eCtrlNormal);
        EXPECT_EQ(com::ClientSize(BarOf(host)).cx, barWidth);
        EXPECT_EQ(com::ClientSize(host.VideoWindow()).cy, client.cy - (barWidth ? 36 : 0));
    }
}

TEST(Bar, TheHostOpensAVolumePopupAtTheCursor)
{
    ControlHost host;
    host.Put("EnableTwoWayAudio", true);
    host.Put("MicVolume", 30);
    MoveMouse({600, 100});
    EXPECT_EQ(host.Call("OpenMicVolumeEditWnd"), 0);
    const HWND popup = AwaitClass(nullptr, L"VolumeControlPane");
    // The popup opens 5 pixels to the right of the cursor at 600.
    EXPECT_EQ(ScreenBounds(popup).left, 605);
    SaveScreenshot("volume-at-cursor", {popup});
    const HWND slider = FindByClass(popup, TRACKBAR_CLASSW);
    EXPECT_EQ(SendMessageW(slider, TBM_GETPOS, 0, 0), 30);

    // The click gives the slider the keyboard focus. Whatever volume it sets, End then moves the
    // thumb to 100.
    Click(OnScreen(slider, {120, 15}));
    PressKey("End");
    EXPECT_TRUE(PumpUntil([&] { return host.Number("MicVolume") == 100; }));
    // The microphone's popup must leave the playing volume alone.
    EXPECT_EQ(host.Number("PlayVolume"), 50);
    PressKey("Escape");
    EXPECT_TRUE(PumpUntil([&] { return !IsWindowVisible(popup); }));

    host.Call("OpenVolumeEditWnd");
    AwaitText(nullptr, L"Volume");
    Click(OnScreen(host.ControlWindow(), {100, 100}));
    // A null parent limits the search to top-level windows, so the bar's button of the same text
    // does not count; the next line finds that one.
    EXPECT_TRUE(PumpUntil([&] { return !FindByText(nullptr, L"Volume"); }));
    EXPECT_TRUE(FindByText(BarOf(host), L"Volume"));

    host.Call("OpenVolumeEditWnd");
    host.Destroy();
    // The handle belongs to the microphone's popup, which was hidden, and the search by class
    // would find the one just opened. Both must be gone as soon as the control is.
    EXPECT_FALSE(IsWindow(popup));
    EXPECT_FALSE(FindByClass(nullptr, L"VolumeControlPane"));
}

} // namespace
} // namespace korvane::test
