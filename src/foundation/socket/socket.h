// The portable socket seam: one owning, always non-blocking socket type over Winsock and BSD sockets.
//
// A Socket keeps Winsock started for as long as it is open, so nobody else needs to. One thread may receive while
// another sends or calls Shutdown(); Close() and moves need the socket to themselves. Nothing here allocates.
#pragma once

#include "foundation/socket/address.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace korvane {

using SocketHandle = intptr_t;
inline constexpr SocketHandle kInvalidSocket = -1;
inline constexpr uint32_t kSocketWaitForever = 0xFFFFFFFF;

class SocketWaker;

enum class SocketKind { Tcp, Udp };

enum class IoStatus {
    Ok,         // `count` bytes moved; a stream may send fewer than asked
    WouldBlock, // nothing moved; wait and try again
    Closed,     // the peer ended the stream
    Lost,       // UDP only: this one datagram was too large or bounced; the socket is still good
    Error,
};

struct IoResult {
    IoStatus status = IoStatus::Error;
    size_t count = 0;
    int error = 0; // the system's code for Lost and Error

    bool Ok() const { return status == IoStatus::Ok; }
};

enum class WaitStatus { Ready, TimedOut, Woken, Failed };

// One paired start of the system's socket library.
class SocketRuntime {
public:
    SocketRuntime() : error_{Acquire()} {}
    ~SocketRuntime();
    SocketRuntime(const SocketRuntime&) = delete;
    SocketRuntime& operator=(const SocketRuntime&) = delete;
    bool Ok() const { return error_ == 0; }

    static int Acquire(); // 0 or the system's error
    static void Release();

private:
    int error_;
};

// The calling thread's last socket error, for traces after a call that returned false or an invalid socket.
int LastSocketError();

class Socket {
public:
    Socket() = default;
    Socket(Socket&& other) noexcept;
    Socket& operator=(Socket&& other) noexcept;
    ~Socket() { Close(); }

    // Each of these gives a socket that is not Valid() on failure.
    static Socket Open(AddressFamily family, SocketKind kind);
    // Starts a connect with TCP_NODELAY set; WaitConnected() tells how it ended.
    static Socket ConnectTcp(const SocketAddress& remote);
    static Socket ListenTcp(const SocketAddress& local, int backlog = 16);
    static Socket BindUdp(const SocketAddress& local);
    // Shares the group's port with other receivers and joins the IPv4 group on the default interface.
    static Socket JoinMulticast(const SocketAddress& group);

    bool Valid() const { return handle_ != kInvalidSocket; }
    explicit operator bool() const { return Valid(); }
    SocketHandle Handle() const { return handle_; }
    SocketKind Kind() const { return kind_; }
    void Close();
    // Ends both directions for the peer to see, and keeps the handle.
    void Shutdown() const;
    // Ends only this side's stream, so that what the peer still sends can be read until it closes too. Closing over
    // unread bytes, or shutting down both directions while some arrive, would reset the connection instead.
    void FinishSending() const;

    bool Bind(const SocketAddress& local) const;
    // True when the connect is done or under way. A refusal always shows in WaitConnected(), never here.
    bool Connect(const SocketAddress& remote);
    // Not Valid() when nobody is waiting.
    Socket Accept(SocketAddress* peer = nullptr) const;

    bool SetNoDelay(bool on) const;
    bool SetReuseAddress() const;
    bool SetReceiveBufferSize(int bytes) const;
    bool SetSendBufferSize(int bytes) const;
    bool SetMulticastTtl(int hops) const;
    SocketAddress LocalAddress() const;
    SocketAddress PeerAddress() const;
    // Why a connect failed; reading it may clear it.
    int PendingError() const;

    IoResult Send(std::span<const uint8_t> data) const;
    IoResult SendTo(std::span<const uint8_t> datagram, const SocketAddress& to) const;
    IoResult Receive(std::span<uint8_t> buffer) const;
    IoResult ReceiveFrom(std::span<uint8_t> buffer, SocketAddress* from) const;
    // Sends everything, waiting for room. Running out of time or being woken gives WouldBlock with the count sent.
    IoResult SendAll(std::span<const uint8_t> data, uint32_t timeoutMs, const SocketWaker* waker = nullptr) const;

    // Ready also when the next receive will report a close or an error.
    WaitStatus WaitReadable(uint32_t timeoutMs, const SocketWaker* waker = nullptr) const;
    // Failed as soon as the connect was refused or the connection broke.
    WaitStatus WaitWritable(uint32_t timeoutMs, const SocketWaker* waker = nullptr) const;
    WaitStatus WaitConnected(uint32_t timeoutMs, const SocketWaker* waker = nullptr) const;

private:
    Socket(SocketHandle handle, SocketKind kind) : handle_{handle}, kind_{kind} {}
    bool SetIntOption(int level, int name, int value) const;
    IoResult FailedIo() const;

    SocketHandle handle_ = kInvalidSocket;
    SocketKind kind_ = SocketKind::Tcp;
    int refusal_ = 0; // set when the system refused the connect before it returned
};

// The local address from which `remote` would be reached. Sends nothing. Not Valid() without a route.
SocketAddress LocalAddressFor(const SocketAddress& remote);

} // namespace korvane
