#include "control/proxy.h"

#include "com/registry.h"
#include "control/proxy_rules/proxy_rules.h"
#include "control/server.h"
#include "foundation/base/text.h"
#include "foundation/socket/address.h"

#include <iphlpapi.h>

namespace korvane {
namespace {

TProxySettings SystemProxySettings()
{
    const auto key =
        com::RegKey::Open(HKEY_CURRENT_USER, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Internet Settings");
    if (key.ReadText(L"AutoConfigURL"))
        return {.kind = ProxyKind::System, .port = kDefaultProxyPort};
    if (key.ReadNumber(L"ProxyEnable").value_or(0) == 0)
        return {};
    const std::wstring server = key.ReadText(L"ProxyServer").value_or(L"");
    const ProxyAddress address = ParseProxyServer(com::ToAnsi(server));
    if (address.host.empty())
        return {};
    return {ProxyKind::System, address.host, address.port, key.ReadText(L"ProxyOverride").value_or(L""), server};
}

// What lies behind a dial-up or tunnel adapter is not local.
bool LocalNet_MatchKeywords(std::string_view text)
{
    return FindNoCase(text, "ppp") != text.npos || FindNoCase(text, "pptp") != text.npos;
}

// Empty when the system does not tell.
std::vector<LocalNetwork> LocalNet_GetAdapterAddresses()
{
    ULONG size = 0;
    if (GetAdaptersInfo(nullptr, &size) != ERROR_BUFFER_OVERFLOW)
        return {};
    std::vector<IP_ADAPTER_INFO> storage(size / sizeof(IP_ADAPTER_INFO) + 1);
    if (GetAdaptersInfo(storage.data(), &size) != ERROR_SUCCESS)
        return {};

    std::vector<LocalNetwork> networks;
    for (const IP_ADAPTER_INFO* adapter = storage.data(); adapter; adapter = adapter->Next) {
        if (LocalNet_MatchKeywords(adapter->AdapterName) || LocalNet_MatchKeywords(adapter->Description))
            continue;
        for (const IP_ADDR_STRING* entry = &adapter->IpAddressList; entry; entry = entry->Next) {
            const auto address = ParseDottedIpv4(entry->IpAddress.String);
            const auto mask = ParseDottedIpv4(entry->IpMask.String);
            if (address && mask)
                networks.push_back({*address, *mask});
        }
    }
    return networks;
}

} // namespace

TProxySettings GetProxySettings(const CKorvaneCtrl& ctrl)
{
    const EHttpProxyType type = ctrl.proxy.httpType;
    if (type != eHttpProxyNone && type != eHttpProxySet)
        return SystemProxySettings();
    const std::string host = ctrl.proxy.httpHost.Ansi();
    if (type == eHttpProxyNone || host.empty())
        return {};
    return {.kind = ProxyKind::Own, .host = host, .port = static_cast<uint32_t>(ctrl.proxy.httpPort)};
}

void ApplyProxyBypass(TProxySettings& proxy, std::wstring_view host)
{
    if (!proxy.bypass.empty() &&
        BypassesProxy(com::ToAnsi(proxy.bypass), com::ToAnsi(host), LocalNet_GetAdapterAddresses()))
        proxy.kind = ProxyKind::None;
}

// The camera's login travels through the proxy, so only a trusted caller chooses it: a page would pick its own.
#define KORVANE_PROXY_ROUTE(Type, Name, store)                                                                         \
    STDMETHODIMP CKorvaneCtrl::put_##Name(Type newVal)                                                                 \
    {                                                                                                                  \
        if (IsUntrusted())                                                                                             \
            return E_ACCESSDENIED;                                                                                     \
        return Run([&] { store; });                                                                                    \
    }

KORVANE_GETTER(EHttpProxyType, HTTPProxyType, proxy.httpType)
KORVANE_GETTER(LONG, HTTPProxyPort, proxy.httpPort)
KORVANE_GETTER(BSTR, HTTPProxyAddress, proxy.httpHost)
KORVANE_GETTER(VARIANT_BOOL, EnableRTSPProxy, proxy.rtspEnabled)
KORVANE_GETTER(LONG, RTSPProxyPort, proxy.rtspPort)
KORVANE_GETTER(BSTR, RTSPProxyAddress, proxy.rtspHost)
KORVANE_PROXY_ROUTE(EHttpProxyType, HTTPProxyType, proxy.httpType = newVal)
KORVANE_PROXY_ROUTE(LONG, HTTPProxyPort, proxy.httpPort = newVal)
KORVANE_PROXY_ROUTE(BSTR, HTTPProxyAddress, proxy.httpHost.SetBounded(newVal, kMaxHostLength))
KORVANE_PROXY_ROUTE(VARIANT_BOOL, EnableRTSPProxy, proxy.rtspEnabled = newVal)
KORVANE_PROXY_ROUTE(LONG, RTSPProxyPort, proxy.rtspPort = newVal)
KORVANE_PROXY_ROUTE(BSTR, RTSPProxyAddress, proxy.rtspHost.SetBounded(newVal, kMaxHostLength))
KORVANE_BOUNDED_TEXT(HTTPProxyUserName, proxy.httpUserName, kMaxHostLength)
KORVANE_GETTER(BSTR, HTTPProxyPassword, std::wstring_view{})

STDMETHODIMP CKorvaneCtrl::put_HTTPProxyPassword(BSTR newVal)
{
    return Run([&] { proxy.httpPassword.SetBounded(newVal, kMaxHostLength); });
}

} // namespace korvane
