#include "foundation/socket/platform.h"

#include "foundation/os/owner.h"

#include <iphlpapi.h>

#include <algorithm>
#include <mutex>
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

namespace {

// Under Wine a select costs its server five requests and a wait on events one, and on Windows both are system calls.
// So a socket that is waited on for reading gets an event at its first such wait, which the system sets when
// something arrives or the peer closes, and keeps it until it is closed. The event
// resets itself when a wait ends on it, and the system sets it again after a receive that leaves something unread.
// What a wait reported and nobody has read since is reported again at once by the next wait, as select would, and so
// is a stream that a receive found at its end, since the close is signalled once. Datagram sockets keep to select,
// since after a datagram of theirs bounced Wine did not set their event again, and so do listeners, whose event a
// socket they accept would take over and set for its own data.
struct ArrivalSignal {
    SOCKET socket;
    KernelHandle event; // null: select waits on this socket
    bool unread, ended;
};

constexpr long kArrivals = FD_READ | FD_CLOSE;
// Room for the sockets of one wait and the waker's signal.
constexpr size_t kMostArrivalWaits = MAXIMUM_WAIT_OBJECTS - 1;

class ArrivalSignals {
public:
    // Null when the socket cannot have one.
    HANDLE For(SOCKET socket, bool& unread)
    {
        ArrivalSignal* signal = Find(socket);
        if (!signal) {
            const bool stream = Option(socket, SO_TYPE) == SOCK_STREAM && Option(socket, SO_ACCEPTCONN) == 0;
            KernelHandle event{stream ? CreateEventW(nullptr, FALSE, FALSE, nullptr) : nullptr};
            if (event && WSAEventSelect(socket, event.get(), kArrivals) != 0)
                event.reset();
            signal = &signals_.emplace_back(ArrivalSignal{socket, std::move(event), false, false});
        }
        unread = signal->unread || signal->ended;
        return signal->event.get();
    }

    void Reported(SOCKET socket)
    {
        if (ArrivalSignal* signal = Find(socket))
            signal->unread = true;
    }

    void Read(SOCKET socket, bool ended)
    {
        if (ArrivalSignal* signal = Find(socket)) {
            signal->unread = false;
            signal->ended |= ended;
        }
    }

    void Forget(SOCKET socket)
    {
        if (ArrivalSignal* signal = Find(socket)) {
            *signal = std::move(signals_.back());
            signals_.pop_back();
        }
    }

    std::mutex lock;

private:
    static int Option(SOCKET socket, int name)
    {
        int value = -1;
        int length = sizeof value;
        return getsockopt(socket, SOL_SOCKET, name, reinterpret_cast<char*>(&value), &length) == 0 ? value : -1;
    }

    ArrivalSignal* Find(SOCKET socket)
    {
        const auto found = std::ranges::find(signals_, socket, &ArrivalSignal::socket);
        return found == signals_.end() ? nullptr : &*found;
    }

    std::vector<ArrivalSignal> signals_; // one for each socket that was ever waited on, until it closes
};

ArrivalSignals& Arrivals()
{
    static ArrivalSignals* const signals = new ArrivalSignals; // sockets may still close while the DLL unloads
    return *signals;
}

// Keeps the thread's last socket error over the bookkeeping.
class KeptSocketError {
public:
    KeptSocketError() : error_{WSAGetLastError()} {}
    ~KeptSocketError() { WSASetLastError(error_); }
    KeptSocketError(const KeptSocketError&) = delete;
    KeptSocketError& operator=(const KeptSocketError&) = delete;

private:
    const int error_;
};

// -2 when a socket needs select instead.
int AwaitArrivals(std::span<SocketPoller::Entry> entries, uint32_t timeoutMs, intptr_t wakeSignal)
{
    const size_t sockets = entries.size() - (wakeSignal ? 1 : 0);
    if (sockets > kMostArrivalWaits || std::ranges::any_of(entries, &SocketPoller::Entry::wantWrite))
        return -2;
    HANDLE events[MAXIMUM_WAIT_OBJECTS];
    int ready = 0;
    {
        ArrivalSignals& arrivals = Arrivals();
        const std::lock_guard lock{arrivals.lock};
        for (size_t i = 0; i < sockets; ++i) {
            bool unread = false;
            if (!(events[i] = arrivals.For(Native(entries[i].handle), unread)))
                return -2;
            entries[i].readable = unread;
            ready += unread;
        }
    }
    if (ready > 0)
        return ready;
    if (wakeSignal)
        events[sockets] = reinterpret_cast<HANDLE>(wakeSignal);

    const DWORD count = static_cast<DWORD>(entries.size());
    const DWORD found =
        WaitForMultipleObjects(count, events, FALSE, timeoutMs == kSocketWaitForever ? INFINITE : timeoutMs);
    if (found == WAIT_TIMEOUT)
        return 0;
    if (found >= WAIT_OBJECT_0 + count) {
        WSASetLastError(found == WAIT_FAILED ? static_cast<int>(GetLastError()) : WSAEINVAL);
        return -1;
    }
    // The wait names the first of the events that are set. A socket that always has something would hide those after
    // it, so they are looked at too, without waiting.
    for (size_t next = found - WAIT_OBJECT_0;;) {
        entries[next].readable = true;
        ++ready;
        if (++next >= sockets)
            break;
        const DWORD more = WaitForMultipleObjects(static_cast<DWORD>(sockets - next), events + next, FALSE, 0);
        if (more >= WAIT_OBJECT_0 + sockets - next)
            break;
        next += more - WAIT_OBJECT_0;
    }
    ArrivalSignals& arrivals = Arrivals();
    const std::lock_guard lock{arrivals.lock};
    for (const auto& entry : entries.first(sockets)) {
        if (entry.readable)
            arrivals.Reported(Native(entry.handle));
    }
    return ready;
}

} // namespace

void CloseSocket(SocketHandle handle)
{
    ArrivalSignals& arrivals = Arrivals();
    const std::lock_guard lock{arrivals.lock};
    closesocket(Native(handle));
    arrivals.Forget(Native(handle));
}

void Received(SocketHandle handle, bool ended)
{
    const KeptSocketError kept;
    ArrivalSignals& arrivals = Arrivals();
    const std::lock_guard lock{arrivals.lock};
    arrivals.Read(Native(handle), ended);
}

intptr_t OpenWakeSignal()
{
    return reinterpret_cast<intptr_t>(CreateEventW(nullptr, TRUE, FALSE, nullptr));
}

void CloseWakeSignal(intptr_t signal)
{
    if (signal)
        CloseHandle(reinterpret_cast<HANDLE>(signal));
}

void RaiseWakeSignal(intptr_t signal)
{
    if (signal)
        SetEvent(reinterpret_cast<HANDLE>(signal));
}

void LowerWakeSignal(intptr_t signal)
{
    if (signal)
        ResetEvent(reinterpret_cast<HANDLE>(signal));
}

// Reading only, on sockets with events: a wait on those. Otherwise select, not WSAPoll: only its exception set reports
// a refused connect on every version of Windows.
int Poll(std::span<SocketPoller::Entry> entries, uint32_t timeoutMs, intptr_t wakeSignal)
{
    if (entries.empty()) {
        Sleep(timeoutMs);
        return 0;
    }
    if (const int ready = AwaitArrivals(entries, timeoutMs, wakeSignal); ready != -2)
        return ready;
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
