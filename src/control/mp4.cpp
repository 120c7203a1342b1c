#include "control/mp4.h"

#include "control/registry_settings.h"
#include "control/windows/bar.h"

namespace korvane {

void WriteMp4Frame(CKorvaneCtrl&, const TDataPacketInfoEx&) {}

void FinishMp4Recording(CKorvaneCtrl&) {}

com::Handled OnMp4Message(CKorvaneCtrl&, const com::Message&)
{
    return com::kUnhandled;
}

KORVANE_GETTER(EAVIRecordState, MP4Status, mp4.status)
KORVANE_GETTER(VARIANT_BOOL, MP4Conversion, mp4.buttonShown)
KORVANE_GETTER(BSTR, MP4Path, registry.mp4Path)
KORVANE_GETTER(BSTR, MP4Prefix, registry.mp4Prefix)

STDMETHODIMP CKorvaneCtrl::put_MP4Conversion(VARIANT_BOOL newVal)
{
    return Run([&] {
        mp4.buttonShown = newVal;
        SetBarButtonMask(*this, ebutMP4Convert, newVal ? ebutMP4Convert : 0);
    });
}

STDMETHODIMP CKorvaneCtrl::put_MP4Path(BSTR newVal)
{
    return Run([&] { registry.mp4Path.SetBounded(newVal && !*newVal ? kDefaultRecordingFolder : newVal, MAX_PATH); });
}

STDMETHODIMP CKorvaneCtrl::put_MP4Prefix(BSTR newVal)
{
    return Run([&] { registry.mp4Prefix.SetBounded(newVal && !*newVal ? kDefaultRecordingPrefix : newVal, MAX_PATH); });
}

STDMETHODIMP CKorvaneCtrl::StartMP4Conversion(LONG*)
{
    return E_NOTIMPL;
}

STDMETHODIMP CKorvaneCtrl::StopMP4Conversion(LONG*)
{
    return E_NOTIMPL;
}

} // namespace korvane
