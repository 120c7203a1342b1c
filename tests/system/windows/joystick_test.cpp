// A scripted joystick, through the registered control, to nginx's log.
#include "control/messages.h"
#include "control/windows/joystick_dialogs.h"
#include "desktop.h"
#include "foundation/base/text.h"
#include "scripted_joystick.h"
#include "support/peers/servers.h"

#include <gmock/gmock.h>

#include <commctrl.h>

namespace korvane::test {
namespace {

using testing::ElementsAre;

// The control is given this period and Ticks sleeps by it, so the two must stay the same.
constexpr LONG kPollPeriodMs = 50;

// Whether the joystick's timer runs: left alone for longer than its period, the window has its tick waiting.
bool Ticks(HWND window)
{
    PumpFor(100ms);
    // Sleeping without pumping lets the timer fall due with nobody to serve it. Other timers of
    // the window are dispatched in the loop, as they would otherwise be found first again; the
    // joystick's own tick is swallowed.
    Sleep(3 * kPollPeriodMs);
    for (MSG message; PeekMessageW(&message, window, WM_TIMER, WM_TIMER, PM_REMOVE);) {
        if (message.wParam == static_cast<WPARAM>(TimerId::Joystick))
            return true;
        DispatchMessageW(&message);
    }
    return false;
}

// Tests move the scripted stick, wait until the control has polled it, and read from nginx's log
// what the control requested. The dialog helpers nest: buttons inside settings, and the assignment
// inside the buttons.
class Joystick : public testing::Test {
protected:
    Joystick()
    {
        // The dialogs and the recall requests take their preset names from this page. The empty
        // ptz pages only let the requests succeed; what matters is their line in the log.
        nginx.Put("cgi-bin/sysinfo.cgi",
                  "Model=KV2100\r\nPreset0=Gate\r\nPreset1=Back yard\r\nePTZ_s0_Preset0=Till\r\n");
        nginx.Put("ptz", "");
        nginx.Put("eCamCtrl.cgi/ptz", "");
        Open();
    }

    void Open()
    {
        // Replacing the host destroys the old control first, so a second Open shows what a new
        // control finds stored. The properties are all set before it is activated.
        host.emplace(HostOptions{.window = false});
        host->Put("UpdateJoystickInterval", kPollPeriodMs);
        host->Put("ServerModelType", esrv2KServer);
        host->Put("HttpPort", nginx.Port());
        host->Put("RemoteIPAddr", "127.0.0.1");
        // One page for all three kinds of request lets Queries see them together, in the order
        // they came.
        for (const char* page : {"PtzURL", "RecallURL", "DigitalOutURL"})
            host->Put(page, "/ptz");
        host->Put("EnableJoystick", true);
        host->Put("BeRightClickEventHandler", true);
        host->Activate();
    }

    static void AwaitPolls(const ScriptedJoysticks::Stick& stick)
    {
        // Returns once three more polls were made, so that the control has seen the stick as it
        // was at the call, even if a poll was under way. A change undone sooner might go
        // unnoticed.
        const size_t before = stick.polls;
        ASSERT_TRUE(PumpUntil([&] { return stick.polls >= before + 3; }));
    }

    // The queries that came since the last call, once there are that many.
    std::vector<std::string> Queries(size_t count)
    {
        std::vector<std::string> queries;
        PumpUntil([&] {
            // The whole log is read anew in each round. The first TakeUntil eats the line up to
            // the question mark, leaving the query in front of the next space; eCamCtrl.cgi/ptz
            // matches as well.
            queries.clear();
            const std::string log = nginx.Log();
            for (std::string_view rest = log; !rest.empty();) {
                if (std::string_view line = TakeLine(rest); TakeUntil(line, '?').ends_with("/ptz"))
                    queries.emplace_back(TakeUntil(line, ' '));
            }
            return queries.size() >= seen + count;
        });
        // When the wait runs out, this returns what did come, and when more came than asked for,
        // it returns that too. Either way the caller's ElementsAre fails and prints the requests.
        const size_t old = std::exchange(seen, queries.size());
        return {queries.begin() + old, queries.end()};
    }

