/*
 * Implements the socket seam on POSIX systems with errno, fcntl and poll. The runtime and
 * wake-signal functions do nothing here, because sockets need no start-up and a waker's socket can
 * be polled like the rest. Poll translates each entry's wishes into poll events and the results
 * back into the entry's findings.
 */
#include "foundation/socket/platform.h"

#include <fcntl.h>
#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fstream>
#include <sstream>

namespace korvane {

int SocketRuntime::Acquire()
{
    return 0;
}

void SocketRuntime::Release() {}

int LastSocketError()
{
    return errno;
}

int SystemNameServers(std::array<SocketAddress, 2>& servers)
{
    // Both entries start out invalid, so a file that cannot be opened gives no servers and still
    // returns 0.
    servers = {};
    std::ifstream file{"/etc/resolv.conf"};
    size_t count = 0;
    for (std::string line; count < servers.size() && std::getline(file, line);) {
        std::string keyword, text;
        std::istringstream{line} >> keyword >> text;
        // Only dotted IPv4 counts; a line with an IPv6 server is passed over and takes up no
        // place.
        if (const auto value = ParseDottedIpv4(text); value && keyword == "nameserver")
            servers[count++] = SocketAddress::Ipv4(*value);
    }
    return 0;
}

namespace bsd {

const int kSendFlags = MSG_NOSIGNAL;
const int kDatagramReceiveFlags = MSG_TRUNC; // report a datagram's real length
const int kShutdownBoth = SHUT_RDWR;
const int kShutdownSend = SHUT_WR;
const int kListenerPortOption = SO_REUSEADDR;

ErrorClass Classify(int error)
{
    switch (error) {
    case EAGAIN:
    // A non-blocking connect reports this while it is still under way.
    case EINPROGRESS:
    case EINTR: return ErrorClass::WouldBlock;
    case ECONNREFUSED: return ErrorClass::Refused;
    case EMSGSIZE:
    case ENOBUFS:
    case EHOSTUNREACH: return ErrorClass::DatagramLost;
    default: return ErrorClass::Other;
    }
}

void SetLastSocketError(int error)
{
    errno = error;
}

bool Prepare(SocketHandle handle)
{
    // F_SETFL replaces the status flags instead of adding to them, which suits a new socket that
    // has none to keep.
    return fcntl(Native(handle), F_SETFL, O_NONBLOCK) == 0 && fcntl(Native(handle), F_SETFD, FD_CLOEXEC) == 0;
}

void CloseSocket(SocketHandle handle)
{
    close(Native(handle));
}

// poll costs one system call however it is asked, so the waker's socket is all a wait needs.
void Received(SocketHandle, bool) {}
intptr_t OpenWakeSignal()
{
    return 0;
}
void CloseWakeSignal(intptr_t) {}
void RaiseWakeSignal(intptr_t) {}
void LowerWakeSignal(intptr_t) {}

int Poll(std::span<SocketPoller::Entry> entries, uint32_t timeoutMs, intptr_t)
{
    // One place more than a poller holds, for the waker's socket.
    pollfd watched[SocketPoller::kCapacity + 1];
    for (size_t i = 0; i < entries.size(); ++i) {
        const int events = (entries[i].wantRead ? POLLIN : 0) | (entries[i].wantWrite ? POLLOUT : 0);
        watched[i] = {Native(entries[i].handle), static_cast<short>(events), 0};
    }
    // Timeouts that an int cannot hold become -1, which poll takes as no limit.
    const int timeout = timeoutMs > INT_MAX ? -1 : static_cast<int>(timeoutMs);
    int ready;
    do {
        ready = poll(entries.empty() ? nullptr : watched, entries.size(), timeout);
    } while (ready < 0 && errno == EINTR);

    for (size_t i = 0; ready > 0 && i < entries.size(); ++i) {
        const int found = watched[i].revents;
        // The handle is not an open descriptor. The whole call fails with EBADF, though entries
        // before this one are already filled in.
        if (found & POLLNVAL) {
            errno = EBADF;
            return -1;
        }
        // poll reports these two even when they were not asked for. A reader is told it can read,
        // so that its next receive fetches the error or the end; a writer is told the socket is
        // broken, and never that it is writable.
        const bool ended = found & (POLLERR | POLLHUP);
        entries[i].readable = entries[i].wantRead && (ended || (found & POLLIN));
        entries[i].broken = entries[i].wantWrite && ended;
        entries[i].writable = !ended && (found & POLLOUT);
    }
    return ready;
}

} // namespace bsd
} // namespace korvane
