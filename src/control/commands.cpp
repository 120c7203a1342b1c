#include "control/commands.h"

namespace korvane {

void SendWheelZoom(CKorvaneCtrl&, int) {}

STDMETHODIMP CKorvaneCtrl::SendCameraCommand(BSTR, LONG, LONG*)
{
    return E_NOTIMPL;
}

STDMETHODIMP CKorvaneCtrl::SendCameraCommandMap(LONG, LONG, LONG*)
{
    return E_NOTIMPL;
}

STDMETHODIMP CKorvaneCtrl::SendCameraControlSpeed(ESpeedType, LONG, LONG*)
{
    return E_NOTIMPL;
}

STDMETHODIMP CKorvaneCtrl::RecallPtzPosition(BSTR, LONG*)
{
    return E_NOTIMPL;
}

STDMETHODIMP CKorvaneCtrl::SavePresetPosition(BSTR, LONG*)
{
    return E_NOTIMPL;
}

STDMETHODIMP CKorvaneCtrl::DelPresetPosition(BSTR, LONG*)
{
    return E_NOTIMPL;
}

STDMETHODIMP CKorvaneCtrl::GetPtzPresetPosition(VARIANT*, LONG*)
{
    return E_NOTIMPL;
}

STDMETHODIMP CKorvaneCtrl::GetDigitalIn(LONG, VARIANT*, LONG*)
{
    return E_NOTIMPL;
}

STDMETHODIMP CKorvaneCtrl::SendDigitalOut(LONG, LONG, LONG*)
{
    return E_NOTIMPL;
}

STDMETHODIMP CKorvaneCtrl::SendUartCommand(BSTR, VARIANT_BOOL, LONG, LONG*)
{
    return E_NOTIMPL;
}

STDMETHODIMP CKorvaneCtrl::SendUartCommandBinary(VARIANT, VARIANT_BOOL, LONG, LONG*)
{
    return E_NOTIMPL;
}

STDMETHODIMP CKorvaneCtrl::GetUartData(VARIANT*, LONG, LONG, LONG, LONG*)
{
    return E_NOTIMPL;
}

STDMETHODIMP CKorvaneCtrl::GetUartDataBinary(VARIANT*, LONG, LONG, LONG, LONG*)
{
    return E_NOTIMPL;
}

STDMETHODIMP CKorvaneCtrl::HttpCommand(BSTR, VARIANT_BOOL, VARIANT_BOOL, VARIANT*, LONG*)
{
    return E_NOTIMPL;
}

} // namespace korvane
