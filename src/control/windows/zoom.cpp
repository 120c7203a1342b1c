#include "control/windows/zoom.h"

#include "control/display.h"
#include "control/features/engine.h"
#include "control/windows/bar.h"
#include "control/windows/control_panel.h"

namespace korvane {
namespace {

constexpr int kUnchanged = -1;

CDigitalZoomPane* PaneOf(CKorvaneCtrl& ctrl)
{
    return ctrl.bar.panel ? &ctrl.bar.panel->zoom : nullptr;
}

void SendRects(CKorvaneCtrl& ctrl, const TAvSyncDisplayRects& rects, uint32_t mask)
{
    SetChannelOption(ctrl, channel_option::DisplayRects{rects, mask});
}

AvSyncViewArea InsideFrame(HWND window)
{
    return {.isWindow = true, .window = window, .insets = {kFrameWidth, kFrameWidth, kFrameWidth, kFrameWidth}};
}

void SetEnabled(CKorvaneCtrl& ctrl, bool wanted)
{
    ZoomState& zoom = ctrl.zoom;
    zoom.enabled = wanted || !zoom.userMayDisable;
    if (CDigitalZoomPane* pane = PaneOf(ctrl))
        pane->EnableZoomControls(zoom.enabled, zoom.userMayDisable);
    SendRects(ctrl, {.zoom = zoom.enabled}, kAvSyncRectsZoom);
    RepaintVideo(ctrl);
}

} // namespace

void InitDigitalZoom(CKorvaneCtrl& ctrl)
{
    CDigitalZoomPane* pane = PaneOf(ctrl);
    if (!pane)
        return;
    // Without a stored origin the zoom starts in the middle.
    const Point origin{ctrl.zoom.x, ctrl.zoom.y};
    pane->SetZoomFactor(ctrl.zoom.factor);
    if (origin != Point{})
        pane->SetZoomOrigin(origin);
    const CDigitalZoomRect& navigator = pane->Navigator();
    SendRects(ctrl, {InsideFrame(navigator.Handle()), InsideFrame(navigator.MarkerWindow())}, kAvSyncRectsAll);
    SetEnabled(ctrl, ctrl.zoom.enabled);
}

void SetZoomVideoSize(CKorvaneCtrl& ctrl, SIZE picture)
{
    if (CDigitalZoomPane* pane = PaneOf(ctrl))
        pane->SetVideoSize({picture.cx, picture.cy});
}

std::optional<RECT> GetZoomRect(CKorvaneCtrl& ctrl)
{
    const CDigitalZoomPane* pane = PaneOf(ctrl);
    if (!pane || !ctrl.zoom.enabled)
        return std::nullopt;
    return ToWindowsRect(pane->GetZoomRect());
}

com::Handled OnZoomMessage(CKorvaneCtrl& ctrl, const com::Message& message)
{
    switch (message.id) {
    case UM_DZOOM_ENABLE: SetEnabled(ctrl, message.lParam == 0); return 0;
    case UM_DZOOM_NAVIGATOR: SendRects(ctrl, {.mirror = message.wParam != 0}, kAvSyncRectsMirror); return 0;
    case UM_DZOOM_REDRAW: SetChannelOption(ctrl, channel_option::Repaint{}); return 0;
    case UM_DZOOM_FACTOR: ctrl.zoom.factor = message.lParam; break;
    case UM_DZOOM_ORIGIN:
        ctrl.zoom.x = message.wParam;
        ctrl.zoom.y = message.lParam;
        break;
    default: return com::kUnhandled;
    }
    RepaintVideo(ctrl);
    return 0;
}

KORVANE_GETTER(VARIANT_BOOL, DigitalZoomEnabled, zoom.enabled)
KORVANE_GETTER(VARIANT_BOOL, DigitalZoomEnableChk, zoom.userMayDisable)
KORVANE_GETTER(LONG, DigitalZoomFactor, zoom.factor)
KORVANE_GETTER(LONG, DigitalZoomX, zoom.x)
KORVANE_GETTER(LONG, DigitalZoomY, zoom.y)
KORVANE_GETTER(LONG, MaxDigitalZoomFactor, zoom.maxFactor)

STDMETHODIMP CKorvaneCtrl::put_DigitalZoomEnabled(VARIANT_BOOL newVal)
{
    return Run([&] { SetEnabled(*this, newVal); });
}

STDMETHODIMP CKorvaneCtrl::put_DigitalZoomEnableChk(VARIANT_BOOL newVal)
{
    zoom.userMayDisable = newVal;
    return Run([&] { SetEnabled(*this, zoom.enabled); });
}

// Before there is a pane, the factor and the origin are only stored: the maximum may still be to come.
STDMETHODIMP CKorvaneCtrl::put_DigitalZoomFactor(LONG newVal)
{
    zoom.factor = newVal;
    return Run([&] {
        if (CDigitalZoomPane* pane = PaneOf(*this))
            pane->SetZoomFactor(newVal);
    });
}

STDMETHODIMP CKorvaneCtrl::put_DigitalZoomX(LONG newVal)
{
    zoom.x = newVal;
    return Run([&] {
        if (CDigitalZoomPane* pane = PaneOf(*this))
            pane->SetZoomOrigin({newVal, kUnchanged});
    });
}

STDMETHODIMP CKorvaneCtrl::put_DigitalZoomY(LONG newVal)
{
    zoom.y = newVal;
    return Run([&] {
        if (CDigitalZoomPane* pane = PaneOf(*this))
            pane->SetZoomOrigin({kUnchanged, newVal});
    });
}

STDMETHODIMP CKorvaneCtrl::put_MaxDigitalZoomFactor(LONG newVal)
{
    return Run([&] {
        if (newVal <= kNoZoom)
            return;
        zoom.maxFactor = newVal;
        if (CDigitalZoomPane* pane = PaneOf(*this))
            pane->SetMaxZoom(newVal);
    });
}

STDMETHODIMP CKorvaneCtrl::OpenDigitalZoomEditWnd(LONG* plRet)
{
    return Method(plRet, [&] { return TogglePopupAtCursor(*this, ebutDigitalZoom); });
}

} // namespace korvane
