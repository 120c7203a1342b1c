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

// A page may send the login that it gave itself wherever it likes.
void NoteLoginSource(CKorvaneCtrl& ctrl)
{
    ctrl.server.loginGuarded = !ctrl.IsUntrusted();
}

void ForgetLogin(ServerState& server)
{
    server.userName = L"";
    server.password = L"";
    server.remoteId = L"";
    server.loginGuarded = false;
}

// Where the control's own requests and streams go, and how: a login given for HTTPS would be read by anyone on the way
// if it went out over plain HTTP to the same host and port.
struct ServerTarget {
    std::string host;
    uint16_t httpPort = 0;
    uint16_t controlPort = 0;
    bool secure = false;
    bool operator==(const ServerTarget&) const = default;
};

ServerTarget TargetOf(const ServerState& server)
{
    std::string host = server.host.Ansi();
    std::ranges::transform(host, host.begin(), ToLower);
    return {std::move(host), server.httpPort, server.controlPort, server.enableSsl};
}

// Applies a change of the server. A page that moves the control to another host, port or scheme must not take along a
// login that it was not given.
template <typename Change>
void MoveServer(CKorvaneCtrl& ctrl, Change&& change)
{
    const ServerTarget before = TargetOf(ctrl.server);
    change();
    if (ctrl.IsUntrusted() && ctrl.server.loginGuarded && TargetOf(ctrl.server) != before)
        ForgetLogin(ctrl.server);
}

// "scheme://user:password@host/..." as an untrusted caller may read it: without the login.
std::wstring WithoutLogin(std::wstring url)
{
    const size_t scheme = url.find(L"://");
    if (scheme == url.npos)
        return url;
    const size_t authority = scheme + 3;
    const std::wstring_view host =
        std::wstring_view{url}.substr(authority, url.find_first_of(L"/?#", authority) - authority);
    if (const size_t at = host.rfind(L'@'); at != host.npos)
        url.erase(authority, at + 1);
    return url;
}

