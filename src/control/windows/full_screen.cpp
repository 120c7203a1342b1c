/*
 * Moves a control's picture to a window over the whole screen and back. Requests from the bar, the
 * hooks and the host meet in SwitchFullScreen, which calls Enter or Leave; Enter saves the display
 * settings that Leave restores. The hooks are plain callbacks without a context, so they find the
 * control through two process-wide atomics and post to its window. What they post comes back
 * through OnFullScreenMessage, outside the hook.
 */
#include "control/windows/full_screen.h"

#include "com/module.h"
#include "control/display.h"
#include "control/features/commands.h"
#include "control/features/engine.h"
#include "control/windows/geometry/placement.h"
#include "control/windows/window_util.h"

namespace korvane {

// The window, with what is kept for as long as it shows.
class CFullScreenWndCtrl final : public com::Window {
public:
    using Hook = Owner<HHOOK, UnhookWindowsHookEx>;

    Hook mouseHook;
    Hook keyboardHook;
    // Taken on entry and used for painting and margins until the next entry.
    Size screen;
    bool letterbox = false;
    // The control's display settings from before full screen, for Leave to put back.
    bool savedIgnoreCaption = false;
    bool savedIgnoreBorder = false;
    bool savedStretch = false;

private:
    com::Handled OnMessage(const com::Message& message) override
    {
        // Swallowed, as the default handling would destroy the window while the channel still
        // draws into it. Leave is the way out.
        if (message.id == WM_CLOSE)
            return 0;
        if (message.id != WM_ERASEBKGND)
            return com::kUnhandled;
        com::FillSolid(reinterpret_cast<HDC>(message.wParam), ToWindowsRect(Rect::Of(screen)), RGB(0, 0, 0));
        return TRUE;
    }
};

namespace {

// How long Enter waits for another control to give up the screen.
constexpr UINT kTakeOverPatienceMs = 2000;
constexpr std::pair<WPARAM, const wchar_t*> kCameraKeys[] = {
    {VK_HOME, L"home"}, {VK_LEFT, L"left"}, {VK_UP, L"up"}, {VK_RIGHT, L"right"}, {VK_DOWN, L"down"},
};

// The window of the control that is in full screen, and the window that covers the screen for it.
std::atomic<HWND> hookedControl{nullptr};
std::atomic<HWND> hookedScreen{nullptr};

// The keyboard hook reports the left and right Alt keys by their own codes, so VK_MENU alone would
// not catch them.
bool LeavesFullScreen(WPARAM key)
{
    return key == VK_ESCAPE || key == VK_MENU || key == VK_LMENU || key == VK_RMENU || key == VK_LWIN ||
           key == VK_RWIN || (key >= VK_F1 && key <= VK_F24);
}

const wchar_t* CameraCommandOf(WPARAM key)
{
    const auto found = std::ranges::find(kCameraKeys, key, [](const auto& entry) { return entry.first; });
    return found == std::end(kCameraKeys) ? nullptr : found->second;
}

// All input of the desktop waits for these two, so they only post.
LRESULT CALLBACK KeyboardHook(int code, WPARAM event, LPARAM record)
{
    const HWND control = hookedControl;
    // Alt and F10 arrive as WM_SYSKEYDOWN, so without that event they would not end full screen.
    if (control && code == HC_ACTION && (event == WM_KEYDOWN || event == WM_SYSKEYDOWN)) {
        const DWORD key = reinterpret_cast<const KBDLLHOOKSTRUCT*>(record)->vkCode;
        if (LeavesFullScreen(key))
            PostMessageW(control, UM_FULLSCREEN_BUTTON, FALSE, 0);
        else if (CameraCommandOf(key))
            PostMessageW(control, UM_FULLSCREEN_KEY, key, 0);
    }
    // Keys are watched but not taken: each goes on to the window that has the focus.
    return CallNextHookEx(nullptr, code, event, record);
}

LRESULT CALLBACK MouseHook(int code, WPARAM event, LPARAM record)
{
    const HWND control = hookedControl;
    if (control && code == HC_ACTION && (event == WM_LBUTTONDOWN || event == WM_MOUSEWHEEL)) {
        const auto& mouse = *reinterpret_cast<const MSLLHOOKSTRUCT*>(record);
        // Only input over the covering window is taken. TRUE keeps it from being delivered there
        // as well; everything else passes on.
        if (WindowFromPoint(mouse.pt) == hookedScreen) {
            // The wheel's delta sits in the high word of mouseData, just where WM_MOUSEWHEEL has
            // it in wParam. The position is in screen coordinates for both events, also for the
            // click, where Windows itself would give client ones.
            PostMessageW(control, event, event == WM_MOUSEWHEEL ? mouse.mouseData : 0,
                         MAKELPARAM(mouse.pt.x, mouse.pt.y));
            return TRUE;
        }
    }
    return CallNextHookEx(nullptr, code, event, record);
}

// Both hooks or none: if one fails, the local owner of the other removes it on return. Windows
// calls the hooks on the thread that installed them, so that thread must keep pumping messages.
bool InstallHooks(CFullScreenWndCtrl& window)
{
    CFullScreenWndCtrl::Hook mouse{SetWindowsHookExW(WH_MOUSE_LL, MouseHook, com::ModuleInstance(), 0)};
    CFullScreenWndCtrl::Hook keyboard{SetWindowsHookExW(WH_KEYBOARD_LL, KeyboardHook, com::ModuleInstance(), 0)};
    if (!mouse || !keyboard)
        return false;
    window.mouseHook = std::move(mouse);
    window.keyboardHook = std::move(keyboard);
    return true;
}

void SetFrame(CKorvaneCtrl& ctrl, bool ignoreCaption, bool ignoreBorder, bool stretch)
{
    ctrl.display.ignoreCaption = ignoreCaption;
    ctrl.display.ignoreBorder = ignoreBorder;
    ctrl.display.stretch = stretch;
    LayoutWindows(ctrl);
    ApplyMargins(ctrl);
    ApplyStretch(ctrl);
}

LONG Enter(CKorvaneCtrl& ctrl)
{
    // Sent, not posted, so that the other control has normally left before this one goes on. If it
    // hangs or takes too long, this one takes over regardless.
    if (const HWND other = hookedControl)
        SendMessageTimeoutW(other, UM_FULLSCREEN_BUTTON, FALSE, 0, SMTO_ABORTIFHUNG, kTakeOverPatienceMs, nullptr);
    // Asked after the wait, during which incoming messages can be handled and the window may go.
    if (!ctrl.ControlWindow())
        return kWrongState;

    FullScreenState& state = ctrl.fullScreen;
    if (!state.window)
        state.window = std::make_shared<CFullScreenWndCtrl>();
    CFullScreenWndCtrl& window = *state.window;
    if (!window.Handle()) {
        window.Create({L"CFullScreenWndCtrl"},
                      {.style = WS_POPUP, .exStyle = WS_EX_TOPMOST | WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE});
    }
    // Up to here neither the display settings nor the channel have been touched, so a failure
    // leaves nothing to restore.
    if (!window.Handle() || !InstallHooks(window))
        return kNoResources;
    // Set before hookedControl, which is what makes the hooks act.
    hookedScreen = window.Handle();
    hookedControl = ctrl.ControlWindow();

    DisplayState& display = ctrl.display;
    window.screen = {GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    window.letterbox = !state.stretch;
    // Must come before SetFrame, which overwrites these.
    window.savedIgnoreCaption = display.ignoreCaption;
    window.savedIgnoreBorder = display.ignoreBorder;
    window.savedStretch = display.stretch;
    // FitFullScreenPicture does nothing until this is set.
    state.active = true;
    SetWindowPos(window.Handle(), HWND_TOPMOST, 0, 0, window.screen.width, window.screen.height,
                 SWP_SHOWWINDOW | SWP_NOACTIVATE);
    UpdateWindow(window.Handle());

    // Stretching is on in both modes; with letterbox, the margins set below keep the proportions.
    SetFrame(ctrl, true, !window.letterbox, true);
    display.videoArea = SIZE{window.screen.width, window.screen.height};
    FitFullScreenPicture(ctrl);
    SetChannelConfig(ctrl, {.mask = kAvSyncConfigWindow, .window = window.Handle()});
    return kDone;
}

void Leave(CKorvaneCtrl& ctrl)
{
    FullScreenState& state = ctrl.fullScreen;
    // The exchange lets only the first call through, so leaving twice, or without having entered,
    // does no harm.
    if (!state.active.exchange(false))
        return;
    CFullScreenWndCtrl& window = *state.window;
    window.keyboardHook.reset();
    window.mouseHook.reset();
    HWND own = ctrl.ControlWindow();
    // Cleared only if it still names this control. One that took over after a timeout keeps its
    // entry.
    hookedControl.compare_exchange_strong(own, nullptr);

    state.margins = {};
    // The channel returns to its own window before the covering one is hidden.
    SetChannelConfig(ctrl, {.mask = kAvSyncConfigWindow, .window = ctrl.display.videoWindow});
    SetFrame(ctrl, window.savedIgnoreCaption, window.savedIgnoreBorder, window.savedStretch);
    Show(window.Handle(), false);
}

// A repeated request to enter while active changes nothing and gives kDone.
LONG SwitchFullScreen(CKorvaneCtrl& ctrl, bool on)
{
    if (IsRestrictedProcess())
        return kProcessRestricted;
    if (!on)
        Leave(ctrl);
    return on && !ctrl.fullScreen.active ? Enter(ctrl) : kDone;
}

void OnCameraKey(CKorvaneCtrl& ctrl, WPARAM key)
{
    // A held key repeats faster than a camera answers; its repeats must not move the camera after the release.
    MSG next;
    const HWND window = ctrl.ControlWindow();
    // Looks before it removes, so that a different key stays queued: left, left, up leaves up
    // waiting. The message id is checked because PeekMessageW returns WM_QUIT whatever the filter.
    while (PeekMessageW(&next, window, UM_FULLSCREEN_KEY, UM_FULLSCREEN_KEY, PM_NOREMOVE) &&
           next.message == UM_FULLSCREEN_KEY && next.wParam == key)
        PeekMessageW(&next, window, UM_FULLSCREEN_KEY, UM_FULLSCREEN_KEY, PM_REMOVE);
    // A key can still be in the queue after full screen has ended, and must not move the camera
    // then.
    if (const wchar_t* command = CameraCommandOf(key); command && ctrl.fullScreen.active)
        SendCameraCommand(CommandReach{ctrl}, com::Bstr{command}.Get(), Confirmation::None);
}

} // namespace

// After leaving, this is still the hidden window, which is kept for the next entry until
// DestroyFullScreen.
HWND GetFullScreenWindow(const CKorvaneCtrl& ctrl)
{
    return ctrl.fullScreen.window ? ctrl.fullScreen.window->Handle() : nullptr;
}

void FitFullScreenPicture(CKorvaneCtrl& ctrl)
{
    FullScreenState& state = ctrl.fullScreen;
    if (!state.active || !state.window->letterbox)
        return;
    const SIZE picture = ctrl.display.pictureSize;
    const auto [beside, above] = LetterboxMargins({picture.cx, picture.cy}, state.window->screen);
    state.margins = {beside, above};
    SetChannelOption(ctrl, channel_option::LeftMargin{beside});
    SetChannelOption(ctrl, channel_option::RightMargin{beside});
    SetChannelOption(ctrl, channel_option::TopMargin{above});
    SetChannelOption(ctrl, channel_option::BottomMargin{above});
    // The bars are painted by the window's background, so new margins need a repaint.
    com::Invalidate(state.window->Handle());
}

void DestroyFullScreen(CKorvaneCtrl& ctrl)
{
    // Leave still uses the window, so it comes before the release.
    Leave(ctrl);
    ctrl.fullScreen.window = nullptr;
}

com::Handled OnFullScreenMessage(CKorvaneCtrl& ctrl, const com::Message& message)
{
    switch (message.id) {
    case UM_FULLSCREEN_BUTTON: SwitchFullScreen(ctrl, message.wParam == TRUE); return 0;
    case UM_FULLSCREEN_KEY: OnCameraKey(ctrl, message.wParam); return 0;
    default: return com::kUnhandled;
    }
}

// Enter copies this into `letterbox`, so a change made during full screen counts from the next
// entry.
KORVANE_PROPERTY(VARIANT_BOOL, StretchFullScreen, fullScreen.stretch)

STDMETHODIMP CKorvaneCtrl::SetFullScreen(VARIANT_BOOL bFullScreen, LONG* plRet)
{
    return Method(plRet, [&] { return SwitchFullScreen(*this, bFullScreen); });
}

} // namespace korvane
