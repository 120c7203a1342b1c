// The streaming client's own HTTP/1.0 client: picture streams, one-shot GETs and both halves of the tunnels, directly,
// through a proxy or through the owner's transport factory, with Basic and Digest authentication.
//
// A manager owns its connections and each connection one worker thread, on which every callback runs with no lock
// held. A start runs one request, with its authentication retries, and ends with at most one closing code and then
// exactly one RequestEnded; a stopped request gives RequestEnded alone. The connection is idle again before the closing
// code is reported, so the callback for RequestEnded may start the next request. Callbacks may call everything except
// the two release functions. A request works with the target and parameters as they were at its start.
//
// Functions return 0 or -1. A text that is too long or holds a control character is refused and changes nothing.
#pragma once

#include "foundation/net/socklib.h"

#include <atomic>
#include <string>
#include <string_view>

namespace korvane {

struct THttpClientMgr;
struct THttpClientConn;
using HHttpClientMgr = THttpClientMgr*;
using HHttpClientConn = THttpClientConn*;

inline constexpr size_t kHttpMaxHost = 127;
inline constexpr size_t kHttpMaxCredential = 64;
inline constexpr size_t kHttpMaxPath = 2047; // and as much again for the extra text
inline constexpr size_t kHttpMaxCookie = 23;
inline constexpr size_t kHttpMaxBypassEntries = 10;

enum class HttpStatus : uint32_t {
    AuthFailed = 2,  // the peer refused the login: a second time, or again to the nonce that it had asked us to answer
    AnswerEnded = 3, // the content length was reached, or the server closed after body data or before a whole header
    ConnectFailed = 4,
    SendFailed = 5,
    ReceiveFailed = 6, // also a malformed header, or a status without a code of its own
    Accepted = 7,      // 200, or the factory opened the channel
    RequestEnded = 8,
    Idle = 9,
    Unavailable = 10, // 503
    NotFound = 11,    // 404, or a close before any body byte
    ProxyAuthFailed = 12,
    RetryWithIpv4 = 16, // a host with both families failed over IPv6: set HttpClient_SetForceIPv4 and start again
    HostNotResolved = 17,
    LoginUnsupported = 18, // the peer asked for a login in no form that we can answer (MD5-sess, SHA-256, auth-int)
};

enum class HttpRequestKind : uint32_t { Get = 0, TunnelGet = 1, TunnelPost = 2, Post = 3 };

enum class HttpStartMode : uint32_t {
    HandOver = 0, // after the header, leaving every byte behind it in the channel
    ReadBody = 1,
    ReadBodyThenHandOver = 2,
};

// Lent by the owner for one read, and always given back through the data callback: with length 0 when nothing came.
struct THttpRecvBuffer {
    uint8_t* data = nullptr; // where the delivered bytes begin; the client sets it to `start`
    uint8_t* start = nullptr;
    uint32_t capacity = 0;
    uint32_t length = 0; // a terminator follows the bytes when there is room for it
};

// What the hand-over callback gets. It owns the channel from then on; the rest is filled by the header hook.
struct HttpConnectedSocket {
    HSockLibObject channel = nullptr;
    int32_t sessionId = 0;
    uint32_t audioMode = 0;
    uint32_t privilege = 0;
    bool tunnelled = false;
};

using HttpBufferCallback = THttpRecvBuffer* (*)(void* context); // null: no room now, ask again later
using HttpDataCallback = void (*)(void* context, THttpRecvBuffer* buffer);
using HttpStatusCallback = void (*)(void* context, HttpStatus status);
using HttpSocketCallback = void (*)(void* context, const HttpConnectedSocket& connected);
using HttpHeaderCallback = Result (*)(void* context, const char* text);
// Sees the whole header of every 200 answer, and of a tunnel's GET half that the factory opened.
using HttpHeaderHook = Result (*)(std::string_view header, HHttpClientConn connection, HttpConnectedSocket& connected);

// The transport factory opens a channel in the client's place.
struct THttpOpenRequest {
    uint32_t timeoutMs = 0;
    uint16_t port = 0;
    std::string host;
    std::string path;
    std::string extra;
    std::string cookie;
    bool rtspContentType = false;
    HttpRequestKind kind = HttpRequestKind::Get;
    bool rtspTunnel = false;
    const std::atomic<bool>* stop = nullptr; // to be watched while waiting
};

struct THttpOpenResult {
    HSockLibObject channel = nullptr;
    std::string header;
    std::string user; // empty when unchanged
    std::string password;
};

// Returns 0 with a channel, one of these, or any other negative value for a failed connect.
inline constexpr Result kHttpOpenDeclined{1}; // the client opens a socket itself
inline constexpr Result kHttpOpenNotResolved{-2};
inline constexpr Result kHttpOpenNotFound{-3};
inline constexpr Result kHttpOpenRefused{-4};
using HttpTransportFactory = Result (*)(void* context, const THttpOpenRequest& request, THttpOpenResult& result);

inline constexpr uint32_t kHttpParamPriority = 1;
inline constexpr uint32_t kHttpParamConnectTimeout = 2;
inline constexpr uint32_t kHttpParamReceiveTimeout = 4;
inline constexpr uint32_t kHttpParamSecure = 8; // only a transport factory can serve a secure request
inline constexpr uint32_t kHttpParamOwnerWord = 16;

struct HttpClientParams {
    uint32_t priority = 0;
    uint32_t connectTimeoutSeconds = 0; // 5 until set
    uint32_t receiveTimeoutSeconds = 0; // 5 until set
    bool secure = false;
    uint32_t ownerWord = 0; // kept, with no effect
    uint32_t mask = 0;
};

Result HttpClient_Initial(HHttpClientMgr* manager, uint32_t capacity, const void* logObject);
Result HttpClient_Release(HHttpClientMgr* manager);
Result HttpClient_CreateConnection(HHttpClientMgr manager, HHttpClientConn* connection);
// Stops the request and waits for the worker: no callback runs after it has returned.
Result HttpClient_ReleaseConnection(HHttpClientMgr manager, HHttpClientConn* connection);

// The host and port are stored only when enabled, and the list (prefixes of host names) only when it is not empty.
Result HttpClient_SetProxy(HHttpClientMgr manager, bool enabled, const char* host, uint16_t port, bool bypassEnabled,
                           std::span<const std::string> bypassList = {});
Result HttpClient_SetUseTransportFactory(HHttpClientMgr manager, bool use);
Result HttpClient_SetHeaderHook(HHttpClientMgr manager, HttpHeaderHook hook);

// The extra text follows the path as it stands, so it brings its own "?". A port of 0 keeps the stored one.
// A null text clears the stored one here; in HttpClient_UpdateTarget it keeps it, as does an empty path.
Result HttpClient_SetTarget(HHttpClientConn connection, const char* host, uint16_t port, const char* user,
                            const char* password, const char* path, const char* extra);
Result HttpClient_UpdateTarget(HHttpClientConn connection, const char* host, uint16_t port, const char* user,
                               const char* password, const char* path, const char* extra);
// A null extra text keeps the stored one; an empty one clears it.
Result HttpClient_SetURL(HHttpClientConn connection, const char* path, const char* extra);
// The factory may have replaced them.
Result HttpClient_GetCredentials(HHttpClientConn connection, std::string* user, std::string* password);
Result HttpClient_SetProxyCredentials(HHttpClientConn connection, const char* user, const char* password);

Result HttpClient_SetParams(HHttpClientConn connection, const HttpClientParams& params);
Result HttpClient_SetRTSPTunnel(HHttpClientConn connection, bool rtsp);
Result HttpClient_SetRequestKind(HHttpClientConn connection, HttpRequestKind kind);
Result HttpClient_SetSessionCookie(HHttpClientConn connection, const char* cookie);
Result HttpClient_SetTunnelFlag(HHttpClientConn connection, uint32_t value); // kept, with no effect
Result HttpClient_SetForceIPv4(HHttpClientConn connection, bool ipv4Only);   // for the next start only
Result HttpClient_SetTransportFactory(HHttpClientConn connection, void* context, HttpTransportFactory factory);

// These take effect at once, also within a request. The last two share one context.
Result HttpClient_SetDataCallback(HHttpClientConn connection, HttpDataCallback callback, void* context);
Result HttpClient_SetBufferCallback(HHttpClientConn connection, HttpBufferCallback callback, void* context);
Result HttpClient_SetStatusCallback(HHttpClientConn connection, HttpStatusCallback callback, void* context);
Result HttpClient_SetSocketCallback(HHttpClientConn connection, HttpSocketCallback callback, void* context);
Result HttpClient_SetHeaderCallback(HHttpClientConn connection, HttpHeaderCallback callback, void* context);
// For the header hook: calls the header callback with the DATA callback's context. 0 when there is none.
Result HttpClient_CallHeaderCallback(HHttpClientConn connection, const char* text);

// -1 while a request is running. With `rawDelivery` the header's bytes are delivered before the body's.
Result HttpClient_Start(HHttpClientConn connection, HttpStartMode mode, bool rawDelivery);
// Waits until the worker has let go of the request, so hold no lock that the buffer, data or Accepted callback takes.
// RequestEnded may come after it returns. On the worker itself it only asks for the stop.
Result HttpClient_Stop(HHttpClientConn connection);
// Asks for the stop and returns at once.
Result HttpClient_RequestStop(HHttpClientConn connection);

// The bytes delivered since the last call.
uint32_t HttpClient_TakeByteCount(HHttpClientConn connection);

} // namespace korvane
