// NetClient: HTTP, HTTPS and FTP on WinINet, for CGI commands, server configuration and server descriptions.
// Windows only.
//
// A manager has a pool of ten sessions. Acquire one, set a request, start it, read the answer or transfer a file, and
// release the session. Every request runs on a worker thread of its own. A start that waits returns the outcome; one
// that does not wait ends with exactly one final code given to the session's callback. (A session without a callback
// always waits.) Callbacks run with no lock held and may read, stop, restart or release their session, but not release
// the manager. None runs after a stop or release has returned, so hold no lock over those that a callback takes.
#pragma once

#include "foundation/base/result.h"
#include "foundation/os/owner.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace korvane {

class CNetClient;
class CNetClientSession;
using HNetClient = CNetClient*;
using HNetClientSession = CNetClientSession*;

inline constexpr uint32_t kNetClientVersion = 0x3000005;

inline constexpr Result kNetErrAuthentication = ResultCode(0x80040201);
inline constexpr Result kNetErrNoFreeSession = ResultCode(0x80040202);
inline constexpr Result kNetErrInternetOpen = ResultCode(0x80040203);
inline constexpr Result kNetErrTimeout = ResultCode(0x80040205); // also a callback code
inline constexpr Result kNetErrNotFound = ResultCode(0x80040206);
inline constexpr Result kNetErrLocalFile = ResultCode(0x80040209);
inline constexpr Result kNetErrOpenRequest = ResultCode(0x8004020A);
inline constexpr Result kNetErrRequestFailed = ResultCode(0x8004020B);
inline constexpr Result kNetErrWriteFailed = ResultCode(0x8004020C);
inline constexpr Result kNetErrStopped = ResultCode(0x80040212);
inline constexpr Result kNetErrConnectionReset = ResultCode(0x80040213);
inline constexpr Result kNetErrTooLarge = ResultCode(0x80040214); // a download passed its byte limit
inline constexpr Result kNetErrRefused = ResultCode(0x80040215);  // the FTP server refused the name for good (5yz)
// The server or proxy asked for a login in no form that we can answer (MD5-sess, SHA-256, auth-int alone).
inline constexpr Result kNetErrLoginUnsupported = ResultCode(0x80040216);

// Callback codes. All are final except kNetHttpDataReady, kNetHttpSent and kNetFtpUploadStarted.
inline constexpr Result kNetHttpOk{107};
inline constexpr Result kNetHttpFailed{108};
inline constexpr Result kNetHttpUnauthorized{109};
inline constexpr Result kNetHttpDataReady{111}; // a read that was Pending can be repeated now
// The request has gone out to the server, which has not answered yet; only for a request that asks for it. The callback
// must not stop or release the session for it.
inline constexpr Result kNetHttpSent{112};
inline constexpr Result kNetFtpLoggedIn{201};
inline constexpr Result kNetFtpLoginFailed{202};
inline constexpr Result kNetFtpReceived{203};
inline constexpr Result kNetFtpSent{204};
inline constexpr Result kNetFtpLoginRefused{205};
inline constexpr Result kNetFtpReceiveFailed{206};
inline constexpr Result kNetFtpSendFailed{207};
inline constexpr Result kNetFtpUploadStarted{220};
// Also what an aborted wait returns. It is positive: compare the result of a start with kOk.
inline constexpr Result kNetAborted{240};

enum class NetRequestType : uint32_t { None = 0, HttpGet = 11, HttpPost = 12, Ftp = 13, HttpsGet = 14, HttpsPost = 15 };

enum class NetReadState : uint32_t {
    Stopped = 101,
    Data = 102,
    Pending = 103, // only after a start that did not wait, and outside callbacks; kNetHttpDataReady follows
    Failed = 104,
    NoData = 105, // the buffer has no room
    Complete = 106,
    NoRequest = 0x80000001,
};

enum class NetProgress : uint32_t { UploadBegins = 230, BytesSent = 231, ConnectionReset = 232 };

using NetClientCallback = void (*)(HNetClientSession session, Result code, void* context);
// The value is the file's size, the total sent, or 0.
using NetProgressCallback = void (*)(HNetClientSession session, void* context, NetProgress code, uint32_t value);

