// Waiting on several sockets at once, and waking a waiter from another thread so that stops are prompt.
//
//     poller.Clear();
//     poller.Add(rtp, SocketInterest::Read);
//     if (poller.Wait(500, &stop) == WaitStatus::Ready && poller.Readable(rtp)) ...
//
// A poller belongs to one thread and never allocates. It does not own the sockets.
#pragma once

#include "foundation/os/owner.h"
#include "foundation/socket/socket.h"

#include <array>
#include <atomic>
#include <mutex>

namespace korvane {
namespace bsd {
void CloseWakeSignal(intptr_t signal);
} // namespace bsd

// Like a manual-reset event: after Wake(), every wait that names it returns Woken until Reset(). Thread-safe.
class SocketWaker {
public:
    SocketWaker();
    SocketWaker(const SocketWaker&) = delete;
    SocketWaker& operator=(const SocketWaker&) = delete;
    // False when the system had no socket for it; a wake then only takes effect at the next wait.
    bool Valid() const { return socket_.Valid(); }
    void Wake();
    void Reset();
    bool Woken() const { return woken_; }
    SocketHandle Handle() const { return socket_.Handle(); }
    // Raised with the socket where the system waits on it more cheaply; 0 where there is none.
    intptr_t Signal() const { return signal_.get(); }

private:
    Socket socket_;
    const Owner<intptr_t, bsd::CloseWakeSignal> signal_;
    std::mutex mutex_;
    std::atomic<bool> woken_{false};
};

enum class SocketInterest { Read, Write, ReadWrite };

class SocketPoller {
public:
    static constexpr size_t kCapacity = 128;

    struct Entry {
        SocketHandle handle;
        bool wantRead, wantWrite;
        bool readable, writable, broken;
    };

    void Clear() { count_ = 0; }
    // False for an invalid socket or a full poller. Adding a socket twice joins the interests.
    bool Add(SocketHandle handle, SocketInterest interest = SocketInterest::Read);
    bool Add(const Socket& socket, SocketInterest interest = SocketInterest::Read)
    {
        return Add(socket.Handle(), interest);
    }

    // Woken wins over Ready. With nothing added it just waits.
    WaitStatus Wait(uint32_t timeoutMs, const SocketWaker* waker = nullptr);

    // The findings of the last Wait(). Broken: a socket watched for writing was refused or reset.
    bool Readable(SocketHandle handle) const { return Has(handle, &Entry::readable); }
    bool Writable(SocketHandle handle) const { return Has(handle, &Entry::writable); }
    bool Broken(SocketHandle handle) const { return Has(handle, &Entry::broken); }
    bool Readable(const Socket& socket) const { return Readable(socket.Handle()); }
    bool Writable(const Socket& socket) const { return Writable(socket.Handle()); }
    bool Broken(const Socket& socket) const { return Broken(socket.Handle()); }

private:
    bool Has(SocketHandle handle, bool Entry::*finding) const;

    std::array<Entry, kCapacity + 1> entries_; // one more for the waker
    size_t count_ = 0;
};

} // namespace korvane
