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
// server only.
RequestTarget GetRequestCredentials(const CKorvaneCtrl& ctrl, std::wstring_view request);

// A user name or password as it goes to the server: ANSI, with %XX decoded.
std::string DecodedCredential(const SharedText& credential);

void SetUrl(CKorvaneCtrl& ctrl, std::wstring_view url);
void ReadPageAddress(CKorvaneCtrl& ctrl, IOleClientSite* site);
LONG ClampCamera(LONG camera);

} // namespace korvane
