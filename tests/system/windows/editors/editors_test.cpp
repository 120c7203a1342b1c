// The privacy-mask and motion-window editors, worked with the real mouse and keyboard.
#include "editor_rig.h"

#include "desktop.h"
#include "foundation/base/text.h"
#include "support/host/box_watcher.h"

#include <gmock/gmock.h>

#include <cstring>

namespace korvane::test {
namespace {

using testing::HasSubstr;
using testing::Not;

// Real input takes its time to arrive.
#define EXPECT_SOON(value, matcher)                                                                                    \
    PumpUntil([&] { return testing::Matches(matcher)(value); });                                                       \
    EXPECT_THAT(value, matcher)

// The border around a region's hole, in pixels on each side.
constexpr int kFrame = 4;
// The level display's colour while it has no level to show.
constexpr COLORREF kBlank = RGB(255, 255, 200);

std::string Ansi(HWND window)
{
    return com::ToAnsi(TextOf(window));
}

void DragBy(POINT from, int dx, int dy)
{
    Drag(from, {from.x + dx, from.y + dy});
}

// The distance from a region's upper edge to its hole: the small caption and the border.
int CaptionHeight()
{
    return GetSystemMetrics(SM_CYSMCAPTION) + kFrame;
}

// Where a mask follows the cursor without a jump.
POINT CaptionOf(HWND region)
{
    return {CentreOf(region).x - kFrame, ScreenBounds(region).top + CaptionHeight() / 2};
}

POINT CloseGlyphOf(HWND region)
{
    return {ScreenBounds(region).right - 11, ScreenBounds(region).top + 11};
}

// Null while there is none. The host's own frame is a dialog too, but has no owner.
HWND OpenMessageBox()
{
    // The active window is that of this thread, where the message box runs too.
    const HWND window = GetActiveWindow();
    return GetWindow(window, GW_OWNER) && IsWindowVisible(window) ? window : nullptr;
}

class Editors : public testing::Test, protected EditorRig {
protected:
    Editors() : EditorRig{"--fps 3 --stamp --motion 9 --source smptebars"} {}

    // The button is sought in the panel's direct children. With no panel on view, this throws.
    HWND Button(const char* text) const { return FindWindowExA(Panel(), nullptr, "Button", text); }
    HWND NameField() const { return Shown("Edit").at(0); }

    // "x y width height" of the hole, counted from the picture's corner.
    std::string PlaceOf(const char* name) const
    {
        // The picture starts 5 pixels right of the control's corner and 25 below it. With the
        // control at 100, a region whose left edge is at 117 gives 117 + 4 - 100 - 5 = 16. A
        // region 104 wide has a hole of 96.
        const RECT rect = ScreenBounds(Region(name));
        const RECT control = ScreenBounds(host.ControlWindow());
        return Format("%ld %ld %ld %ld", rect.left + kFrame - control.left - 5,
                      rect.top + CaptionHeight() - control.top - 25, rect.right - rect.left - 2 * kFrame,
                      rect.bottom - rect.top - kFrame - CaptionHeight());
    }

    std::string PanelTexts() const
    {
        // The labels are joined in window order with a space between, so an expected text can span
        // several of them.
        std::string texts;
        for (const HWND label : Shown("Static"))
            texts += Ansi(label) + ' ';
        return texts;
    }

    void Resize(SIZE size) const
    {
        // The parents get the same size as the control, so that none of them cuts it off.
        for (HWND window = host.ControlWindow(); window; window = GetParent(window))
            SetWindowPos(window, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER);
        PumpFor(300ms);
    }

    // Returns "title: text" of the message box that answers.
    std::string Save() const
    {
        // The watcher starts before the click, because the box can come up while the click is
        // still dispatching messages. If none comes, the result is empty.
        const BoxWatcher boxes;
        Click(Button("Save"));
        return PumpUntil([&] { return !boxes.seen.empty(); }) ? boxes.seen.front() : "";
    }

    void Rename(const std::string& typed) const
    {
        Click(NameField());
        // The keys select the whole field from its end and delete it, so the typed text replaces
        // the old name.
        PressKey("End shift+Home BackSpace");
        TypeText(typed);
    }

    // A new connection's read is posted to the window, so the wait must dispatch it.
    void ExpectRequest(const std::string& request) const
    {
        // The closing " HTTP" makes the query match to its end; a request with more parameters
        // would not pass.
        const std::string line = "GET " + request + " HTTP";
        EXPECT_TRUE(PumpUntil([&] { return nginx.Log().find(line) != std::string::npos; })) << request << '\n'
                                                                                            << nginx.Log();
    }

