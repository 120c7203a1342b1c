/*
 * Implements an owning, non-blocking socket in which one acquired start of the socket library goes
 * with one open handle, and Close gives both back. Failed transfers go through FailedIo, which
 * turns the thread's last socket error into an IoStatus, so nothing may overwrite that error in
 * between. Receives also tell bsd::Received what they found, since the platform's waits depend on
 * it. Waiting uses a temporary SocketPoller holding just this socket. A connect refused on the
 * spot is kept in refusal_ and surfaces through the waits for writing and PendingError.
 */
#include "foundation/socket/socket.h"

#include "foundation/socket/platform.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <utility>

namespace korvane {
namespace {

using bsd::ErrorClass;
using bsd::Native;
using bsd::NativeAddress;

// Clamps instead of letting the cast wrap to a negative length. A longer stream send then simply
// moves fewer bytes than asked, and SendAll loops for the rest.
int IoLength(size_t size)
{
    return static_cast<int>(std::min<size_t>(size, INT_MAX));
}

const char* Chars(const void* data)
{
    return static_cast<const char*>(data);
}

// The poller counts a broken socket as Ready, so a failed connect has to be turned into Failed
// here. An invalid socket fails at Add and is never polled.
WaitStatus WaitOne(const Socket& socket, SocketInterest interest, uint32_t timeoutMs, const SocketWaker* waker)
{
    SocketPoller poller;
    if (!poller.Add(socket, interest))
        return WaitStatus::Failed;
    const WaitStatus status = poller.Wait(timeoutMs, waker);
    return status == WaitStatus::Ready && poller.Broken(socket) ? WaitStatus::Failed : status;
}

} // namespace

SocketRuntime::~SocketRuntime()
{
    // A failed Acquire took no start, so releasing after it would take away one that somebody else
    // holds.
    if (Ok())
        Release();
}

Socket::Socket(Socket&& other) noexcept
{
    *this = std::move(other);
}

Socket& Socket::operator=(Socket&& other) noexcept
{
    if (this != &other) {
        Close();
        // The library start moves along with the handle. Emptying the source makes its
        // destructor's Close do nothing, so the start is released once.
        handle_ = std::exchange(other.handle_, kInvalidSocket);
        kind_ = other.kind_;
        refusal_ = other.refusal_;
    }
    return *this;
}

Socket Socket::Open(AddressFamily family, SocketKind kind)
{
    if (family == AddressFamily::None || SocketRuntime::Acquire() != 0)
        return {};
    const int domain = family == AddressFamily::Ipv6 ? AF_INET6 : AF_INET;
    const int type = kind == SocketKind::Udp ? SOCK_DGRAM : SOCK_STREAM;
    Socket socket{static_cast<SocketHandle>(::socket(domain, type, 0)), kind};
    // Without a handle, Close would return early and leak the start taken above, so it is released
    // by hand. Once the handle exists, Close does both.
    if (!socket)
        SocketRuntime::Release();
    else if (!bsd::Prepare(socket.handle_))
        socket.Close();
    return socket;
}

Socket Socket::ConnectTcp(const SocketAddress& remote)
{
    Socket socket = Open(remote.Family(), SocketKind::Tcp);
    if (socket && !(socket.SetNoDelay(true) && socket.Connect(remote)))
        socket.Close();
    return socket;
}

Socket Socket::ListenTcp(const SocketAddress& local, int backlog)
{
    Socket socket = Open(local.Family(), SocketKind::Tcp);
    if (!socket)
        return socket;
    // Set before the bind, which is when the system decides whether the port may be shared. The
    // result is ignored, so a listener can still open without the option.
    socket.SetIntOption(SOL_SOCKET, bsd::kListenerPortOption, 1);
    if (!socket.Bind(local) || listen(Native(socket.handle_), backlog) != 0)
        socket.Close();
    return socket;
}

Socket Socket::BindUdp(const SocketAddress& local)
{
    Socket socket = Open(local.Family(), SocketKind::Udp);
    if (socket && !socket.Bind(local))
        socket.Close();
    return socket;
}

Socket Socket::JoinMulticast(const SocketAddress& group)
{
    if (group.Family() != AddressFamily::Ipv4 || !group.IsMulticast())
        return {};
    Socket socket = Open(AddressFamily::Ipv4, SocketKind::Udp);
    ip_mreq request{};
    request.imr_multiaddr.s_addr = htonl(group.Ipv4Value());
    // The order matters: address reuse has to be set before the bind, and the membership is
    // requested on the bound socket. The chain stops at the first failure, including a failed
    // Open, for which the Close below does nothing.
    const bool joined =
        socket && socket.SetReuseAddress() && socket.Bind(SocketAddress::Any(AddressFamily::Ipv4, group.Port())) &&
        setsockopt(Native(socket.handle_), IPPROTO_IP, IP_ADD_MEMBERSHIP, Chars(&request), sizeof request) == 0;
    if (!joined)
        socket.Close();
    return socket;
}

void Socket::Close()
{
    if (!Valid())
        return;
    const int error = LastSocketError(); // whatever made the caller give up is worth more than the close's outcome
    // The handle is emptied first, so a second Close returns early. The library start is released
    // only after the socket is closed, since this may be the last one held.
    bsd::CloseSocket(std::exchange(handle_, kInvalidSocket));
    SocketRuntime::Release();
    bsd::SetLastSocketError(error);
}

void Socket::Shutdown() const
{
    shutdown(Native(handle_), bsd::kShutdownBoth);
}

void Socket::FinishSending() const
{
    shutdown(Native(handle_), bsd::kShutdownSend);
}

bool Socket::Bind(const SocketAddress& local) const
{
    NativeAddress native{local};
    return bind(Native(handle_), native.Get(), native.length) == 0;
}

bool Socket::Connect(const SocketAddress& remote)
{
    NativeAddress native{remote};
    if (connect(Native(handle_), native.Get(), native.length) == 0)
        return true;
    const int error = LastSocketError();
    // An immediate refusal is remembered and reported as a connect under way, so callers meet
    // refusals in one place whether they come now or later: WaitConnected gives Failed and
    // PendingError gives this code. Other errors, such as an unreachable host, return false right
    // away.
    if (bsd::Classify(error) == ErrorClass::Refused)
        refusal_ = error;
    return refusal_ != 0 || bsd::Classify(error) == ErrorClass::WouldBlock;
}

Socket Socket::Accept(SocketAddress* peer) const
{
    NativeAddress native;
    Socket socket{static_cast<SocketHandle>(accept(Native(handle_), native.Get(), &native.length)), SocketKind::Tcp};
    if (!socket)
        return socket;
    SocketRuntime::Acquire(); // cannot fail while the listener holds it
    // Comes after Acquire because Close releases a start. In the other order, a failure here would
    // give back the listener's.
    if (!bsd::Prepare(socket.handle_))
        socket.Close();
    if (peer)
        *peer = native.Portable();
    return socket;
}

bool Socket::SetIntOption(int level, int name, int value) const
{
    return setsockopt(Native(handle_), level, name, Chars(&value), sizeof value) == 0;
}

bool Socket::SetNoDelay(bool on) const
{
    return SetIntOption(IPPROTO_TCP, TCP_NODELAY, on);
}

bool Socket::SetReuseAddress() const
{
    return SetIntOption(SOL_SOCKET, SO_REUSEADDR, 1);
}

bool Socket::SetReceiveBufferSize(int bytes) const
{
    return SetIntOption(SOL_SOCKET, SO_RCVBUF, bytes);
}

bool Socket::SetSendBufferSize(int bytes) const
{
    return SetIntOption(SOL_SOCKET, SO_SNDBUF, bytes);
}

bool Socket::SetMulticastTtl(int hops) const
{
    return SetIntOption(IPPROTO_IP, IP_MULTICAST_TTL, hops);
}

SocketAddress Socket::LocalAddress() const
{
    NativeAddress native;
    return getsockname(Native(handle_), native.Get(), &native.length) == 0 ? native.Portable() : SocketAddress{};
}

SocketAddress Socket::PeerAddress() const
{
    NativeAddress native;
    return getpeername(Native(handle_), native.Get(), &native.length) == 0 ? native.Portable() : SocketAddress{};
}

int Socket::PendingError() const
{
    // The stored refusal comes first and survives repeated calls, unlike SO_ERROR, which the
    // system clears when it is read.
    if (refusal_ != 0)
        return refusal_;
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(Native(handle_), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) != 0)
        return LastSocketError();
    return error;
}