void TakeAddress(CKorvaneCtrl& ctrl, const ParsedUrl& url)
{
    ServerState& server = ctrl.server;
    if (url.login) {
        server.userName = url.login->user;
        server.password = url.login->password;
        NoteLoginSource(ctrl);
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
    ComPtr<IMoniker> page;
    ComPtr<IBindCtx> context;
    LPOLESTR name = nullptr;
    if (FAILED(site.GetMoniker(OLEGETMONIKER_TEMPFORUSER, OLEWHICHMK_CONTAINER, page.put())) || !page ||
        FAILED(CreateBindCtx(0, context.put())) || FAILED(page->GetDisplayName(context.get(), nullptr, &name)))
        return std::nullopt;
    const Owner<LPOLESTR, CoTaskMemFree> owner{name};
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
bool IsPort(LONG value)
{
    return value >= 0 && value <= std::numeric_limits<uint16_t>::max();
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

    const bool isOwnServer = EqualsNoCase(target.host, ownHost) && target.ssl == server.enableSsl;
    if (url.port != 0)
        target.port = url.port;
    else if (isOwnServer)
        target.port = server.httpPort;
    else
        target.port = ParsedUrl{target.ssl ? UrlScheme::Https : UrlScheme::Http}.PortOrDefault();

    if (url.login) {
        target.user = UrlDecode(com::ToAnsi(url.login->user));
        target.password = UrlDecode(com::ToAnsi(url.login->password));
    } else if (!ctrl.IsUntrusted() || (isOwnServer && target.port == server.httpPort)) {
        target.user = DecodedCredential(server.userName);
        target.password = DecodedCredential(server.password);
    }
    return target;
}

void SetUrl(CKorvaneCtrl& ctrl, std::wstring_view url, UrlSetter setter)
{
    const ParsedUrl parsed = ParseUrl(url);
    if (parsed.scheme == UrlScheme::Rtsp)
        SetServerModelType(ctrl, esrv7KServer, GivenValues::Keep);
    const auto takeAddress = [&] {
        if (parsed.scheme != UrlScheme::None)
            TakeAddress(ctrl, parsed);
    };
    if (setter == UrlSetter::Caller)
        MoveServer(ctrl, takeAddress);
    else
        takeAddress();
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
        MoveServer(ctrl, [&] { TakeAddress(ctrl, page); });
}

void AdoptServerLogin(CKorvaneCtrl& ctrl, std::wstring_view user, std::wstring_view password)
{
    ctrl.server.userName = user;
    ctrl.server.password = password;
    ctrl.server.loginGuarded = true;
}

KORVANE_GETTER(BSTR, Url2, IsUntrusted() ? WithoutLogin(server.url2.Get()) : server.url2.Get())
KORVANE_GETTER(BSTR, RemoteIPAddr, server.host)
KORVANE_GETTER(LONG, HttpPort, server.httpPort)
KORVANE_GETTER(LONG, ControlPort, server.controlPort)
KORVANE_GETTER(BSTR, UserName, server.userName)
KORVANE_GETTER(VARIANT_BOOL, EnableSSL, server.enableSsl)
KORVANE_PROPERTY(VARIANT_BOOL, IgnoreSSLCertificate, server.ignoreSslCertificate)
KORVANE_GETTER(BSTR, Url, IsUntrusted() ? WithoutLogin(server.url.Get()) : server.url.Get())
KORVANE_GETTER(BSTR, Password, std::wstring_view{})
// The text holds the login, barely disguised.
KORVANE_GETTER(BSTR, RemoteIDStr, IsUntrusted() ? std::wstring{} : server.remoteId.Get())

STDMETHODIMP CKorvaneCtrl::put_RemoteIPAddr(BSTR newVal)
{
    return Run([&] { MoveServer(*this, [&] { server.host.SetBounded(newVal, kMaxHostLength); }); });
}

STDMETHODIMP CKorvaneCtrl::put_HttpPort(LONG newVal)
{
    if (!IsPort(newVal))
        return E_INVALIDARG;
    return Run([&] { MoveServer(*this, [&] { server.httpPort = static_cast<uint16_t>(newVal); }); });
}

STDMETHODIMP CKorvaneCtrl::put_EnableSSL(VARIANT_BOOL newVal)
{
    return Run([&] { MoveServer(*this, [&] { server.enableSsl = newVal != VARIANT_FALSE; }); });
}

STDMETHODIMP CKorvaneCtrl::put_ControlPort(LONG newVal)
{
    if (!IsPort(newVal))
        return E_INVALIDARG;
    return Run([&] { MoveServer(*this, [&] { server.controlPort = static_cast<uint16_t>(newVal); }); });
}

// The control turns to the second URL by itself when the first cannot be reached, so a page that names another server
// there is moving it too.
STDMETHODIMP CKorvaneCtrl::put_Url2(BSTR newVal)
{
    return Run([&] {
        const std::wstring before = server.url2.Get();
        server.url2.SetBounded(newVal, kMaxUrlLength);
        server.url2FromPage = IsUntrusted();
        if (IsUntrusted() && server.loginGuarded && server.url2.Get() != before)
            ForgetLogin(server);
    });
}

STDMETHODIMP CKorvaneCtrl::put_UserName(BSTR newVal)
{
    return Run([&] {
        server.userName = newVal;
        if (!IsUntrusted())
            server.loginGuarded = true;
    });
}
KORVANE_GETTER(LONG, CurrentControlCam, server.camera)
KORVANE_GETTER(VARIANT_BOOL, ParseIPFromUrl, server.parseIpFromUrl)

STDMETHODIMP CKorvaneCtrl::put_Url(BSTR newVal)
{
    return newVal ? Run([&] { SetUrl(*this, newVal, UrlSetter::Caller); }) : S_OK;
}

STDMETHODIMP CKorvaneCtrl::put_Password(BSTR newVal)
{
    return Run([&] {
        server.password = newVal;
        NoteLoginSource(*this);
    });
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
        NoteLoginSource(*this);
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