    // The fields of empty slots. The number counts from 1 and the index from 0: slot 2 gives
    // "&i2=1&n2=&x2=0&y2=0&w2=0&h2=0".
    static std::string Unused(std::initializer_list<int> numbers)
    {
        std::string query;
        for (const int n : numbers)
            query += Format("&i%d=%d&n%d=&x%d=0&y%d=0&w%d=0&h%d=0", n, n - 1, n, n, n, n, n);
        return query;
    }
};

TEST_F(Editors, MasksAreShownDraggedRenamedAndSaved)
{
    nginx.Put("cgi-bin/getpm.cgi", "PrivacyMaskData\r\nColor=3\r\n" + Record("0 Door 16 24 96 64") +
                                       Record("2 Window 187 133 78 41") + Record("4 Gone 24 160 80 40"));
    Connect(eCtrlMaskEdit);
    ASSERT_TRUE(WaitForRegions(3));
    ExpectRequest("/cgi-bin/getpm.cgi?cam=1");
    // Masks snap to a grid of 8. Door lies on it already, while Window's 187 133 78 41 becomes 184
    // 136 80 40.
    EXPECT_SOON(PlaceOf("Door"), "16 24 96 64");
    EXPECT_SOON(PlaceOf("Window"), "184 136 80 40");
    EXPECT_SOON(PanelTexts(), HasSubstr("X: 16 Width: 96 Y: 24 Height: 64"));
    // Nothing has been changed yet, so there is nothing to save.
    EXPECT_FALSE(IsWindowEnabled(Button("Save")));

    Rename("Front <door> and more");
    // The angle brackets are dropped and the rest is cut after 14 characters.
    EXPECT_SOON(Ansi(NameField()), "Front door and");
    Rename("Front door");
    // A click on a caption selects that mask, and the name field follows.
    Click(CaptionOf(Region("Window")));
    EXPECT_SOON(Ansi(NameField()), "Window");
    EXPECT_TRUE(IsWindowEnabled(Button("Save")));
    DragBy(CaptionOf(Region("Window")), 18, -39);
    // 184 + 18 = 202 snaps to 200, and 136 - 39 = 97 to 96. The size stays.
    EXPECT_SOON(PanelTexts(), HasSubstr("X: 200 Width: 80 Y: 96 Height: 40"));
    Click(CloseGlyphOf(Region("Gone")));
    ASSERT_TRUE(WaitForRegions(2));
    host.Grab().SavePng("mask-editor.png");

    EXPECT_EQ(Save(), "Private Mask: Save window completed");
    // The colour comes back as it was read. Index 2 is sent as slot 3, and the removed mask's slot
    // 5 goes out empty like those that were never used.
    const std::string masks = "&color=3&i1=0&n1=Front%20door&x1=16&y1=24&w1=96&h1=64" + Unused({2}) +
                              "&i3=2&n3=Window&x3=200&y3=96&w3=80&h3=40" + Unused({4, 5});
    ExpectRequest("/cgi-bin/setpm.cgi?cam=1" + masks);
    EXPECT_FALSE(IsWindowEnabled(Button("Save")));

    // At this scale the masks lie off the grid.
    Resize(EditorSize(400, 300));
    // The scale is 400 / 320 = 1.25, so 200 96 80 40 becomes about 250 120 100 50. The pattern
    // leaves the last digits free.
    EXPECT_THAT(PlaceOf("Window"), testing::MatchesRegex("2.. 1.. 10. 5."));
    // The address has a query already, so the camera number must be joined with "&". The masks are
    // the same as before, which shows that the larger size has not changed their stored values.
    host.Put("SetMaskEditParmUrl", "/cgi-bin/setpm.cgi?again");
    // The name is the same, but typing it enables the button again.
    Rename("Front door");
    EXPECT_EQ(Save(), "Private Mask: Save window completed");
    ExpectRequest("/cgi-bin/setpm.cgi?again&cam=1" + masks);

    host.Put("ControlType", eCtrlMaskEdit3D);
    EXPECT_TRUE(Shown("TransWnd").empty());
    EXPECT_TRUE(Shown("Edit").empty());
}

TEST_F(Editors, MotionWindowsAreEditedAtAnySizeAndShowTheirLevel)
{
    nginx.Put("cgi-bin/getmd.cgi",
              "MotionData\r\n" + Record("0 Hall 18 36 120 88 30 70") + Record("1 Stairs 180 100 101 90 10 20"));
    Connect(eCtrlMotion);
    ASSERT_TRUE(WaitForRegions(2));
    // Unlike masks, motion windows keep values that lie off the grid.
    EXPECT_SOON(PlaceOf("Stairs"), "180 100 101 90");
    EXPECT_SOON(PanelTexts(), HasSubstr("Sensitivity: 70% Percentage: 30%"));
    EXPECT_TRUE(host.WaitForEvent("OnMDAlert"));
    const auto levelIs = [&](COLORREF below, COLORREF above) {
        return PumpUntil([&] {
            // Two points four pixels apart enclose the top of the level: red below it, white
            // above.
            const Picture bar = Picture::OfWindow(Shown("SensitivityDisplay").at(0));
            return bar.At(20, 30) == below && bar.At(20, 26) == above;
        });
    };
    EXPECT_TRUE(levelIs(kRed, RGB(255, 255, 255))); // 60 of 100
    host.Grab().SavePng("motion-editor.png");

    Resize(EditorSize(640, 480));
    const RECT stairs = ScreenBounds(Region("Stairs"));
    // At twice the size, the move by -40, 20 counts as -20, 10 in the picture: 180 100 becomes 160
    // 110.
    DragBy(CaptionOf(Region("Stairs")), -40, 20);
    EXPECT_TRUE(levelIs(kBlank, kBlank));
    // The move took the corner to right - 40, bottom + 20, so this point lies 2 pixels inside it.
    // The pull of 500 stops at the picture's edge, leaving 320 - 160 = 160 of width, and -60 takes
    // 30 off the height of 90.
    DragBy({stairs.right - 42, stairs.bottom + 18}, 500, -60);
    Rename("Steps");
    // Tab goes from the name to the sensitivity, which End sets to 100, and on to the percentage,
    // which Home and Right set to 1.
    PressKey("Tab End Tab Home Right");
    EXPECT_SOON(PanelTexts(), HasSubstr("Sensitivity: 100% Percentage: 1%"));

    Resize(EditorSize(320, 240));
    // Hall was not touched, so two changes of size must leave its values exactly as they were
    // read.
    EXPECT_SOON(PlaceOf("Hall"), "18 36 120 88");
    EXPECT_SOON(PlaceOf("Steps"), "160 110 160 60");
    Click(Button("New"));
    EXPECT_SOON(IsWindowEnabled(Button("New")), FALSE);
    // The new window has no name yet. The editor refuses before it sends anything, as the log
    // shows.
    EXPECT_EQ(Save(), "Motion Detection: Please insert window names on all windows");
    EXPECT_THAT(nginx.Log(), Not(HasSubstr("setmd")));
    Rename("Yard");
    EXPECT_EQ(Save(), "Motion Detection: Save window completed");
    ExpectRequest(
        "/cgi-bin/setmd.cgi?cam=1&i1=0&n1=Hall&x1=18&y1=36&w1=120&h1=88&p1=30&t1=70"
        "&i2=1&n2=Steps&x2=160&y2=110&w2=160&h2=60&p2=1&t2=100&i3=2&n3=Yard&x3=52&y3=52&w3=96&h3=80&p3=0&t3=0");

    Resize(EditorSize(200, 130));
    host.Grab().SavePng("motion-editor-small.png");
    Resize(EditorSize(0, 240));
    Rename("Nowhere");
    // With no width left for the picture the save fails, and the button stays enabled because the
    // change is still unsaved.
    EXPECT_EQ(Save(), "Motion Detection: Save window failed");
    EXPECT_TRUE(IsWindowEnabled(Button("Save")));
}

TEST_F(Editors, ABadReplyIsNeverSavedBack)
{
    nginx.Put("cgi-bin/getpm.cgi", "<html>Please log in</html>");
    host.Put("MirrorMaskaWnd", true);
    Connect(eCtrlMaskEdit);
    ExpectRequest("/cgi-bin/getpm.cgi?cam=1");
    // The page lacks the expected heading, so the panel stays disabled and an empty list cannot
    // replace the camera's masks.
    EXPECT_FALSE(IsWindowEnabled(Panel()));

    // The second record lies behind 100,000 line breaks. Such a reply must be refused whole:
    // showing the first record alone would lose the second on the next save.
    nginx.Put("huge", "MaskData\n" + Record("0 First 0 0 8 8") + std::string(100'000, '\n') + Record("1 Lost 0 0 8 8"));
    host.Put("GetMaskEditParmUrl", "/huge");
    EXPECT_FALSE(IsWindowEnabled(Panel()));

    nginx.Put("mixed", "MaskData\n" + Record("0 " + std::string(3000, 'a') + " 0 8 96 99999999999") +
                           Record("7 Slot 0 0 8 8") + Record("1 Flat 0 0 -8 8") + Record("2 Channel 104 40 16 8"));
    host.Put("GetMaskEditParmUrl", "/mixed");
    // Of the four records, slot 7 does not exist and one has a negative width. The other two
    // remain.
    EXPECT_EQ(Shown("TransWnd").size(), 2u);
    // The view is mirrored, so x 0 with a width of 96 appears at 320 - 96 = 224. The oversized
    // height is cut to 240 - 8 = 232, and the name of 3000 letters is shortened.
    EXPECT_SOON(PlaceOf("aaaaaaaaaaaaaa"), "224 8 96 232");

    ASSERT_TRUE(OpenClipboard(host.Frame()));
    const wchar_t pasted[] = L"a<b>\r\nc";
    EmptyClipboard();
    // Fixed memory has its address as its handle, so the copy's result can be passed on directly.
    // The clipboard owns it afterwards.
    SetClipboardData(CF_UNICODETEXT, std::memcpy(GlobalAlloc(GMEM_FIXED, sizeof pasted), pasted, sizeof pasted));
    CloseClipboard();
    Click(NameField());
    // The first letter stays and the rest is selected. The paste loses its brackets and its line
    // break, so "abc" follows the "a".
    PressKey("Home Right shift+End ctrl+v");
    EXPECT_EQ(Save(), "Private Mask: Save window completed");
    // The saved x is 0 again: mirroring concerns the display and not the stored values.
    ExpectRequest("/cgi-bin/setpm.cgi?cam=1&color=0&i1=0&n1=aabc&x1=0&y1=8&w1=96&h1=232" + Unused({2}) +
                  "&i3=2&n3=Channel&x3=104&y3=40&w3=16&h3=8" + Unused({4, 5}));

    // The next camera must not inherit these masks.
    host.Call("Disconnect");
    nginx.Put("mixed", "MaskData\n" + Record("3 Other 0 0 64 64"));
    Connect(eCtrlMaskEdit);
    EXPECT_TRUE(PumpUntil([&] { return Region("Other") != nullptr; }));
    // Other is the one mask on the new page, so a second region would be left over from the old
    // connection.
    EXPECT_EQ(Shown("TransWnd").size(), 1u);
}

TEST_F(Editors, AFamilyWithoutMaskPagesTriesBothPlaces)
{
    // The pages exist in the admin folder alone, so the first request, which goes to the folder
    // above it, must fail before this one is tried.
    nginx.Put("extra/cgi-bin/admin/getpm.cgi", "MaskData\n" + Record("0 Door 16 24 96 64"));
    nginx.Put("extra/cgi-bin/admin/setpm.cgi", "Denied");
    Connect(eCtrlNormal);
    host.Put("ServerModelType", esrv3KServer);
    host.Put("DarwinExtraPath", "/extra");
    host.Put("IgnoreBorder", true);
    host.Put("IgnoreCaption", true);
    host.Put("ControlType", eCtrlMaskEdit);
    ExpectRequest("/extra/cgi-bin/getpm.cgi?cam=1");
    EXPECT_SOON(PlaceOf("Door"), "16 24 96 64");
    // The border and the caption are switched off, yet the editor keeps the picture at 5, 25,
    // where the regions expect it.
    const RECT video = ScreenBounds(host.VideoWindow());
    const RECT control = ScreenBounds(host.ControlWindow());
    EXPECT_EQ(Format("%ld %ld %ld", video.left - control.left, video.top - control.top, video.right - video.left),
              "5 25 320");

    Click(CloseGlyphOf(Region("Door")));
    EXPECT_SOON(PanelTexts(), HasSubstr("X: --- Width: ---"));
    EXPECT_EQ(Save(), "Private Mask: Save window failed");
    // Saving with no masks left still sends five empty slots. This request reaches the admin
    // folder as well, and its answer of "Denied" is what makes the save fail.
    ExpectRequest("/extra/cgi-bin/admin/setpm.cgi?cam=1&color=0" + Unused({1, 2, 3, 4, 5}));

    // A host may drop the control while the message box is up.
    static ControlHost* const doomed = &host;
    // The callback cannot capture, hence the static pointer. It runs from the message box's own
    // loop, every 100 ms until the box is there. The timer is stopped first, so that this happens
    // once; then the control goes and the box is told to close.
    SetTimer(nullptr, 0, 100, [](HWND, UINT, UINT_PTR timer, DWORD) CALLBACK {
        if (const HWND box = OpenMessageBox()) {
            KillTimer(nullptr, timer);
            doomed->Destroy();
            PostMessageA(box, WM_CLOSE, 0, 0);
        }
    });
    // The call returns after the box has closed, when the control whose button was clicked no
    // longer exists.
    SendMessageA(Button("Save"), BM_CLICK, 0, 0);
    EXPECT_FALSE(host.As());
}

} // namespace
} // namespace korvane::test
