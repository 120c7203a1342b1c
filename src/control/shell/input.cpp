/*
 * Turns mouse and menu messages of the control's window into camera commands, host events and
 * dialogs, as the settings in InputState allow. OnInputMessage picks the handler by message, and
 * what no handler takes goes back as kUnhandled. Wheel steps are not sent at once: they add up in
 * wheelDelta while each accepted step restarts a timer, and the sum goes out when that timer
 * fires. A choice in the context menu comes back as WM_COMMAND through the same entry point.
 */
#include "control/shell/input.h"

#include "control/connection.h"
#include "control/dll/resource.h"
#include "control/features/commands.h"
#include "control/texts.h"
#include "control/windows/full_screen.h"
#include "control/windows/joystick.h"
#include "control/windows/mask_editor.h"
#include "control/windows/motion_editor.h"

#include <windowsx.h>

namespace korvane {
namespace {

// A burst of wheel steps becomes one command.
constexpr UINT kWheelPauseMs = 90;

// These travel as menu identifiers in wParam: ShowContextMenu gives one to AppendMenuW, and
// OnCommand compares against the same values.
enum MenuCommand : WPARAM { kJoystickSettingsCommand = 0, kAboutCommand = 1 };

class AboutBox final : public com::Dialog {
public:
    explicit AboutBox(const CKorvaneCtrl& ctrl) : ctrl_(ctrl) {}

private:
    com::Handled OnMessage(const com::Message& message) override
    {
        if (message.id == WM_INITDIALOG) {
            SetWindowTextW(Handle(), GetLangText(ctrl_, Text::VersionInformation).c_str());
            SetWindowTextW(Item(IDC_ABOUT_VERSION), com::ModuleVersion().c_str());
            CenterOverParent();
            return TRUE;
        }
        const WORD command = LOWORD(message.wParam);
        if (message.id != WM_COMMAND || (command != IDOK && command != IDCANCEL))
            return com::kUnhandled;
        End(command);
        return 0;
    }

    const CKorvaneCtrl& ctrl_;
};

// clickHandleSendEvent does both parts. An active motion or mask edit mode suppresses only the
// camera command, so the host still gets its OnClick.
void OnLButtonDown(CKorvaneCtrl& ctrl, LONG x, LONG y)
{
    const EClickEventHandler handler = ctrl.input.clickHandler;
    const bool editing = IsMotionEditMode(ctrl) || IsMaskEditMode(ctrl);
    if ((handler == clickHandleSelf || handler == clickHandleSendEvent) && !editing)
        SendCameraCommandMap(CommandReach{ctrl}, {x, y}, Confirmation::None);
    if (handler == clickSendEvent || handler == clickHandleSendEvent)
        ctrl.Fire(HostEvent::OnClick, {x, y});
}

com::Handled OnMouseWheel(CKorvaneCtrl& ctrl, int delta)
{
    ctrl.StopTimer(TimerId::Wheel);
    if (!ctrl.input.wheelHandler)
        return com::kUnhandled;
    // The wheel goes to the window with the focus, wherever the cursor is.
    POINT cursor{};
    const HWND under = GetCursorPos(&cursor) ? WindowFromPoint(cursor) : nullptr;
    if (under && under == (ctrl.fullScreen.active ? GetFullScreenWindow(ctrl) : ctrl.ControlWindow())) {
        // Steps add up with their sign: three of 120, less than 90 ms apart, go out as 360, while
        // 120 followed by -120 leaves 0 and sends nothing.
        ctrl.input.wheelDelta += delta;
        ctrl.StartTimer(TimerId::Wheel, kWheelPauseMs);
    }
    return 0;
}

void OnWheelPause(CKorvaneCtrl& ctrl)
{
    // A window timer repeats until it is killed, so without this it would fire again every 90 ms.
    ctrl.StopTimer(TimerId::Wheel);
    const int delta = std::exchange(ctrl.input.wheelDelta, 0);
    if (delta != 0 && ctrl.connection.status == ctrlRunning)
        SendWheelZoom(CommandReach{ctrl}, delta);
}

void ShowContextMenu(CKorvaneCtrl& ctrl, POINT at)
{
    if (!ctrl.input.contextMenu || ctrl.fullScreen.active)
        return;
    const std::wstring item = GetLangText(ctrl, Text::JoystickSettings);
    // The click comes in client coordinates, but TrackPopupMenu wants screen coordinates.
    ClientToScreen(ctrl.ControlWindow(), &at);
    const Owner<HMENU, DestroyMenu> menu{CreatePopupMenu()};
    AppendMenuW(menu.get(), MF_STRING, kJoystickSettingsCommand, item.c_str());
    TrackPopupMenu(menu.get(), TPM_RIGHTBUTTON, at.x, at.y, 0, ctrl.ControlWindow(), nullptr);
}

com::Handled OnCommand(CKorvaneCtrl& ctrl, const com::Message& message)
{
    // lParam is 0 for a menu choice. A child control puts its window handle there, so its
    // notifications cannot pass for command 0.
    if (message.lParam == 0 && message.wParam == kJoystickSettingsCommand)
        ShowJoystickSettings(ctrl);
    else if (message.lParam == 0 && message.wParam == kAboutCommand)
        AboutBox{ctrl}.RunModal(IDD_ABOUT, ctrl.ControlWindow());
    else
        return com::kUnhandled;
    return 0;
}

} // namespace

com::Handled OnInputMessage(CKorvaneCtrl& ctrl, const com::Message& message)
{
    switch (message.id) {
    case WM_LBUTTONDOWN: OnLButtonDown(ctrl, LOWORD(message.lParam), HIWORD(message.lParam)); return 0;
    case WM_RBUTTONDOWN: ShowContextMenu(ctrl, {GET_X_LPARAM(message.lParam), GET_Y_LPARAM(message.lParam)}); return 0;
    case WM_MOUSEWHEEL: return OnMouseWheel(ctrl, GET_WHEEL_DELTA_WPARAM(message.wParam));
    case WM_COMMAND: return OnCommand(ctrl, message);
    }
    if (!IsTimer(message, TimerId::Wheel))
        return com::kUnhandled;
    OnWheelPause(ctrl);
    return 0;
}

KORVANE_PROPERTY(EClickEventHandler, ClickEventHandler, input.clickHandler)
KORVANE_PROPERTY(VARIANT_BOOL, WheelEventHandler, input.wheelHandler)
KORVANE_PROPERTY(VARIANT_BOOL, BeRightClickEventHandler, input.contextMenu)

} // namespace korvane