    // Not from the test's own flow, which the modal dialogs hold up: `step` runs inside the dialog's loop.
    void InDialog(const std::wstring& title, const std::function<void()>& open, std::function<void(HWND)> step)
    {
        // A timer procedure gets no context of its own, so the title and step wait here under the
        // timer's id. Nested dialogs have a timer and an entry each.
        static std::map<UINT_PTR, std::pair<std::wstring, std::function<void(HWND)>>> waiting;
        const TIMERPROC look = [](HWND, UINT, UINT_PTR timer, DWORD) WINAPI {
            if (const HWND dialog = FindByText(nullptr, waiting[timer].first)) {
                // The timer has to go before the step runs: the step pumps messages, and another
                // tick would start it a second time.
                KillTimer(nullptr, timer);
                const auto run = std::move(waiting[timer].second);
                PumpFor(300ms);
                run(dialog);
                if (!PumpUntil([&] { return !IsWindowVisible(dialog); })) {
                    ADD_FAILURE() << "a dialog stays open";
                    // A modal dialog that stays open would keep `open` from returning and hang the
                    // whole run.
                    EndDialog(dialog, 0);
                }
            }
        };
        bool done = false;
        waiting[SetTimer(nullptr, 0, 50, look)] = {title, [&](HWND dialog) { step(dialog), done = true; }};
        open();
        // `open` may return before the dialog appears, as when it only releases a joystick button.
        // The step refers to `done` and the caller's variables, so the function must not end
        // before it has run.
        ASSERT_TRUE(PumpUntil([&] { return done; }));
    }

    static std::function<void()> Pressing(HWND dialog, int id)
    {
        // SendMessage returns only after a modal dialog opened by the command has closed, which is
        // why it is passed to InDialog instead of being called directly.
        return [=] { SendMessageW(dialog, WM_COMMAND, id, 0); };
    }

    void InSettings(std::function<void(HWND)> step)
    {
        InDialog(L"Joystick Settings", Pressing(host->ControlWindow(), 0), std::move(step));
    }

    void InButtons(const std::function<void(HWND)>& step)
    {
        InSettings([&](HWND settings) {
            InDialog(L"Buttons configuration", Pressing(settings, IDC_SETTINGS_BUTTONS), step);
            // Closes the outer dialog after the inner one has gone; InDialog reports a step that
            // leaves its dialog open.
            Pressing(settings, IDC_SETTINGS_OK)();
        });
    }

    static void SelectRow(HWND dialog, int row)
    {
        const HWND tree = GetDlgItem(dialog, IDC_BUTTONS_TREE);
        // Expanding an item before stepping on makes its children the next visible ones. Rows
        // therefore count headings and children alike, from 0, as in the fully opened tree.
        for (HTREEITEM item = TreeView_GetRoot(tree); item; item = TreeView_GetNextVisible(tree, item)) {
            TreeView_Expand(tree, item, TVE_EXPAND);
            if (row-- == 0)
                TreeView_SelectItem(tree, item);
        }
    }

    void PressButton(int button)
    {
        // Both states are held for several polls, so that the control sees the press and the
        // release.
        stick.pressed = {button};
        AwaitPolls(stick);
        stick.pressed = {};
        AwaitPolls(stick);
    }

