// Private to NetClient: WinINet, loaded by the first request or manager rather than with our DLL, since a control that
// only shows a stream makes no request through it. OpenInternet is the one way in: it fails when WinINet cannot be
// loaded, and every other call works on a handle that it or a call after it opened.
#pragma once

#include "foundation/os/system_library_win32.h"

#include <wininet.h>

namespace korvane {

struct WinInetFunctions {
    decltype(&::FtpCommandA) FtpCommandA;
    decltype(&::FtpOpenFileA) FtpOpenFileA;
    decltype(&::HttpAddRequestHeadersA) HttpAddRequestHeadersA;
    decltype(&::HttpOpenRequestA) HttpOpenRequestA;
    decltype(&::HttpQueryInfoA) HttpQueryInfoA;
    decltype(&::HttpSendRequestA) HttpSendRequestA;
    decltype(&::HttpSendRequestExA) HttpSendRequestExA;
    decltype(&::InternetCloseHandle) InternetCloseHandle;
    decltype(&::InternetConnectA) InternetConnectA;
    decltype(&::InternetErrorDlg) InternetErrorDlg;
    decltype(&::InternetGetLastResponseInfoA) InternetGetLastResponseInfoA;
    decltype(&::InternetOpenA) InternetOpenA;
    decltype(&::InternetQueryDataAvailable) InternetQueryDataAvailable;
    decltype(&::InternetQueryOptionA) InternetQueryOptionA;
    decltype(&::InternetReadFile) InternetReadFile;
    decltype(&::InternetSetOptionA) InternetSetOptionA;
    decltype(&::InternetSetStatusCallbackA) InternetSetStatusCallbackA;
    decltype(&::InternetWriteFile) InternetWriteFile;

    bool Bind(HMODULE library)
    {
        return KORVANE_FIND(library, FtpCommandA) && KORVANE_FIND(library, FtpOpenFileA) &&
               KORVANE_FIND(library, HttpAddRequestHeadersA) && KORVANE_FIND(library, HttpOpenRequestA) &&
               KORVANE_FIND(library, HttpQueryInfoA) && KORVANE_FIND(library, HttpSendRequestA) &&
               KORVANE_FIND(library, HttpSendRequestExA) && KORVANE_FIND(library, InternetCloseHandle) &&
               KORVANE_FIND(library, InternetConnectA) && KORVANE_FIND(library, InternetErrorDlg) &&
               KORVANE_FIND(library, InternetGetLastResponseInfoA) && KORVANE_FIND(library, InternetOpenA) &&
               KORVANE_FIND(library, InternetQueryDataAvailable) && KORVANE_FIND(library, InternetQueryOptionA) &&
               KORVANE_FIND(library, InternetReadFile) && KORVANE_FIND(library, InternetSetOptionA) &&
               KORVANE_FIND(library, InternetSetStatusCallbackA) && KORVANE_FIND(library, InternetWriteFile);
    }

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