IoResult Socket::FailedIo() const
{
    const int error = LastSocketError();
    const ErrorClass errorClass = bsd::Classify(error);
    if (errorClass == ErrorClass::WouldBlock)
        return {IoStatus::WouldBlock};
    // The same code means different things by kind: a connection reset is Lost on UDP, where the
    // socket can go on, but Error on TCP, where the stream is over.
    const bool oneDatagram = kind_ == SocketKind::Udp && errorClass != ErrorClass::Other;
    return {oneDatagram ? IoStatus::Lost : IoStatus::Error, 0, error};
}

IoResult Socket::Send(std::span<const uint8_t> data) const
{
    const auto sent = send(Native(handle_), Chars(data.data()), IoLength(data.size()), bsd::kSendFlags);
    return sent < 0 ? FailedIo() : IoResult{IoStatus::Ok, static_cast<size_t>(sent)};
}

IoResult Socket::SendTo(std::span<const uint8_t> datagram, const SocketAddress& to) const
{
    NativeAddress native{to};
    const auto sent = sendto(Native(handle_), Chars(datagram.data()), IoLength(datagram.size()), bsd::kSendFlags,
                             native.Get(), native.length);
    return sent < 0 ? FailedIo() : IoResult{IoStatus::Ok, static_cast<size_t>(sent)};
}

