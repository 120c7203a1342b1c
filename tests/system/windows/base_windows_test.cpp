// The picture button, the scroll pane and the message hook, outside any control.
#include "control/windows/bitmap_button.h"
#include "control/windows/pane_message_hook.h"
#include "control/windows/scroll_pane.h"
#include "desktop.h"

#include <gtest/gtest.h>

#include <thread>

namespace korvane::test {

// Wine cannot confine the cursor on this display, so this program records the calls in place of importing them.
std::optional<Rect> cursorLimits;
// A null rectangle frees the cursor. It is kept as an empty optional, so that it differs from any
// rectangle.
BOOL WINAPI RecordCursorLimits(const RECT* limits)
{
    cursorLimits = limits ? std::optional{ToRect(*limits)} : std::nullopt;
    return TRUE;
}
// Calls to an imported function go through a pointer of this name, in the 32-bit form with 4 bytes
// of arguments. Defining it here satisfies the linker before the import library does. It needs
// external linkage, so it stays out of the unnamed namespace.
decltype(&ClipCursor) clipCursorImport asm("__imp__ClipCursor@4") = RecordCursorLimits;

namespace {

// The letters are kept in order of arrival, so one comparison checks the number and the sequence
// of events. Messages still go on to the base class, and the pane behaves as usual.
class RecordingPane final : public CScrollPane {
public:
    std::string heard; // 'P' pushed, 'R' released, 'C' clicked, 'W' wheel

private:
    com::Handled OnMessage(const com::Message& message) override
    {
        if (message.id == UM_PUSH_BUTTON)
            heard += message.lParam == kPushed ? 'P' : 'R';
        if (message.id == WM_MOUSEWHEEL)
            heard += 'W';
        return CScrollPane::OnMessage(message);
    }
    // Other notifications add nothing to the log.
    void OnCommand(HWND, WORD notification) override { heard += notification == BN_CLICKED ? "C" : ""; }
};

class BaseWindows : public testing::Test {
protected:
    // The button is a child of the pane, so the pane must exist first. Keyboard input needs the
    // frame in the foreground, and the pause lets the desktop bring it there.
    BaseWindows()
    {
        pane.Create(frame, {0, 0, 200, 100});
        button.Create(pane.Handle(), 24, {});
        Show(button.Handle(), true);
        SetForegroundWindow(frame);
        PumpFor(300ms);
    }
    // This body runs before the members are destroyed, so the pane and the button still exist
    // while their windows go.
    ~BaseWindows() override { DestroyWindow(frame); }

    HWND AddEdit(HWND parent, int top)
    {
        return com::CreateStockWindow(
            L"EDIT",
            {.parent = parent, .bounds = {60, top, 160, top + 20}, .style = WS_CHILD | WS_VISIBLE | WS_TABSTOP});
    }
    // The whole log has to match, so an extra event fails as a missing one does.
    bool Hears(const std::string& news)
    {
        return PumpUntil([&] { return pane.heard == news; });
    }

