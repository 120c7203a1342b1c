// Which server the control talks to, and as whom.
#pragma once

#include "control/korvane_ctrl.h"
#include "control/url/parse_url.h"

namespace korvane {

inline constexpr size_t kMaxHostLength = 64;

struct ServerState {
    SharedText url{L""};
    SharedText url2{L""};
    SharedText host{L""};
    SharedText userName{L""};
    SharedText password{L""};
    SharedText remoteId{L""};
    std::atomic<uint16_t> httpPort{80};
    std::atomic<uint16_t> controlPort{0};
    std::atomic<bool> enableSsl{false};
    std::atomic<bool> ignoreSslCertificate{true};
    std::atomic<LONG> camera{1};

    // The login came from a trusted caller or from the user, not from the page: it stays with the server it was given
    // for, and a page that moves the control elsewhere makes it forget the login.
    std::atomic<bool> loginGuarded{false};
    // A page named the second URL: turning to it moves the control as the page's own change of the URL would.
    std::atomic<bool> url2FromPage{false};

    std::atomic<bool> parseIpFromUrl{false};
    std::atomic<bool> siteReady{false}; // the container told its address: the control is in a web page
};

// Where one HTTP request goes, with its credentials decoded.
struct RequestTarget {
    std::string host; // empty when neither the request nor the control names one
    uint16_t port = 0;
    bool ssl = false;
    std::string user;
    std::string password;
    std::string path; // with the query
};

// Completes a path or a full URL with the control's server. An untrusted caller gets the control's credentials for that
// server only: its host and port, by its own scheme.
RequestTarget GetRequestCredentials(const CKorvaneCtrl& ctrl, std::wstring_view request);

// A user name or password as it goes to the server: ANSI, with %XX decoded.
std::string DecodedCredential(const SharedText& credential);

// The control itself turns to the second URL, which the host gave it earlier: that takes the login along.
enum class UrlSetter { Caller, Control };
void SetUrl(CKorvaneCtrl& ctrl, std::wstring_view url, UrlSetter setter = UrlSetter::Caller);
// After WinINet logged in with what the user gave it.
void AdoptServerLogin(CKorvaneCtrl& ctrl, std::wstring_view user, std::wstring_view password);
void ReadPageAddress(CKorvaneCtrl& ctrl, IOleClientSite* site);
LONG ClampCamera(LONG camera);

} // namespace korvane
