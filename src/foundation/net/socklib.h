// Socket objects: reference-counted channels that the streaming code reads and writes without knowing whether a TCP
// socket or one of the control's WinINet requests stands behind them.
//
// Any thread may call any operation, and one may receive while another sends. The FIRST release ends the connection
// for every holder; operations that are under way at that moment finish safely.
#pragma once

#include "foundation/base/result.h"
#include "foundation/os/owner.h"
#include "foundation/socket/socket.h"

#include <atomic>
#include <memory>
#include <string_view>

namespace korvane {

inline constexpr Result kSockErrClosed = ResultCode(0x80150071);
inline constexpr Result kSockErrSocket = ResultCode(0x80150072);
inline constexpr Result kSockErrTimeout = ResultCode(0x80150073);
inline constexpr Result kSockErrException = ResultCode(0x80150074); // a failed connect

// What a kind of channel can do; whatever it does not override is kErrNotSupported. The dispatchers below clear the
// counts first. A receive or send that would block succeeds with a count of 0.
class TSockLibOps {
public:
    virtual ~TSockLibOps() = default;

    virtual Result Recv(std::span<uint8_t> buffer, uint32_t& received, uint32_t& systemError);
    virtual Result Send(std::span<const uint8_t> data, uint32_t& sent, uint32_t& systemError);
    virtual Result WaitConnect(uint32_t timeoutMs, uint32_t& systemError);
    virtual Result WaitRecv(uint32_t timeoutMs, uint32_t& systemError);
    virtual Result WaitSend(uint32_t timeoutMs, uint32_t& systemError);
    virtual SocketHandle SystemSocket() { return kInvalidSocket; }

    // At the first release, while other threads may be inside operations: make those return soon, free nothing.
    virtual void Shutdown() {}
};

// Holds the reference count and destroys its operations once it was released and no call is inside them.
struct TSockLibObject;
using HSockLibObject = TSockLibObject*;

// A new object with one reference. On failure the socket or the operations are destroyed.
Result SockLib_WrapSocket(HSockLibObject* object, Socket socket); // TCP or UDP
Result SockLib_WrapSendSocket(HSockLibObject* object, Socket socket);
Result SockLib_WrapChannel(HSockLibObject* object, std::unique_ptr<TSockLibOps> operations);

// `systemError` may be null.
Result SockLib_Recv(HSockLibObject object, std::span<uint8_t> buffer, uint32_t* received,
                    uint32_t* systemError = nullptr);
Result SockLib_Send(HSockLibObject object, std::span<const uint8_t> data, uint32_t* sent,
                    uint32_t* systemError = nullptr);
Result SockLib_WaitConnect(HSockLibObject object, uint32_t timeoutMs, uint32_t* systemError = nullptr);
Result SockLib_WaitRecv(HSockLibObject object, uint32_t timeoutMs, uint32_t* systemError = nullptr);
Result SockLib_WaitSend(HSockLibObject object, uint32_t timeoutMs, uint32_t* systemError = nullptr);
Result SockLib_AddRef(HSockLibObject object);
Result SockLib_Release(HSockLibObject* object); // clears the handle

// The socket for a SocketPoller; kInvalidSocket after a release and for channels that have none.
Result SockLib_GetSocket(HSockLibObject object, SocketHandle* socket);

// The release for owners, which have nobody to tell of a failure. A SockLibRef owns one reference.
void SockLib_Close(HSockLibObject object);
using SockLibRef = Owner<HSockLibObject, SockLib_Close>;

// Another holder of the object, with a reference of its own; empty for a null object.
SockLibRef ShareSockLibObject(HSockLibObject object);

// 0 or -1. Every success needs one SocketRuntime::Release(). Sockets and socket objects need neither.
Result SockLib_Startup();

// Whether the text has 7 to 15 characters, all digits or dots: the form of an IPv4 address, not yet checked.
bool LooksLikeDottedIpv4(std::string_view text);
// 0 when it does; else, also for a null text, -1.
Result SockLib_CheckIPString(const char* text);

inline constexpr Result kSockHostNotResolved{-2};
inline constexpr uint32_t kSockStopCheckMs = 50;

// Resolves the host, preferring IPv6, and starts a connect that the caller waits for. `port` is a number or a service
// name and `protocol` "tcp" or "udp". Returns 0, -1 or kSockHostNotResolved. `bothFamilies` (may be null) tells, also
// after a failure, that a second try with `ipv4Only` would reach another address. Once `stop` (may be null) is set, a
// name that is still being looked up is given up within kSockStopCheckMs, with -1.
Result SockLib_Connect(Socket* socket, const char* host, const char* port, const char* protocol, const void* logObject,
                       bool* bothFamilies, bool ipv4Only, const std::atomic<bool>* stop = nullptr);
Result SockLib_ConnectTCP(Socket* socket, const char* host, const char* port, const void* logObject, bool* bothFamilies,
                          bool ipv4Only, const std::atomic<bool>* stop = nullptr);

} // namespace korvane
