#include "control/proxy.h"

#include "control/server.h"

namespace korvane {

TProxySettings GetProxySettings(const CKorvaneCtrl&)
{
    return {};
}

void ApplyProxyBypass(TProxySettings&, std::wstring_view) {}

KORVANE_PROPERTY(EHttpProxyType, HTTPProxyType, proxy.httpType)
KORVANE_PROPERTY(LONG, HTTPProxyPort, proxy.httpPort)
KORVANE_PROPERTY(VARIANT_BOOL, EnableRTSPProxy, proxy.rtspEnabled)
KORVANE_PROPERTY(LONG, RTSPProxyPort, proxy.rtspPort)
KORVANE_BOUNDED_TEXT(HTTPProxyAddress, proxy.httpHost, kMaxHostLength)
KORVANE_BOUNDED_TEXT(HTTPProxyUserName, proxy.httpUserName, kMaxHostLength)
KORVANE_BOUNDED_TEXT(RTSPProxyAddress, proxy.rtspHost, kMaxHostLength)
KORVANE_GETTER(BSTR, HTTPProxyPassword, std::wstring_view{})

STDMETHODIMP CKorvaneCtrl::put_HTTPProxyPassword(BSTR newVal)
{
    return Run([&] { proxy.httpPassword.SetBounded(newVal, kMaxHostLength); });
}

} // namespace korvane
