#include "control/avi.h"

#include "control/registry_settings.h"

namespace korvane {

void BindAviRecorder(HAvSync) {}

void CreateAviRecorder(CKorvaneCtrl&) {}

void ReleaseAviRecorder(CKorvaneCtrl&) {}

void OnAviVideoSize(CKorvaneCtrl&, SIZE) {}

void WriteAviMedia(CKorvaneCtrl&, EAvSyncMediaKind, const TAvSyncHookRecord&) {}

com::Handled OnAviMessage(CKorvaneCtrl&, const com::Message&)
{
    return com::kUnhandled;
}

LONG ClampAviFrameRate(LONG rate)
{
    return std::clamp<LONG>(rate, 1, 30);
}

LONG ClampAviSide(LONG pixels)
{
    return std::clamp<LONG>(pixels, 64, 2048) / 8 * 8;
}

KORVANE_PROPERTY(BSTR, AVIFilePathName, avi.filePathName)
KORVANE_PROPERTY(VARIANT_BOOL, AVIManualNaming, avi.manualNaming)
KORVANE_PROPERTY(LONG, AVIMaxFileSize, avi.maxFileSize)
KORVANE_PROPERTY(LONG, AVIMaxFileTimeLength, avi.maxFileSeconds)
KORVANE_PROPERTY(LONG, AVIRecordTimeout, avi.timeoutSeconds)
KORVANE_PROPERTY(VARIANT_BOOL, AutoAVISettings, avi.autoSettings)
KORVANE_PROPERTY(VARIANT_BOOL, AVIVideoSizeByStream, avi.sizeByStream)
KORVANE_GETTER(EAVIRecordState, AVIStatus, avi.status)
KORVANE_GETTER(BSTR, AVIPath, registry.aviPath)
KORVANE_GETTER(LONG, AVIVideoFrameRate, avi.frameRate)
KORVANE_GETTER(LONG, AVIVideoWidth, avi.width)
KORVANE_GETTER(LONG, AVIVideoHeight, avi.height)

STDMETHODIMP CKorvaneCtrl::put_AVIPath(BSTR newVal)
{
    return Run(
        [&] { registry.aviPath.SetBounded(com::View(newVal).empty() ? kDefaultRecordingFolder : newVal, MAX_PATH); });
}

STDMETHODIMP CKorvaneCtrl::put_AVIVideoFrameRate(LONG newVal)
{
    return Run([&] { avi.frameRate = ClampAviFrameRate(newVal); });
}

STDMETHODIMP CKorvaneCtrl::put_AVIVideoWidth(LONG newVal)
{
    return Run([&] { avi.width = ClampAviSide(newVal); });
}

STDMETHODIMP CKorvaneCtrl::put_AVIVideoHeight(LONG newVal)
{
    return Run([&] { avi.height = ClampAviSide(newVal); });
}

STDMETHODIMP CKorvaneCtrl::StartAVIConversion(LONG*)
{
    return E_NOTIMPL;
}

STDMETHODIMP CKorvaneCtrl::StopAVIConversion(LONG*)
{
    return E_NOTIMPL;
}

STDMETHODIMP CKorvaneCtrl::ChooseAVIVideoCompressor(BSTR, LONG*)
{
    return E_NOTIMPL;
}

STDMETHODIMP CKorvaneCtrl::ChooseAVIAudioCompressor(BSTR, LONG*)
{
    return E_NOTIMPL;
}

} // namespace korvane
