// Private to the socket seam: the system's headers, and the few calls in which Winsock and BSD sockets differ.
#pragma once

#include "foundation/socket/poller.h"

#ifdef _WIN32
#define FD_SETSIZE 129 // a full poller and its waker
#include <winsock2.h>

#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace korvane::bsd {

using NativeSocket = decltype(::socket(0, 0, 0));

inline NativeSocket Native(SocketHandle handle)
{
    return static_cast<NativeSocket>(handle);
}

struct NativeAddress {
    sockaddr_storage storage{};
    socklen_t length = sizeof(sockaddr_storage);

    NativeAddress() = default;
    explicit NativeAddress(const SocketAddress& address);
    sockaddr* Get() { return reinterpret_cast<sockaddr*>(&storage); }
    SocketAddress Portable() const;
};

enum class ErrorClass { WouldBlock, Refused, DatagramLost, Other };

extern const int kSendFlags;
extern const int kDatagramReceiveFlags;
extern const int kShutdownBoth;
extern const int kShutdownSend;
// What a listener needs so that it can start again at once and still has its port to itself.
extern const int kListenerPortOption;

ErrorClass Classify(int error);
void SetLastSocketError(int error);
// Makes a new socket non-blocking and keeps it from child processes.
bool Prepare(SocketHandle handle);
void CloseSocket(SocketHandle handle);
// Told after every receive on a socket, with whether it found the stream at its end. Keeps the thread's last socket
// error.
void Received(SocketHandle handle, bool ended);

// What a waker raises besides its socket, where the system can wait on something cheaper than a socket; 0 where not.
intptr_t OpenWakeSignal();
void CloseWakeSignal(intptr_t signal);
void RaiseWakeSignal(intptr_t signal);
void LowerWakeSignal(intptr_t signal);

// Fills in the findings; returns how many entries have any, or -1. When `wakeSignal` is not 0, the last entry is the
// socket of the waker that raises it.
int Poll(std::span<SocketPoller::Entry> entries, uint32_t timeoutMs, intptr_t wakeSignal);

} // namespace korvane::bsd
