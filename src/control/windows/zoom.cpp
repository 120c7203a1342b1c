#include "control/windows/zoom.h"

namespace korvane {

void InitDigitalZoom(CKorvaneCtrl&) {}

void SetZoomVideoSize(CKorvaneCtrl&, SIZE) {}

std::optional<RECT> GetZoomRect(CKorvaneCtrl&)
{
    return std::nullopt;
}

com::Handled OnZoomMessage(CKorvaneCtrl&, const com::Message&)
{
    return com::kUnhandled;
}

KORVANE_PROPERTY(VARIANT_BOOL, DigitalZoomEnabled, zoom.enabled)
KORVANE_PROPERTY(VARIANT_BOOL, DigitalZoomEnableChk, zoom.userMayDisable)
KORVANE_PROPERTY(LONG, DigitalZoomFactor, zoom.factor)
KORVANE_PROPERTY(LONG, DigitalZoomX, zoom.x)
KORVANE_PROPERTY(LONG, DigitalZoomY, zoom.y)
KORVANE_GETTER(LONG, MaxDigitalZoomFactor, zoom.maxFactor)

STDMETHODIMP CKorvaneCtrl::put_MaxDigitalZoomFactor(LONG newVal)
{
    return Run([&] {
        if (newVal > kNoZoom)
            zoom.maxFactor = newVal;
    });
}

STDMETHODIMP CKorvaneCtrl::OpenDigitalZoomEditWnd(LONG*)
{
    return E_NOTIMPL;
}

} // namespace korvane
