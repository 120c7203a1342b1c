// "asynchttp": socket channels on WinINet, which brings what our own HTTP client lacks: HTTPS, proxy scripts and the
// logins of the page around the control. Windows only.
//
// No operation of a channel waits inside WinINet, and destroying one does not wait for it either. Results are those of
// socklib.h. A factory throws std::bad_alloc, and gives null when the system has no thread for the request.
#pragma once

#include "foundation/net/socklib.h"

#include <optional>
#include <string>

namespace korvane {

struct AsyncHttpParams {
    std::string host;
    uint16_t port = 0;
    std::string path; // with its query
    bool secure = false;
    bool ignoreCertificate = false;
    uint32_t connectTimeoutMs = 0;

    std::string cookie;      // pairs the halves of a tunnel; empty for none
    bool rtspTunnel = false; // what a tunnel carries

    std::string user;
    std::string password;
    bool systemProxy = false;
    std::string proxy; // "http://host:port"; empty for none
    std::string proxyUser;
    std::string proxyPassword;
};

struct AsyncHttpAnswer {
    uint32_t status = 0;
    std::string header;
    std::string user; // the login that WinINet used in the end
    std::string password;
};

inline constexpr uint32_t kAsyncHttpNameNotResolved = 12007; // a system error of WaitConnect

// WaitConnect gives kSockErrClosed when nobody took the connection, and kSockErrSocket for any other failure.
class AsyncHttpChannel : public TSockLibOps {
public:
    // After WaitConnect has succeeded. Only a GET has one.
    virtual AsyncHttpAnswer Answer() const { return {}; }
};
using AsyncHttpChannelPtr = std::unique_ptr<AsyncHttpChannel>;

// Connected once the answer's header is there, whatever its status. Recv reads the body of a 200.
AsyncHttpChannelPtr AsyncHttp_CreateGetChannel(const AsyncHttpParams& param);
// Connected once the request has gone out. Without a body, what is sent through the channel becomes the body.
AsyncHttpChannelPtr AsyncHttp_CreatePostChannel(const AsyncHttpParams& param, const std::optional<std::string>& body);
// Opens nothing: each Send is a POST of its own, and takes no bytes until the last one has gone out.
AsyncHttpChannelPtr AsyncHttp_CreateTunnelChannel(const AsyncHttpParams& param);

} // namespace korvane