IoResult Socket::Receive(std::span<uint8_t> buffer) const
{
    if (kind_ == SocketKind::Udp)
        return ReceiveFrom(buffer, nullptr);
    if (buffer.empty())
        return {IoStatus::Ok}; // a count of 0 from the system would read as a close
    const auto received = recv(Native(handle_), reinterpret_cast<char*>(buffer.data()), IoLength(buffer.size()), 0);
    const IoResult result =
        received < 0 ? FailedIo()
                     : IoResult{received == 0 ? IoStatus::Closed : IoStatus::Ok, static_cast<size_t>(received)};
    // Marks what the last wait reported as read, so the next wait can block again. After a close
    // or an error the socket is marked as ended instead, and later waits report it at once rather
    // than wait for a signal that will not come again.
    bsd::Received(handle_, result.status == IoStatus::Closed || result.status == IoStatus::Error);
    return result;
}

IoResult Socket::ReceiveFrom(std::span<uint8_t> buffer, SocketAddress* from) const
{
    // This and Receive hand over to each other by kind_, so a TCP socket always ends in recv and a
    // UDP socket in recvfrom.
    if (kind_ == SocketKind::Tcp) {
        if (from)
            *from = PeerAddress();
        return Receive(buffer);
    }
    NativeAddress native;
    const auto received = recvfrom(Native(handle_), reinterpret_cast<char*>(buffer.data()), IoLength(buffer.size()),
                                   bsd::kDatagramReceiveFlags, native.Get(), &native.length);
    // Runs before FailedIo reads the thread's last error, so Received has to leave that error as
    // it was.
    bsd::Received(handle_, false);
    if (received < 0)
        return FailedIo();
    // Some systems give a datagram's full size even when it did not fit: 1500 received into 1200
    // bytes means 300 were cut off. Others fail with a message-size error, which FailedIo also
    // turns into Lost.
    if (static_cast<size_t>(received) > buffer.size())
        return {IoStatus::Lost};
    if (from)
        *from = native.Portable();
    return {IoStatus::Ok, static_cast<size_t>(received)};
}

IoResult Socket::SendAll(std::span<const uint8_t> data, uint32_t timeoutMs, const SocketWaker* waker) const
{
    using namespace std::chrono;
    // One deadline covers all the waits, so a slow peer that takes a few bytes at a time cannot
    // stretch the timeout.
    const auto deadline = steady_clock::now() + milliseconds{timeoutMs};
    size_t sent = 0;
    while (sent < data.size()) {
        const IoResult result = Send(data.subspan(sent));
        sent += result.count;
        if (result.Ok())
            continue;
        if (result.status != IoStatus::WouldBlock)
            return {result.status, sent, result.error};
        // Rounded up, so that 0.3 ms left waits 1 ms instead of giving up early. With a timeout of
        // 0, sending goes on until the socket first has no room, then ends without a wait.
        const auto left = ceil<milliseconds>(deadline - steady_clock::now()).count();
        const WaitStatus wait = left > 0 ? WaitWritable(static_cast<uint32_t>(left), waker) : WaitStatus::TimedOut;
        if (wait == WaitStatus::Failed)
            return {IoStatus::Error, sent, PendingError()};
        // The count lets the caller resume at the first unsent byte after a timeout or a wake.
        if (wait != WaitStatus::Ready)
            return {IoStatus::WouldBlock, sent};
    }
    return {IoStatus::Ok, sent};
}

WaitStatus Socket::WaitReadable(uint32_t timeoutMs, const SocketWaker* waker) const
{
    return WaitOne(*this, SocketInterest::Read, timeoutMs, waker);
}

WaitStatus Socket::WaitWritable(uint32_t timeoutMs, const SocketWaker* waker) const
{
    // An immediate refusal leaves nothing for the system to report, so polling could run into the
    // timeout.
    return refusal_ != 0 ? WaitStatus::Failed : WaitOne(*this, SocketInterest::Write, timeoutMs, waker);
}

WaitStatus Socket::WaitConnected(uint32_t timeoutMs, const SocketWaker* waker) const
{
    // A connect that succeeds makes the socket writable, and one that fails shows as broken.
    return WaitWritable(timeoutMs, waker);
}

SocketAddress LocalAddressFor(const SocketAddress& remote)
{
    constexpr uint16_t kDiscardPort = 9;
    Socket probe = Socket::Open(remote.Family(), SocketKind::Udp);
    // Connecting a UDP socket makes the system pick a route and a local address, which can then be
    // read back. The port it picked belongs to the probe and is cleared from the result.
    if (!probe || !probe.Connect(remote.WithPort(kDiscardPort)))
        return {};
    return probe.LocalAddress().WithPort(0);
}

} // namespace korvane
