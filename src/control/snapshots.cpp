/*
 * Exposes the decode flag of the snapshot state as a COM property, while the methods for the URL,
 * saving, fetching, mailing and cropping answer E_NOTIMPL and leave their out-parameters
 * untouched.
 */
#include "control/snapshots.h"

namespace korvane {

void InitSnapshots(CKorvaneCtrl&) {}

void ShutDownSnapshots(CKorvaneCtrl&) {}

KORVANE_PROPERTY(VARIANT_BOOL, DecodeSnapshot, snapshots.decodeSnapshot)

STDMETHODIMP CKorvaneCtrl::get_SnapshotUrl(BSTR*)
{
    return E_NOTIMPL;
}

STDMETHODIMP CKorvaneCtrl::SaveSnapshot(EPictureFormat, BSTR, LONG*)
{
    return E_NOTIMPL;
}

STDMETHODIMP CKorvaneCtrl::GetSnapshot(EPictureFormat, VARIANT*, VARIANT*, LONG*)
{
    return E_NOTIMPL;
}

STDMETHODIMP CKorvaneCtrl::SaveSendMail(EPictureFormat, BSTR, LONG*)
{
    return E_NOTIMPL;
}

STDMETHODIMP CKorvaneCtrl::CropSnapshotInfo(LONG, LONG, LONG, LONG, LONG*)
{
    return E_NOTIMPL;
}

} // namespace korvane
