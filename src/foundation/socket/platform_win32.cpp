#include "foundation/socket/platform.h"

#include <iphlpapi.h>

#include <vector>

namespace korvane {

static_assert(FD_SETSIZE > SocketPoller::kCapacity);

int SocketRuntime::Acquire()
{
    WSADATA granted;
    return WSAStartup(MAKEWORD(2, 0), &granted);
}

void SocketRuntime::Release()
{
    WSACleanup();
}

int LastSocketError()
{
    return WSAGetLastError();
}

int SystemNameServers(std::array<SocketAddress, 2>& servers)
{
    servers = {};
    std::vector<FIXED_INFO> storage(1);
    ULONG size = sizeof(FIXED_INFO);
    DWORD error = GetNetworkParams(storage.data(), &size);
    if (error == ERROR_BUFFER_OVERFLOW) {
        storage.resize(size / sizeof(FIXED_INFO) + 1);
        error = GetNetworkParams(storage.data(), &size);
    }
    if (error != ERROR_SUCCESS)
        return static_cast<int>(error);
    size_t count = 0;
    for (const IP_ADDR_STRING* entry = &storage[0].DnsServerList; entry && count < servers.size();
         entry = entry->Next) {
        if (const auto value = ParseDottedIpv4(entry->IpAddress.String))
            servers[count++] = SocketAddress::Ipv4(*value);
    }
    return 0;
}

namespace bsd {

const int kSendFlags = 0;
const int kDatagramReceiveFlags = 0;
const int kShutdownBoth = SD_BOTH;
const int kShutdownSend = SD_SEND;
const int kListenerPortOption = SO_EXCLUSIVEADDRUSE;

ErrorClass Classify(int error)
{
    switch (error) {
    case WSAEWOULDBLOCK:
    case WSAEINPROGRESS: return ErrorClass::WouldBlock;
    case WSAECONNREFUSED: return ErrorClass::Refused;
    // On UDP the two resets only say that an earlier datagram of ours bounced.
    case WSAECONNRESET:
    case WSAENETRESET:
    case WSAEMSGSIZE:
    case WSAENOBUFS:
    case WSAEHOSTUNREACH: return ErrorClass::DatagramLost;
    default: return ErrorClass::Other;
    }
}

void SetLastSocketError(int error)
{
    WSASetLastError(error);
}

bool Prepare(SocketHandle handle)
{
    SetHandleInformation(reinterpret_cast<HANDLE>(handle), HANDLE_FLAG_INHERIT, 0);
    u_long on = 1;
    return ioctlsocket(Native(handle), FIONBIO, &on) == 0;
}

void CloseSocket(SocketHandle handle)
{
    closesocket(Native(handle));
}

// select, not WSAPoll: only its exception set reports a refused connect on every version of Windows.
int Poll(std::span<SocketPoller::Entry> entries, uint32_t timeoutMs)
{
    if (entries.empty()) {
        Sleep(timeoutMs);
        return 0;
    }
    fd_set reading, writing, failing;
    reading.fd_count = writing.fd_count = failing.fd_count = 0;
    for (const auto& entry : entries) {
        if (entry.wantRead)
            reading.fd_array[reading.fd_count++] = Native(entry.handle);
        if (entry.wantWrite)
            writing.fd_array[writing.fd_count++] = failing.fd_array[failing.fd_count++] = Native(entry.handle);
    }
    timeval limit{static_cast<long>(timeoutMs / 1000), static_cast<long>(timeoutMs % 1000 * 1000)};
    const int ready = select(0, &reading, &writing, &failing, timeoutMs == kSocketWaitForever ? nullptr : &limit);
    if (ready <= 0)
        return ready;
    for (auto& entry : entries) {
        entry.readable = FD_ISSET(Native(entry.handle), &reading);
        entry.broken = FD_ISSET(Native(entry.handle), &failing);
        entry.writable = !entry.broken && FD_ISSET(Native(entry.handle), &writing);
    }
    return ready;
}

} // namespace bsd
} // namespace korvane
