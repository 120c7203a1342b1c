/*
 * Lets a thread wait on a set of sockets while another thread can cut that wait short. Add gathers
 * handles and interests in a fixed array, Wait passes the array to bsd::Poll, which writes its
 * findings into the same entries, and Has reads them back. The waker joins a wait as one extra
 * entry behind the added ones, and its flag is checked before and after polling.
 */
#include "foundation/socket/poller.h"

#include "foundation/socket/platform.h"

namespace korvane {

// A UDP socket connected to itself: Winsock's select waits on nothing but sockets, and nobody else can send to it.
SocketWaker::SocketWaker()
    : socket_{Socket::BindUdp(SocketAddress::Loopback(AddressFamily::Ipv4))}, signal_{bsd::OpenWakeSignal()}
{
    if (socket_ && !socket_.Connect(socket_.LocalAddress()))
        socket_.Close();
}

void SocketWaker::Wake()
{
    const std::lock_guard lock{mutex_};
    const uint8_t token[1] = {};
    // Repeated wakes stop here, so at most one token is queued until the next Reset.
    if (woken_.exchange(true))
        return;
    bsd::RaiseWakeSignal(signal_.get());
    if (socket_)
        socket_.Send(token);
}

void SocketWaker::Reset()
{
    constexpr uint32_t kDeliveryMs = 100; // loopback delivery need not have finished when the send returned
    const std::lock_guard lock{mutex_};
    if (!woken_.exchange(false))
        return;
    bsd::LowerWakeSignal(signal_.get());
    if (!socket_)
        return;
    // A token left unread would make the socket readable and end a later wait as Woken although
    // nobody woke it.
    socket_.WaitReadable(kDeliveryMs);
    for (uint8_t token[1]; socket_.Receive(token).Ok();) {
    }
}

bool SocketPoller::Add(SocketHandle handle, SocketInterest interest)
{
    size_t index = 0;
    while (index < count_ && entries_[index].handle != handle)
        ++index;
    // A socket already in a full poller is found before index reaches kCapacity, so its interests
    // can still be joined.
    if (handle == kInvalidSocket || index == kCapacity)
        return false;
    Entry& entry = entries_[index];
    if (index == count_) {
        entry = Entry{};
        entry.handle = handle;
        ++count_;
    }
    entry.wantRead |= interest != SocketInterest::Write;
    entry.wantWrite |= interest != SocketInterest::Read;
    return true;
}

WaitStatus SocketPoller::Wait(uint32_t timeoutMs, const SocketWaker* waker)
{
    for (Entry& entry : std::span{entries_}.first(count_))
        entry.readable = entry.writable = entry.broken = false;
    if (waker && waker->Woken())
        return WaitStatus::Woken;

    const bool wakeable = waker && waker->Valid();
    // The array's spare slot keeps this in range at count_ == kCapacity. It is cleared even
    // without a waker, because wake.readable is read below either way.
    Entry& wake = entries_[count_] = Entry{};
    if (wakeable) {
        wake.handle = waker->Handle();
        wake.wantRead = true;
    }
    const int ready =
        bsd::Poll(std::span{entries_}.first(count_ + wakeable), timeoutMs, wakeable ? waker->Signal() : 0);
    if (wake.readable || (waker && waker->Woken()))
        return WaitStatus::Woken;
    if (ready < 0)
        return WaitStatus::Failed;
    return ready == 0 ? WaitStatus::TimedOut : WaitStatus::Ready;
}

bool SocketPoller::Has(SocketHandle handle, bool Entry::*finding) const
{
    for (const Entry& entry : std::span{entries_}.first(count_)) {
        if (entry.handle == handle)
            return entry.*finding;
    }
    return false;
}

} // namespace korvane
