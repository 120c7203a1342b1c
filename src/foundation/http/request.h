// What the HTTP client puts on the wire and how it judges the answer's header. No sockets, no threads.
#pragma once

#include "foundation/digest/auth.h"
#include "foundation/http/httpclient.h"

#include <functional>
#include <optional>
#include <vector>

namespace korvane {

inline constexpr size_t kHttpMaxHeader = 8192;

struct HttpLogin {
    std::string user;
    std::string password;
};

struct HttpTarget {
    std::string host;
    uint16_t port = 80;
    std::string path;
    std::string extra;
    HttpLogin login;
    HttpLogin proxyLogin;
    std::string cookie;
    HttpRequestKind kind = HttpRequestKind::Get;
    bool rtspTunnel = false;
    bool secure = false;

    bool IsPost() const { return kind == HttpRequestKind::TunnelPost || kind == HttpRequestKind::Post; }
};

struct HttpProxySettings {
    bool enabled = false;
    std::string host;
    uint16_t port = 0;
    bool bypassEnabled = false;
    std::vector<std::string> bypassPrefixes;

    bool Serves(std::string_view targetHost) const;
};

// What one peer, the server or the proxy, has asked of us. It outlives a request, so the next one needs no 401; it
// belongs to one scheme, host and port, and is forgotten when the request goes to another.
struct HttpAuthState {
    enum class Scheme { None, Basic, Digest };

    std::string peer;
    Scheme scheme = Scheme::None;
    DigestChallenge challenge;
    bool answered = false;    // the last request sent carried our answer
    DigestNonceTicket ticket; // its nonce count, until its answer has come; none without a count
    LoginAttempts attempts;   // of this request

    // Clears the counts, and everything when the peer is another one now.
    void BeginRequest(const std::string& peerKey);
    // The peer's answer to the last request has come; `passed` when it took the answer that the request carried.
    void NoteAnswered(bool passed);
};

struct HttpAuthStates {
    HttpAuthState server;
    HttpAuthState proxy;
};

// The whole request header, with its empty line. Notes in `auth` which peers it answers.
std::string HttpClient_ComposeRequest(const HttpTarget& target, bool useProxy, HttpAuthStates& auth);

// What tells the peers apart whose logins and nonces are kept: scheme, host and port.
std::string HttpServerPeer(const HttpTarget& target);

// The request as it may be traced.
std::string WithoutCredentials(std::string_view request);

// The header's length with its empty line, once that has come. The first `searched` bytes are known not to hold it.
std::optional<size_t> HttpHeaderLength(std::string_view received, size_t searched);

struct HttpVerdict {
    bool retry = false;                            // send the request again, with the updated authentication state
    HttpStatus status = HttpStatus::ReceiveFailed; // otherwise Accepted, or the code that ends the request
    uint64_t contentLength = 0;                    // 0 when unknown
    bool chunked = false;                          // the body comes in chunks, whatever the length says
};

// How long a request refused on a nonce that others have overtaken may wait for their answers, and whether it has
// been given up meanwhile.
struct NonceWait {
    uint32_t patienceMs = 0;
    std::function<bool()> givenUp = {};
};

HttpVerdict HttpClient_ParseResponseHeader(std::string_view header, const HttpTarget& target, bool useProxy,
                                           HttpAuthStates& auth, const NonceWait& wait = {});

} // namespace korvane
