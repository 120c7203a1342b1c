// What the tests of this folder share.
#pragma once

#include "support/host/control_host.h"
#include "support/peers/servers.h"

#include <gmock/gmock.h>

namespace korvane::test {

inline std::string LocalUrl(uint16_t port, const std::string& path = {}, const std::string& scheme = "http")
{
    return scheme + "://127.0.0.1:" + std::to_string(port) + path;
}

inline void UseServer(ControlHost& host, uint16_t port, EServerModelType family = esrv2KServer)
{
    host.Put("ServerModelType", family);
    host.Put("RemoteIPAddr", "127.0.0.1");
    host.Put("HttpPort", port);
}

inline void LogIn(ControlHost& host, const std::string& password = kPeerPassword)
{
    host.Put("UserName", kPeerUser);
    host.Put("Password", password);
}

// 160 x 120: the left half has this colour and the right half is blue.
inline std::string Halves(const std::string& left = "red")
{
    return Generated("halves-" + left + ".jpg",
                     "convert -size 80x120 xc:" + left + " xc:blue +append -sampling-factor 2x2 -quality 95 jpg:$OUT");
}

inline bool AwaitColor(ControlHost& host, COLORREF left = RGB(255, 0, 0))
{
    return PumpUntil([&] { return SameColor(host.GrabVideo().At(60, 120), left); });
}

} // namespace korvane::test
