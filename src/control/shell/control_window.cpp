// The control's window: what its creation starts and its destruction ends, its painting, and who gets its messages.
#include "control/connection.h"
#include "control/display.h"
#include "control/family.h"
#include "control/features/avi.h"
#include "control/features/engine.h"
#include "control/features/media_store.h"
#include "control/features/mp4.h"
#include "control/features/notifications.h"
#include "control/features/overlay.h"
#include "control/features/playback.h"
#include "control/features/polling.h"
#include "control/features/talk.h"
#include "control/features/volume.h"
#include "control/features/warnings.h"
#include "control/registry_settings.h"
#include "control/server.h"
#include "control/shell/input.h"
#include "control/texts.h"
#include "control/windows/bar.h"
#include "control/windows/full_screen.h"
#include "control/windows/joystick.h"
#include "control/windows/mask_editor.h"
#include "control/windows/motion_editor.h"
#include "control/windows/region_editor.h"
#include "control/windows/zoom.h"

namespace korvane {
namespace {

// OnDraw arms the RepaintEditors timer with this delay, so the editors are painted again after the
// current paint has returned and not from inside it.
constexpr UINT kRepaintEditorsDelayMs = 10;

// OnControlMessage asks these in order and stops at the first that handles the message, so a
// message that two features both handle reaches only the earlier one.
constexpr MessageHandler* kFeatureHandlers[] = {
    OnNotificationMessage, OnLayoutMessage,       OnOverlayMessage,    OnConnectionMessage, OnFamilyMessage,
    OnEventMessage,        OnInputMessage,        OnWarningMessage,    OnVolumeMessage,     OnTalkMessage,
    OnAviMessage,          OnPlaybackMessage,     OnMp4Message,        OnMediaStoreMessage, OnBarMessage,
    OnZoomMessage,         OnMotionEditorMessage, OnMaskEditorMessage, OnFullScreenMessage, OnJoystickMessage,
};

// Runs before the engine starts and the bar is created. A stored interval of 0 seconds per frame
// is replaced by the default, and when no joystick map can be loaded the one in memory is saved.
void LoadSettings(CKorvaneCtrl& ctrl)
{
    CRegistrySettings& registry = ctrl.registry;
    registry.LoadMain(IsEffectiveFamily(ctrl, Family::K456));
    if (registry.jpegSecsPerFrame == 0)
        registry.jpegSecsPerFrame = kDefaultJpegSecsPerFrame;
    if (!registry.LoadJoystickMap())
        registry.SaveJoystickMap();

    // The MP4 bit is cleared first so that it follows buttonShown alone. The AVI bit is only ever
    // added here: one already set stays, even with aviForceButton off.
    LONG buttons = ctrl.bar.buttons & ~ebutMP4Convert;
    if (registry.aviForceButton)
        buttons |= ebutAVIConvert;
    if (ctrl.mp4.buttonShown)
        buttons |= ebutMP4Convert;
    if (!ctrl.talk.twoWayAudio)
        buttons &= ~kTalkButtons;
    ctrl.bar.buttons = buttons;
}

// The flag closing must be cleared before the engine starts, because OnStreamStatus drops each
// status except Closed while it is set. windowCreated is set last, after any automatic connection
// attempt.
void OnCreate(CKorvaneCtrl& ctrl)
{
    ctrl.closing = false;
    ctrl.texts.version = com::ModuleVersion();
    CreateAmbientFonts(ctrl);
    ctrl.display.videoWindow = com::CreateStockWindow(L"STATIC", {.parent = ctrl.ControlWindow(),
                                                                  .bounds = {0, 0, 100, 100},
                                                                  .style = WS_CHILD | WS_CLIPSIBLINGS | SS_WHITEFRAME});
    LoadSettings(ctrl);
    // On failure the window itself still exists, but without editors, bar or joystick, and
    // windowCreated is not set. OnDestroy runs its full sequence even then.
    if (!StartEngine(ctrl))
        return;
    // While this is set, MayConnectAgain refuses timed, rolling and second-URL attempts.
    ctrl.connection.userStopped = false;

    ctrl.motionEditor.editor->Create();
    ctrl.maskEditor.editor->Create();
    CreateBar(ctrl);
    InitDigitalZoom(ctrl);
    ApplyTexts(ctrl);
    MoveChildrenToDrawWindow(ctrl);
    UpdateAudioButtons(ctrl.talk, TalkReach{ctrl});
    StartJoystick(ctrl);
    ApplyControlType(ctrl);

    if (ctrl.server.siteReady && ctrl.connection.autoStart)
        ConnectBody(ctrl, Attempt::ByHost);
    ctrl.windowCreated = true;
}

// Setting closing first keeps a connection that ends during the teardown from starting another:
// OnClosed still tidies up, but skips DecideWhatFollows.
void OnDestroy(CKorvaneCtrl& ctrl)
{
    ctrl.closing = true;
    ctrl.windowCreated = false;
    DestroyFullScreen(ctrl);
    StopJoystick(ctrl);
    ReleaseDrawWindow(ctrl);
    ctrl.motionEditor.editor->Destroy();
    ctrl.maskEditor.editor->Destroy();
    StopEngine(ctrl);
    FinishMp4Recording(ctrl);
    DropNotifications(ctrl);
    DestroyBar(ctrl);
    // The exchange stores null before the window is destroyed, so code that reads videoWindow
    // meanwhile finds no dying handle.
    DestroyWindow(ctrl.display.videoWindow.exchange(nullptr));
    DeleteAmbientFonts(ctrl);
}

// The editors' windows lie over the video, and a container may have painted over them.
void RepaintEditors(CKorvaneCtrl& ctrl)
{
    // A window timer repeats until stopped; without this the editors would be repainted every 10
    // ms.
    ctrl.StopTimer(TimerId::RepaintEditors);
    // Kept in a variable so that both editors are asked, whatever the first answers; the container
    // is left alone only if both return false.
    const bool motion = ctrl.motionEditor.editor->RepaintWindows();
    if (!ctrl.maskEditor.editor->RepaintWindows() && !motion)
        return;
    // One that does not clip its children, as most dialogs, would have us painted again, and so on without end.
    if (const HWND container = ctrl.GetContainerWindow(); GetWindowLongW(container, GWL_STYLE) & WS_CLIPCHILDREN)
        com::Invalidate(container, false);
}

// OnDraw calls this at each design-mode paint, so an unchanged size must cost nothing. With
// 320x240 stored, a paint at 320x240 returns early, while one at 400x240 lays out the windows, or
// just stores the video area if there is no window yet.
void FollowDesignSize(CKorvaneCtrl& ctrl, SIZE size)
{
    const SIZE before = std::exchange(ctrl.display.designSize, size);
    if (before.cx == size.cx && before.cy == size.cy)
        return;
    if (ctrl.ControlWindow())
        LayoutWindows(ctrl);
    else
        StoreVideoArea(ctrl, size);
}

// The rectangle is a copy, so shrinking it leaves the caller's intact: 0,0,100,50 becomes
// 2,1,98,49 for the text.
void DrawPlaceholder(HDC dc, RECT bounds)
{
    com::FillSolid(dc, bounds, RGB(0, 0, 0));
    SetTextColor(dc, RGB(255, 255, 255));
    InflateRect(&bounds, -2, -1);
    DrawTextClipped(dc, bounds, CKorvaneCtrl::kClass.windowClass);
}

} // namespace

com::Handled CKorvaneCtrl::OnControlMessage(const com::Message& message)
{
    // Counted down before any handler runs, so the count stays right even for news that no handler
    // takes.
    if (IsFrameNews(message.id))
        --waitingFrameNews_;
    switch (message.id) {
    case WM_CREATE:
        waitingFrameNews_ = 0; // what waited for an earlier window went down with it
        OnCreate(*this);
        return 0;
    case WM_DESTROY: OnDestroy(*this); return 0;
    case WM_ERASEBKGND: return 0; // the picture would flicker
    }
    if (IsTimer(message, TimerId::RepaintEditors)) {
        RepaintEditors(*this);
        return 0;
    }
    for (MessageHandler* handler : kFeatureHandlers) {
        if (const com::Handled result = handler(*this, message))
            return result;
    }
    return com::kUnhandled;
}

void CKorvaneCtrl::OnDraw(HDC dc, const RECT& bounds)
{
    const bool designing = IsDesignMode();
    // Comes before the window check because a design-mode control may be drawn without a window,
    // and its size must be followed then too.
    if (designing)
        FollowDesignSize(*this, {bounds.right - bounds.left, bounds.bottom - bounds.top});
    if (!ControlWindow()) {
        if (designing)
            DrawPlaceholder(dc, bounds);
        return;
    }
    // The children are clipped out; what remains lies beside the bar or an editor's panel.
    com::FillSolid(dc, bounds, GetSysColor(COLOR_BTNFACE));
    if (IsEffectiveFamily(*this, Family::K456))
        DrawPanelStatusText(OverlayReach{*this}, dc, bounds);
    RepaintBar(*this);
    RefreshMotionTrackbars(*this);
    StartTimer(TimerId::RepaintEditors, kRepaintEditorsDelayMs);
}

} // namespace korvane
