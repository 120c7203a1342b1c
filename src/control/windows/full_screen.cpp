#include "control/windows/full_screen.h"

namespace korvane {

HWND GetFullScreenWindow(const CKorvaneCtrl&)
{
    return nullptr;
}

void DestroyFullScreen(CKorvaneCtrl&) {}

com::Handled OnFullScreenMessage(CKorvaneCtrl&, const com::Message&)
{
    return com::kUnhandled;
}

KORVANE_PROPERTY(VARIANT_BOOL, StretchFullScreen, fullScreen.stretch)

STDMETHODIMP CKorvaneCtrl::SetFullScreen(VARIANT_BOOL, LONG*)
{
    return E_NOTIMPL;
}

} // namespace korvane
