// Private to NetClient: WinINet, loaded by the first request or manager rather than with our DLL, since a control that
// only shows a stream makes no request through it. OpenInternet is the one way in: it fails when WinINet cannot be
// loaded, and every other call works on a handle that it or a call after it opened.
#pragma once

#include "foundation/os/system_library_win32.h"

#include <wininet.h>

namespace korvane {

// clang-format off
#define KORVANE_WININET_FUNCTIONS(function) \
    function(FtpCommandA)                   \
    function(FtpDeleteFileA)                \
    function(FtpOpenFileA)                  \
    function(FtpRenameFileA)                \
    function(HttpAddRequestHeadersA)        \
    function(HttpOpenRequestA)              \
    function(HttpQueryInfoA)                \
    function(HttpSendRequestA)              \
    function(HttpSendRequestExA)            \
    function(InternetCloseHandle)           \
    function(InternetConnectA)              \
    function(InternetErrorDlg)              \
    function(InternetGetLastResponseInfoA)  \
    function(InternetOpenA)                 \
    function(InternetQueryDataAvailable)    \
    function(InternetQueryOptionA)          \
    function(InternetReadFile)              \
    function(InternetSetOptionA)            \
    function(InternetSetStatusCallbackA)    \
    function(InternetWriteFile)
// clang-format on
struct WinInetFunctions {
    KORVANE_SYSTEM_FUNCTIONS(KORVANE_WININET_FUNCTIONS)

    // By default WinINet opens only a few connections to one server, and every stream that it carries holds one for
    // as long as it runs.
    void Loaded() const
    {
        constexpr DWORD kStreamsPerServer = 500;
        for (const DWORD option : {INTERNET_OPTION_MAX_CONNS_PER_1_0_SERVER, INTERNET_OPTION_MAX_CONNS_PER_SERVER}) {
            DWORD limit = kStreamsPerServer;
            InternetSetOptionA(nullptr, option, &limit, sizeof limit);
        }
    }
};

// Null when WinINet cannot be loaded.
inline const WinInetFunctions* WinInet()
{
    return SystemLibrary<WinInetFunctions>(L"wininet.dll");
}

} // namespace korvane
