#include "control/windows/bar.h"

#include "control/display.h"
#include "control/playback.h"
#include "control/registry_settings.h"
#include "control/windows/motion_editor.h"

namespace korvane {

void CreateBar(CKorvaneCtrl&) {}

void DestroyBar(CKorvaneCtrl&) {}

void SetBarParent(CKorvaneCtrl&, HWND) {}

void ShowBar(CKorvaneCtrl&, bool) {}

void RepaintBar(CKorvaneCtrl&) {}

void ApplyPanelTexts(CKorvaneCtrl&) {}

void UpdatePanelForFamily(CKorvaneCtrl&) {}

void SetBarButtonMask(CKorvaneCtrl&, LONG, LONG) {}

void SetBarVolumes(CKorvaneCtrl&) {}

void SetBarRecordState(CKorvaneCtrl&, EControlButtonState, EAVIRecordState) {}

void SetTalkButtonLatched(CKorvaneCtrl&, bool) {}

void ResetTalkButton(CKorvaneCtrl&) {}

void UpdateTalkTooltip(CKorvaneCtrl&, bool) {}

void EnableAudioButtons(CKorvaneCtrl&, bool, bool, bool) {}

void SetBarRtspState(CKorvaneCtrl&, ERtspState, bool) {}

void ShowRtspSlider(CKorvaneCtrl&, bool) {}

void EnableRtspSlider(CKorvaneCtrl&, bool) {}

void SetRtspSliderPos(CKorvaneCtrl&, uint32_t) {}

com::Handled OnBarMessage(CKorvaneCtrl&, const com::Message&)
{
    return com::kUnhandled;
}

LONG ResizeBar(CKorvaneCtrl&, SIZE client)
{
    return client.cy;
}

KORVANE_PROPERTY(ETalkBtnStyle, TalkButtonStyle, registry.talkButtonStyle)
KORVANE_GETTER(LONG, ControlButtonOpts, bar.buttons)
KORVANE_GETTER(EPanelBtnStyle, PanelButtonStyle, bar.panelButtonStyle)

STDMETHODIMP CKorvaneCtrl::put_ControlButtonOpts(LONG newVal)
{
    return Run([&] {
        bar.buttons = newVal;
        if (display.controlType == eCtrlNormal && !IsMotionEditMode(*this))
            SetBarButtonMask(*this, 0xFF, newVal);
    });
}

STDMETHODIMP CKorvaneCtrl::put_PanelButtonStyle(EPanelBtnStyle newVal)
{
    return Run([&] {
        bar.panelButtonStyle = newVal;
        if (newVal != eBtnDefault)
            playback.stopOnly = newVal == eBtnStopOnly;
    });
}

STDMETHODIMP CKorvaneCtrl::OpenVolumeEditWnd(LONG*)
{
    return E_NOTIMPL;
}

STDMETHODIMP CKorvaneCtrl::OpenMicVolumeEditWnd(LONG*)
{
    return E_NOTIMPL;
}

} // namespace korvane
