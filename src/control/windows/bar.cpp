#include "control/windows/bar.h"

#include "control/display.h"
#include "control/family.h"
#include "control/features/avi.h"
#include "control/features/mp4.h"
#include "control/features/playback.h"
#include "control/features/talk.h"
#include "control/registry_settings.h"
#include "control/windows/control_panel.h"
#include "control/windows/motion_editor.h"
#include "control/windows/pane_message_hook.h"

namespace korvane {
namespace {

constexpr LONG kAllButtons = 0xFF;

template <typename Action>
void WithBar(CKorvaneCtrl& ctrl, Action&& action)
{
    // The copy outlives a destruction of the control's window in the middle of the action.
    if (const std::shared_ptr<CControlPanel> panel = ctrl.bar.panel)
        action(*panel);
}

} // namespace

void CreateBar(CKorvaneCtrl& ctrl)
{
    CPaneMessageHook::AddWindow(ctrl.ControlWindow(), CPaneMessageHook::Use::Wheel);
    const auto panel = std::make_shared<CControlPanel>(ctrl);
    if (!panel->Create(ctrl.registry.talkButtonStyle == eTalkBtnPush))
        return;
    ctrl.bar.panel = panel;
    SetBarVolumes(ctrl);
    panel->SetRecordState(ebutAVIConvert, ctrl.avi.status);
    panel->SetRecordState(ebutMP4Convert, ctrl.mp4.status);
    panel->SetButtonMask(kAllButtons, ctrl.bar.buttons);
}

void DestroyBar(CKorvaneCtrl& ctrl)
{
    CPaneMessageHook::RemoveWindow(ctrl.ControlWindow(), CPaneMessageHook::Use::Wheel);
    if (const auto panel = std::exchange(ctrl.bar.panel, nullptr))
        panel->Destroy();
}

void SetBarParent(CKorvaneCtrl& ctrl, HWND parent)
{
    WithBar(ctrl, [&](CControlPanel& bar) { SetParent(bar.Handle(), parent); });
}

LONG ResizeBar(CKorvaneCtrl& ctrl, SIZE client)
{
    WithBar(ctrl, [&](CControlPanel& bar) { client.cy = bar.Resize({client.cx, client.cy}); });
    return client.cy;
}

void ShowBar(CKorvaneCtrl& ctrl, bool show)
{
    WithBar(ctrl, [&](CControlPanel& bar) { bar.ShowBar(show); });
}

void RepaintBar(CKorvaneCtrl& ctrl)
{
    WithBar(ctrl, [](CControlPanel& bar) { com::Invalidate(bar.Handle()); });
}

void ApplyPanelTexts(CKorvaneCtrl& ctrl)
{
    WithBar(ctrl, [](CControlPanel& bar) { bar.ApplyTexts(); });
}

void UpdatePanelForFamily(CKorvaneCtrl& ctrl)
{
    WithBar(ctrl, [&](CControlPanel& bar) {
        const bool talk = IsEffectiveFamily(ctrl, Family::K456) || ctrl.talk.twoWayAudio;
        bar.SetButtonMask(kTalkButtons, talk ? kTalkButtons : 0);
        LayoutWindows(ctrl);
    });
}

void SetBarButtonMask(CKorvaneCtrl& ctrl, LONG clear, LONG set)
{
    WithBar(ctrl, [&](CControlPanel& bar) { bar.SetButtonMask(clear, set); });
}

void SetBarVolumes(CKorvaneCtrl& ctrl)
{
    WithBar(ctrl, [&](CControlPanel& bar) {
        bar.speaker.SetVolume(ctrl.registry.playVolume, ctrl.registry.playMute);
        bar.microphone.SetVolume(ctrl.registry.micVolume, ctrl.registry.micMute);
    });
}

void SetBarRecordState(CKorvaneCtrl& ctrl, EControlButtonState button, EAVIRecordState state)
{
    WithBar(ctrl, [&](CControlPanel& bar) { bar.SetRecordState(button, state); });
}

void SetTalkButtonLatched(CKorvaneCtrl& ctrl, bool latched)
{
    WithBar(ctrl, [&](CControlPanel& bar) { bar.SetTalkLatched(latched); });
}

void ResetTalkButton(CKorvaneCtrl& ctrl)
{
    SetTalkButtonLatched(ctrl, false);
}

void UpdateTalkTooltip(CKorvaneCtrl& ctrl, bool idle)
{
    const Text usual = idle ? Text::Talk : Text::StopTalk;
    WithBar(ctrl,
            [&](CControlPanel& bar) { bar.SetTalkText(ctrl.talk.unsupported ? Text::TalkDisabledOverHttp : usual); });
}

void EnableAudioButtons(CKorvaneCtrl& ctrl, bool talkEnabled, bool speakerActive, bool microphoneActive)
{
    const TalkPhase phase = ctrl.talk.phase;
    UpdateTalkTooltip(ctrl, phase == TalkPhase::Idle || phase == TalkPhase::Stopping);
    WithBar(ctrl, [&](CControlPanel& bar) {
        bar.speaker.SetActive(speakerActive, speakerActive);
        bar.microphone.SetActive(talkEnabled && microphoneActive, talkEnabled);
        bar.EnableTalk(talkEnabled, phase == TalkPhase::Starting);
    });
}

void SetBarRtspState(CKorvaneCtrl& ctrl, ERtspState state, bool pauseUnavailable)
{
    WithBar(ctrl, [&](CControlPanel& bar) { bar.SetRtspState(state, pauseUnavailable); });
}

void ShowRtspSlider(CKorvaneCtrl& ctrl, bool wanted)
{
    WithBar(ctrl, [&](CControlPanel& bar) { bar.ShowRtspSlider(wanted); });
}

void EnableRtspSlider(CKorvaneCtrl& ctrl, bool enable)
{
    WithBar(ctrl, [&](CControlPanel& bar) { EnableWindow(bar.slider.Handle(), enable); });
}

void SetRtspSliderPos(CKorvaneCtrl& ctrl, uint32_t position)
{
    WithBar(ctrl, [&](CControlPanel& bar) { bar.slider.FollowStream(std::min(position, kSliderRange)); });
}

LONG TogglePopupAtCursor(CKorvaneCtrl& ctrl, EControlButtonState pane)
{
    POINT cursor{};
    if (!GetCursorPos(&cursor))
        return kNoCursorPosition;
    WithBar(ctrl, [&](CControlPanel& bar) {
        PopupPane& volume = pane == ebutPlayVolume ? bar.speaker : bar.microphone;
        (pane == ebutDigitalZoom ? bar.zoom : volume).ShowPopupAt({cursor.x, cursor.y});
    });
    return kDone;
}

com::Handled OnBarMessage(CKorvaneCtrl& ctrl, const com::Message& message)
{
    if (message.id != UM_SLIDER_TRACKING)
        return com::kUnhandled;
    WithBar(ctrl, [&](CControlPanel& bar) { bar.slider.AwaitSeek(message.wParam != 0); });
    return 0;
}

KORVANE_PROPERTY(ETalkBtnStyle, TalkButtonStyle, registry.talkButtonStyle)
KORVANE_GETTER(LONG, ControlButtonOpts, bar.buttons)
KORVANE_GETTER(EPanelBtnStyle, PanelButtonStyle, bar.panelButtonStyle)

STDMETHODIMP CKorvaneCtrl::put_ControlButtonOpts(LONG newVal)
{
    return Run([&] {
        bar.buttons = newVal;
        if (display.controlType == eCtrlNormal && !IsMotionEditMode(*this))
            SetBarButtonMask(*this, kAllButtons, newVal);
    });
}

STDMETHODIMP CKorvaneCtrl::put_PanelButtonStyle(EPanelBtnStyle newVal)
{
    return Run([&] {
        bar.panelButtonStyle = newVal;
        if (newVal != eBtnDefault)
            playback.stopOnly = newVal == eBtnStopOnly;
        WithBar(*this, [](CControlPanel& panel) { panel.Layout(); });
    });
}

STDMETHODIMP CKorvaneCtrl::OpenVolumeEditWnd(LONG* plRet)
{
    return Method(plRet, [&] { return TogglePopupAtCursor(*this, ebutPlayVolume); });
}

STDMETHODIMP CKorvaneCtrl::OpenMicVolumeEditWnd(LONG* plRet)
{
    return Method(plRet, [&] { return TogglePopupAtCursor(*this, ebutMicVolume); });
}

} // namespace korvane