    // Destruction runs upwards: the control goes first, while the scripted DirectInput and the
    // server it sends its last stop to still exist.
    const Nginx nginx;
    ScriptedJoysticks sticks;
    ScriptedJoysticks::Stick& stick = sticks.first;
    std::optional<ControlHost> host;
    size_t seen = 0;
};

TEST_F(Joystick, SendsItsSpeedsAndThenOneStop)
{
    stick = {.x = 100, .y = -50};
    // With five levels, full deflection is 5 and half is 2. DirectInput's y grows downwards, so
    // -50 turns into a positive vy.
    EXPECT_THAT(Queries(1), ElementsAre("cam=1&vx=5&vy=2&vs=5"));
    // A stick held still must send nothing more; a repeated request would show up beside the zoom
    // in the next Queries.
    AwaitPolls(stick);
    stick.z = -60;
    EXPECT_THAT(Queries(1), ElementsAre("cam=1&zooming=wide&zs=3"));
    stick.z = 0;
    EXPECT_THAT(Queries(1), ElementsAre("cam=1&zoom=stop&zs=0"));

    // No request this long can be started.
    host->Put("PtzURL", "/ptz?" + std::string(1015, 'x'));
    // The stop falls due while it cannot be sent, and has to be tried again until the address
    // works. The head=2 in place of cam=1 proves that it went out through the new one.
    stick = {};
    AwaitPolls(stick);
    host->Put("PtzURL", "/ptz?head=2");
    EXPECT_THAT(Queries(1), ElementsAre("head=2&vx=0&vy=0&vs=0"));
    AwaitPolls(stick);
    // Ten periods without a request show that one delivered stop is enough.
    PumpFor(500ms);
    EXPECT_THAT(Queries(0), ElementsAre());
}

TEST_F(Joystick, NoWayOfEndingLeavesTheCameraTurning)
{
    const std::function<void()> ends[] = {
        [&] { stick.unplugged = true; },
        [&] { host->Put("EnableJoystick", false); },
        [&] { host->Destroy(); },
    };
    // Assigning a fresh stick also plugs it in again for the next round. Destroying the host comes
    // last, as nothing can be put to it afterwards.
    for (const auto& end : ends) {
        host->Put("EnableJoystick", true);
        stick = {.x = -20};
        EXPECT_THAT(Queries(1), ElementsAre("cam=1&vx=-1&vy=0&vs=1"));
        end();
        EXPECT_THAT(Queries(1), ElementsAre("cam=1&vx=0&vy=0&vs=0"));
    }

    // Nor a host that goes inside the event that tells of the movement.
    Open();
    host->Put("PtzURL", "/eCamCtrl.cgi/ptz");
    // The control is destroyed while it is still inside its own call to the handler, and the stop
    // has to go out all the same.
    host->On("OnEPTZSend", [&](const HostEvent&) { host->Destroy(); });
    stick = {.x = -20};
    EXPECT_THAT(Queries(2), ElementsAre("cam=1&vx=-1&vy=0&vs=1", "cam=1&vx=0&vy=0&vs=0"));
    // Every DirectInput object handed out must have been released along with the controls.
    EXPECT_EQ(sticks.references, 0);
}

TEST_F(Joystick, ItsTimerRunsOnlyWhileItIsEnabled)
{
    EXPECT_TRUE(Ticks(host->ControlWindow()));
    host->Put("EnableJoystick", false);
    EXPECT_FALSE(Ticks(host->ControlWindow()));
    host->Put("EnableJoystick", true);
    EXPECT_TRUE(Ticks(host->ControlWindow()));
}

// Wine's own DirectInput knows no controller.
TEST(JoystickWithoutControllers, StopsItsTimerOnceItHasLookedForThem)
{
    ControlHost host{HostOptions{.window = false}};
    host.Put("UpdateJoystickInterval", kPollPeriodMs);
    host.Put("EnableJoystick", true);
    host.Activate();
    PumpFor(300ms); // the first tick looks for them
    EXPECT_FALSE(Ticks(host.ControlWindow()));
}

TEST_F(Joystick, DrawsItsDeflectionOnThePicture)
{
    // The fixture's control goes, leaving the viewer as the only reader of the stick.
    host.reset();
    QuadrantsHost viewer;
    viewer.Put("EnableJoystick", true);
    stick = {.x = -100, .y = 100, .z = 60};
    // Full deflection to the left and down puts the mark 45 pixels from (160, 120) on both axes.
    EXPECT_TRUE(PumpUntil([&] { return viewer.GrabVideo().At(160 - 45, 120 + 45) == kGreen; }));
    SaveScreenshot("indicator", {viewer.Frame()});
}

TEST_F(Joystick, ButtonsAssignedInTheDialogsWorkInTheNextControl)
{
    constexpr int kOutputOnRow = 10;
    constexpr int kSecondPresetRow = 14;
    const auto assign = [&](HWND buttons, int row, int button, const std::wstring& note) {
        SelectRow(buttons, row);
        // The assignment dialog opens on the release, not on the press. The button is therefore
        // held here first, and letting go is what InDialog gets as its opening step.
        stick.pressed = {button};
        AwaitPolls(stick);
        InDialog(
            L"Assign Button", [&] { stick.pressed = {}; },
            [&](HWND dialog) {
                PressButton(1); // opens no second dialog
                EXPECT_EQ(TextOf(GetDlgItem(dialog, IDC_ASSIGN_NOTE)), note);
                if (!note.empty())
                    SaveScreenshot("joystick-assign", {dialog});
                Click(GetDlgItem(dialog, IDC_ASSIGN_OK));
            });
        // The list is disabled while the dialog above it is open; the next row can be chosen only
        // after that.
        PumpUntil([&] { return IsWindowEnabled(buttons); });
    };
    InButtons([&](HWND buttons) {
        assign(buttons, 0, 12, L"");
        // Button 12 moves from the first row to the preset, and the note names the action that
        // loses it.
        assign(buttons, kSecondPresetRow, 12, L"This button is already assigned to (Toggle play/pause).");
        assign(buttons, kOutputOnRow, 3, L"");
        SaveScreenshot("joystick-buttons", {buttons});
        Click(GetDlgItem(buttons, IDC_BUTTONS_OK));
    });
    InButtons([&](HWND buttons) {
        SelectRow(buttons, kOutputOnRow);
        Click(GetDlgItem(buttons, IDC_BUTTONS_CLEAR));
        EXPECT_TRUE(PumpUntil([&] { return IsWindowEnabled(GetDlgItem(buttons, IDC_BUTTONS_APPLY)); }));
        // Cancel must drop the clearing even though Apply had become available: button 3 still
        // switches the output below.
        Click(GetDlgItem(buttons, IDC_BUTTONS_CANCEL));
    });
    PressButton(3);
    EXPECT_THAT(Queries(1), ElementsAre("cam=1&do0=1"));
    EXPECT_TRUE(host->WaitForEvent("OnDOChange(1)"));

    // A new control has to find the assignments stored by the old one. Button 5 has none and must
    // add no request to the single recall.
    Open();
    PressButton(5);
    PressButton(12);
    EXPECT_THAT(Queries(1), ElementsAre("cam=1&recall=Back%20yard"));
}

TEST_F(Joystick, TheSettingsChooseTheControllerAndApplyNewSpeedLevels)
{
    host->Put("JoystickSpeedLvs", 8);
    InSettings([&](HWND settings) {
        const HWND devices = GetDlgItem(settings, IDC_SETTINGS_DEVICES);
        // Three devices are enumerated, but the one that refuses an axis range is not offered.
        EXPECT_EQ(SendMessageW(devices, CB_GETCOUNT, 0, 0), 2);
        SaveScreenshot("joystick-settings", {settings});
        // The arrow key moves the choice to the second controller, which counts as a change to
        // apply.
        SendMessageW(devices, WM_KEYDOWN, VK_DOWN, 0);
        EXPECT_TRUE(IsWindowEnabled(GetDlgItem(settings, IDC_SETTINGS_APPLY)));
        Click(GetDlgItem(settings, IDC_SETTINGS_OK));
    });
    // The first stick is fully deflected to show that it is no longer read. The second presses its
    // highest button, which has no action, and zooms at the new top level of 8.
    stick.x = 100;
    sticks.second = {.z = 100, .pressed = {100}};
    EXPECT_THAT(Queries(1), ElementsAre("cam=1&zooming=tele&zs=8"));
}

} // namespace
} // namespace korvane::test
