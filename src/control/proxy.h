// Which proxy the control's connections use.
#pragma once

#include "control/korvane_ctrl.h"

namespace korvane {

struct ProxyState {
    std::atomic<EHttpProxyType> httpType{eHttpProxyIE};
    SharedText httpHost;
    std::atomic<LONG> httpPort{0};
    SharedText httpUserName;
    SharedText httpPassword;

    std::atomic<bool> rtspEnabled{false};
    SharedText rtspHost;
    std::atomic<LONG> rtspPort{0};
};

enum class ProxyKind { None, System, Own };

struct TProxySettings {
    ProxyKind kind = ProxyKind::None;
    std::string host; // empty when the system's proxy is configured automatically
    uint32_t port = 0;
    std::wstring bypass; // the system's list of exceptions
    std::wstring server; // the system's whole "ProxyServer" value
};

// Any thread.
TProxySettings GetProxySettings(const CKorvaneCtrl& ctrl);
// Sets the kind to None when the host is to be reached directly.
void ApplyProxyBypass(TProxySettings& proxy, std::wstring_view host);

} // namespace korvane