struct TNetClientRequest {
    std::string host; // at most 255 characters, like the next two
    std::string user;
    std::string password;
    std::string path; // at most 1023
    std::string body; // at most 2047
    void* context = nullptr;
    bool useFixedPassword = false; // with an empty password, log in with the manager's FixedPassword
    NetClientCallback callback = nullptr;
    void* parentWindow = nullptr; // HWND; lets a waiting request ask the user for credentials
    bool reportSent = false;      // an HTTP request that does not wait gives kNetHttpSent once it has gone out
    // A path (with its query) that a redirect may not lead the login to, though it stays on the server.
    bool (*refusesRedirectTo)(std::string_view path) = nullptr;
};

struct NetClientProxy {
    std::string address;
    std::string bypassList;
    std::string user;
    std::string password;
    uint16_t port = 0; // used when the address names none
};

enum class NetClientOption : uint32_t { Proxy = 0, IgnoreCertificate = 1, FixedPassword = 2 };

inline constexpr uint32_t kNetFtpAscii = 14;
inline constexpr uint32_t kNetFtpBinary = 15;
inline constexpr uint32_t kNetFtpLongWaits = 16; // added to either
inline constexpr uint64_t kNetFtpNoSizeLimit = UINT64_MAX;

Result NetClient_Create(HNetClient* manager, const char* proxy, const char* bypassList, uint32_t version);
Result NetClient_CreateDirect(HNetClient* manager, uint32_t version);
// Cancels every request. It does not wait for a WinINet call that cannot be interrupted.
Result NetClient_Release(HNetClient* manager);

// Options reach the sessions acquired afterwards. Each has its own type of value.
Result NetClient_SetOption(HNetClient manager, NetClientOption option, const NetClientProxy* proxy);
Result NetClient_SetOption(HNetClient manager, NetClientOption option, bool flag);
Result NetClient_SetOption(HNetClient manager, NetClientOption option, const char* text);

Result NetClient_AcquireSession(HNetClient manager, HNetClientSession* session);
Result NetClient_ReleaseSession(HNetClientSession session);

// The releases above for owners, which have nobody to tell of a failure.
void NetClient_Close(HNetClient manager);
void NetClient_CloseSession(HNetClientSession session);
using NetClientOwner = Owner<HNetClient, NetClient_Close>;
using NetClientSessionOwner = Owner<HNetClientSession, NetClient_CloseSession>;

// A time-out of 0 means 30 seconds. `contentLength` may be null; it is written before a 200 is reported.
Result NetClient_SetRequest(HNetClientSession session, NetRequestType type, uint16_t port, uint32_t timeoutMs,
                            uint32_t* contentLength, const TNetClientRequest& request);
// For FTP this logs in. A request that the session still holds is stopped first.
Result NetClient_StartRequest(HNetClientSession session, bool wait);
// Reads at most size - 1 bytes, so that the caller can terminate them. After a start that waited, so does the read.
Result NetClient_ReadData(HNetClientSession session, void* buffer, size_t size, uint32_t* count, NetReadState* state);
// Cancels from any thread and gives kNetAborted to the callback, unless that has had the request's final code and no
// read is pending. Starts are refused until the next stop.
Result NetClient_AbortRequest(HNetClientSession session);
// Ends the request without a callback; the session stays acquired.
Result NetClient_StopRequest(HNetClientSession session);

// The local file is replaced only by a whole download. One without a size limit takes whatever the server sends.
Result NetClient_FtpGetFile(HNetClientSession session, const char* localPath, const char* remotePath, uint32_t flags,
                            bool wait);
// No more than `maxBytes` ever reach the disk: a longer remote file fails with kNetErrTooLarge (the callback has
// kNetFtpReceiveFailed) and leaves no file behind.
Result NetClient_FtpGetFileEx(HNetClientSession session, const char* localPath, const char* remotePath, uint32_t flags,
                              bool wait, uint64_t maxBytes);
// A file counts as sent only when the server has confirmed that the whole of it arrived. kNetErrRefused when the server
// would not take that name.
Result NetClient_FtpPutFile(HNetClientSession session, const char* localPath, const char* remoteName, uint32_t flags,
                            bool wait);
Result NetClient_FtpPutFileEx(HNetClientSession session, const char* localPath, const char* remoteName, uint32_t flags,
                              bool wait, NetProgressCallback progress, void* progressContext);

// These wait, whatever the session's callback. kNetErrRefused when the server refused for good, as one that has no
// rename does.
Result NetClient_FtpRenameFile(HNetClientSession session, const char* from, const char* to);
Result NetClient_FtpDeleteFile(HNetClientSession session, const char* name);

} // namespace korvane
