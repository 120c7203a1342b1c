#include "control/server_config.h"

namespace korvane {

bool StartServerConfig(CKorvaneCtrl&)
{
    return true;
}

void StopServerConfig(CKorvaneCtrl&) {}

STDMETHODIMP CKorvaneCtrl::get_ServerConfig(LONG, LONG, BSTR*)
{
    return E_NOTIMPL;
}

STDMETHODIMP CKorvaneCtrl::get_ServerConfigSection(LONG, BSTR*)
{
    return E_NOTIMPL;
}

STDMETHODIMP CKorvaneCtrl::get_ServerConfigEntry(LONG, BSTR*)
{
    return E_NOTIMPL;
}

STDMETHODIMP CKorvaneCtrl::RefreshServerConfig(LONG*)
{
    return E_NOTIMPL;
}

STDMETHODIMP CKorvaneCtrl::SetServerConfig(LONG, LONG, BSTR, LONG*)
{
    return E_NOTIMPL;
}

STDMETHODIMP CKorvaneCtrl::UpdateServerConfig(LONG*)
{
    return E_NOTIMPL;
}

STDMETHODIMP CKorvaneCtrl::SetServerDateTime(BSTR, BSTR, LONG*)
{
    return E_NOTIMPL;
}

} // namespace korvane
