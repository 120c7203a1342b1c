#include "control/server.h"

#include "control/family.h"
#include "foundation/base/text.h"
#include "foundation/net/url.h"

#include <algorithm>
#include <limits>

namespace korvane {
namespace {

constexpr LONG kLastCamera = 5;
constexpr size_t kMaxRemoteIdPart = 259;

void TakeAddress(ServerState& server, const ParsedUrl& url)
{
    if (url.login) {
        server.userName = url.login->user;
        server.password = url.login->password;
    }
    if (!url.host.empty())
        server.host.SetBounded(url.host.c_str(), kMaxHostLength);
    if (url.scheme == UrlScheme::Rtsp) {
        server.controlPort = url.PortOrDefault();
    } else {
        server.httpPort = url.PortOrDefault();
        server.enableSsl = url.scheme == UrlScheme::Https;
    }
}

std::optional<std::wstring> PageAddress(IOleClientSite& site)
{
    com::Ptr<IMoniker> page;
    com::Ptr<IBindCtx> context;
    LPOLESTR name = nullptr;
    if (FAILED(site.GetMoniker(OLEGETMONIKER_TEMPFORUSER, OLEWHICHMK_CONTAINER, page.Put())) || !page ||
        FAILED(CreateBindCtx(0, context.Put())) || FAILED(page->GetDisplayName(context.Get(), nullptr, &name)))
        return std::nullopt;
    const std::unique_ptr<wchar_t, decltype(&CoTaskMemFree)> owner{name, CoTaskMemFree};
    return std::wstring{com::View(name)};
}

wchar_t Rotate13(wchar_t c)
{
    for (const wchar_t first : {L'a', L'A'}) {
        if (c >= first && c < first + 26)
            return first + (c - first + 13) % 26;
    }
    return c;
}

// A port cut to 16 bits would be another port.
HRESULT PutPort(std::atomic<uint16_t>& port, LONG value)
{
    if (value < 0 || value > std::numeric_limits<uint16_t>::max())
        return E_INVALIDARG;
    port = static_cast<uint16_t>(value);
    return S_OK;
}

} // namespace

LONG ClampCamera(LONG camera)
{
    return std::clamp<LONG>(camera, 1, kLastCamera);
}

std::string DecodedCredential(const SharedText& credential)
{
    return UrlDecode(credential.Ansi());
}

RequestTarget GetRequestCredentials(const CKorvaneCtrl& ctrl, std::wstring_view request)
{
    const ServerState& server = ctrl.server;
    const ParsedUrl url = ParseUrl(request);
    const std::string ownHost = server.host.Ansi();

    RequestTarget target;
    target.host = url.host.empty() ? ownHost : com::ToAnsi(url.host);
    target.path = url.path.empty() ? "/" : com::ToAnsi(url.path);
    target.ssl = url.scheme == UrlScheme::None ? server.enableSsl.load() : url.scheme == UrlScheme::Https;

    const bool isOwnServer = EqualsNoCase(target.host, ownHost);
    if (url.port != 0)
        target.port = url.port;
    else if (isOwnServer && target.ssl == server.enableSsl)
        target.port = server.httpPort;
    else
        target.port = ParsedUrl{target.ssl ? UrlScheme::Https : UrlScheme::Http}.PortOrDefault();

    if (url.login) {
        target.user = UrlDecode(com::ToAnsi(url.login->user));
        target.password = UrlDecode(com::ToAnsi(url.login->password));
    } else if (isOwnServer || !ctrl.IsUntrusted()) {
        target.user = DecodedCredential(server.userName);
        target.password = DecodedCredential(server.password);
    }
    return target;
}

void SetUrl(CKorvaneCtrl& ctrl, std::wstring_view url)
{
    const ParsedUrl parsed = ParseUrl(url);
    if (parsed.scheme == UrlScheme::Rtsp)
        SetServerModelType(ctrl, esrv7KServer, GivenValues::Keep);
    if (parsed.scheme != UrlScheme::None)
        TakeAddress(ctrl.server, parsed);
    ctrl.server.url = url;

    constexpr std::wstring_view kCameraKey = L"cam=";
    if (const size_t key = url.find(kCameraKey, url.find(L'?')); key != url.npos && IsEffectiveFamily(ctrl, Family::K2))
        ctrl.server.camera = ClampCamera(LeadingNumber(com::ToAnsi(url.substr(key + kCameraKey.size()))));
}

void ReadPageAddress(CKorvaneCtrl& ctrl, IOleClientSite* site)
{
    const auto address = site ? PageAddress(*site) : std::nullopt;
    if (!address)
        return;
    ctrl.server.siteReady = true;
    const ParsedUrl page = ParseUrl(*address);
    if (ctrl.server.parseIpFromUrl && (page.scheme == UrlScheme::Http || page.scheme == UrlScheme::Https))
        TakeAddress(ctrl.server, page);
}

KORVANE_BOUNDED_TEXT(Url2, server.url2, kMaxUrlLength)
KORVANE_BOUNDED_TEXT(RemoteIPAddr, server.host, kMaxHostLength)
KORVANE_GETTER(LONG, HttpPort, server.httpPort)
KORVANE_GETTER(LONG, ControlPort, server.controlPort)
KORVANE_PROPERTY(BSTR, UserName, server.userName)
KORVANE_PROPERTY(VARIANT_BOOL, EnableSSL, server.enableSsl)
KORVANE_PROPERTY(VARIANT_BOOL, IgnoreSSLCertificate, server.ignoreSslCertificate)
KORVANE_GETTER(BSTR, Url, server.url)
KORVANE_GETTER(BSTR, Password, std::wstring_view{})
KORVANE_GETTER(BSTR, RemoteIDStr, server.remoteId)
KORVANE_GETTER(LONG, CurrentControlCam, server.camera)
KORVANE_GETTER(VARIANT_BOOL, ParseIPFromUrl, server.parseIpFromUrl)

STDMETHODIMP CKorvaneCtrl::put_Url(BSTR newVal)
{
    return newVal ? Run([&] { SetUrl(*this, newVal); }) : S_OK;
}

STDMETHODIMP CKorvaneCtrl::put_HttpPort(LONG newVal)
{
    return PutPort(server.httpPort, newVal);
}

STDMETHODIMP CKorvaneCtrl::put_ControlPort(LONG newVal)
{
    return PutPort(server.controlPort, newVal);
}

STDMETHODIMP CKorvaneCtrl::put_Password(BSTR newVal)
{
    return Run([&] { server.password = newVal; });
}

STDMETHODIMP CKorvaneCtrl::put_RemoteIDStr(BSTR newVal)
{
    return Run([&] {
        server.remoteId = newVal;
        std::wstring login{com::View(newVal)};
        if (login.empty())
            return;
        std::ranges::transform(login, login.begin(), Rotate13);
        const size_t colon = login.find(L':');
        server.userName = login.substr(0, std::min(colon, kMaxRemoteIdPart));
        server.password = colon == login.npos ? L"" : login.substr(colon + 1, kMaxRemoteIdPart);
    });
}

STDMETHODIMP CKorvaneCtrl::put_CurrentControlCam(LONG newVal)
{
    server.camera = ClampCamera(newVal);
    return S_OK;
}

STDMETHODIMP CKorvaneCtrl::put_ParseIPFromUrl(VARIANT_BOOL newVal)
{
    return Run([&] {
        server.parseIpFromUrl = newVal;
        if (newVal && server.host.Empty())
            ReadPageAddress(*this, ClientSite());
    });
}

} // namespace korvane