    const HWND frame =
        com::CreateStockWindow(L"#32770", {.bounds = {50, 50, 350, 250}, .style = WS_POPUP | WS_VISIBLE});
    RecordingPane pane;
    CBitmapButton button;
};

TEST_F(BaseWindows, EveryEndOfAPushIsReportedOnceAndFreesTheCursor)
{
    const HWND other = AddEdit(frame, 150);
    // Destruction comes last, because the loop can undo the other ends but not this one.
    const std::pair<const char*, std::function<void()>> ends[] = {
        {"focus lost", [&] { SetFocus(other); }},
        {"capture lost", [&] { SetCapture(other), ReleaseCapture(); }},
        {"inactive", [&] { button.SetActive(false); }},
        {"disabled", [&] { EnableWindow(button.Handle(), FALSE); }},
        {"hidden", [&] { Show(button.Handle(), false); }},
        {"destroyed", [&] { button.Destroy(); }},
    };
    button.EnablePushNotify();
    MoveMouse(CentreOf(button.Handle()));
    for (const auto& [name, end] : ends) {
        SCOPED_TRACE(name);
        // These three calls undo what the turn before did. The log is cleared after them, so that
        // it holds nothing but this push.
        button.SetActive(true);
        EnableWindow(button.Handle(), TRUE);
        Show(button.Handle(), true);
        pane.heard.clear();
        PressMouse(); // some of these follow so soon that they are double clicks
        ASSERT_TRUE(Hears("P")) << pane.heard;
        EXPECT_EQ(cursorLimits, ScreenRectOf(button.Handle()));
        end();
        // Nothing is dispatched between the end and this check, so the report must come from
        // within the call that ended the push.
        EXPECT_EQ(pane.heard, "PR");
        EXPECT_FALSE(cursorLimits);
        // The real release follows later and must not be reported a second time.
        ReleaseMouse();
        EXPECT_EQ(pane.heard, "PR");
    }
}

TEST_F(BaseWindows, AnInactiveButtonIgnoresTheMouseAndTheSpaceBar)
{
    // A working button gives two clicks here, one from the mouse and one from the space bar.
    const auto useBoth = [&] {
        Click(button.Handle());
        SetFocus(button.Handle());
        PressKey("space");
    };
    useBoth();
    ASSERT_TRUE(Hears("CC")) << pane.heard;
    button.SetActive(false);
    useBoth();
    button.SetActive(true);
    // The release falls outside the pane, so even an active button reports no click. The log still
    // holds the two from the start.
    Drag(CentreOf(button.Handle()), OnScreen(frame, {250, 150}));
    EXPECT_EQ(pane.heard, "CC");
}

TEST_F(BaseWindows, ANewTooltipTextReplacesTheOld)
{
    button.SetToolTipText(L"Play");
    button.SetToolTipText(L"Pause");
    // Two moves within the button make the tooltip see the cursor arrive and settle.
    MoveMouse(OnScreen(button.Handle(), {10, 10}));
    MoveMouse(OnScreen(button.Handle(), {12, 12}));
    const HWND tip = AwaitClass(nullptr, TOOLTIPS_CLASSW);
    // A count of one shows that the second text took the first one's place and did not add a tool.
    EXPECT_EQ(SendMessageW(tip, TTM_GETTOOLCOUNT, 0, 0), 1);
    wchar_t text[80]{};
    // The older structure size is accepted by the common controls with and without a version 6
    // manifest. The tooltip writes its text into the buffer given here.
    TOOLINFOW tool{.cbSize = TTTOOLINFOW_V2_SIZE, .lpszText = text};
    SendMessageW(tip, TTM_ENUMTOOLSW, 0, reinterpret_cast<LPARAM>(&tool));
    EXPECT_STREQ(text, L"Pause");
}

TEST_F(BaseWindows, TabMovesThroughAPaneAndTheWheelFindsTheWindowUnderTheCursor)
{
    // Without the hook's Tab handling the second field would not get the c.
    const auto tabThrough = [&](HWND parent) {
        const HWND first = AddEdit(parent, 10);
        const HWND second = AddEdit(parent, 40);
        Click(first);
        TypeText("ab\tc");
        EXPECT_TRUE(PumpUntil([&] { return TextOf(second) == L"c"; }));
        EXPECT_EQ(TextOf(first), L"ab");
    };
    tabThrough(pane.Handle());

    // Windows before 10 give the wheel to the focus, wherever the cursor is; Wine gives it to the window that has
    // captured the mouse.
    constexpr auto kWheel = CPaneMessageHook::Use::Wheel;
    ASSERT_EQ(CPaneMessageHook::AddWindow(pane.Handle(), kWheel), S_OK);
    // The point lies in the pane but beside its edit fields, which end at 160. The captured field
    // lies below the pane, so the wheel reaches the pane only by way of the hook.
    MoveMouse(OnScreen(pane.Handle(), {190, 90}));
    SetCapture(AddEdit(frame, 150));
    TurnWheelUp();
    ReleaseCapture();
    EXPECT_TRUE(Hears("W"));

    // A registration belongs to the thread that made it. Another thread cannot remove it, and
    // neither can a second call on the right one.
    std::thread{[&] { EXPECT_EQ(CPaneMessageHook::RemoveWindow(pane.Handle(), kWheel), E_INVALIDARG); }}.join();
    EXPECT_EQ(CPaneMessageHook::RemoveWindow(pane.Handle(), kWheel), S_OK);
    EXPECT_EQ(CPaneMessageHook::RemoveWindow(pane.Handle(), kWheel), E_INVALIDARG);

    // A pane that is hidden needs no keys, and one that was hidden takes them once it is shown.
    pane.Destroy();
    RecordingPane later;
    later.Create(frame, {0, 0, 200, 100}, CScrollPane::kDefaultStyle & ~WS_VISIBLE);
    Show(later.Handle(), true);
    tabThrough(later.Handle());
}

TEST_F(BaseWindows, ASmallPaneScrollsItsChildrenAndPutsThemBackWhenItGrows)
{
    const auto resize = [&](Size size) {
        Place(pane.Handle(), Rect::Of(size));
        pane.UpdateScrollBars();
    };
    // The pane was created 200 wide, so at 160 it can scroll by 40. A line is 8 pixels, and a page
    // stops at the limit of -40. The height is more than the original 100, so the vertical scroll
    // moves nothing.
    resize({160, 200});
    SendMessageW(pane.Handle(), WM_HSCROLL, SB_LINERIGHT, 0);
    EXPECT_EQ(PlaceOf(button.Handle()).left, -8);
    SendMessageW(pane.Handle(), WM_HSCROLL, SB_PAGERIGHT, 0);
    SendMessageW(pane.Handle(), WM_VSCROLL, SB_BOTTOM, 0);
    EXPECT_EQ(PlaceOf(button.Handle()), Rect::At(-40, 0, {24, 24}));

    // At 240 everything fits again: the offset returns to 0 and both bars go.
    resize({240, 200});
    EXPECT_EQ(PlaceOf(button.Handle()).left, 0);
    EXPECT_EQ(GetWindowLongW(pane.Handle(), GWL_STYLE) & (WS_HSCROLL | WS_VSCROLL), 0);
}

} // namespace
} // namespace korvane::test
