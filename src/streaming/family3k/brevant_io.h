// The waits that the control and the media channel share. Each ends at its deadline or when the run is stopped.
#pragma once

#include "foundation/base/bytes.h"
#include "foundation/os/clock.h"
#include "foundation/socket/poller.h"

namespace korvane {

enum class BrevantIo { Done, TimedOut, Stopped, Broken };

// Done when there is something to receive. The deadline is a value of OSTime_GetTickMs64.
inline BrevantIo Brevant_AwaitData(const Socket& socket, uint64_t deadline, const SocketWaker& stop)
{
    const uint64_t now = OSTime_GetTickMs64();
    if (now >= deadline)
        return BrevantIo::TimedOut;
    switch (socket.WaitReadable(static_cast<uint32_t>(std::min<uint64_t>(deadline - now, INT32_MAX)), &stop)) {
    case WaitStatus::Ready: return BrevantIo::Done;
    case WaitStatus::TimedOut: return BrevantIo::TimedOut;
    case WaitStatus::Woken: return BrevantIo::Stopped;
    default: return BrevantIo::Broken;
    }
}

// Fills `missing` from a stream and leaves in it what is still to come, so that a read can go on after a time-out.
inline BrevantIo Brevant_ReceiveAll(const Socket& socket, ByteSpan& missing, uint64_t deadline, const SocketWaker& stop)
{
    while (!missing.empty()) {
        if (stop.Woken())
            return BrevantIo::Stopped;
        const IoResult received = socket.Receive(missing);
        if (received.Ok())
            missing = missing.subspan(received.count);
        else if (received.status != IoStatus::WouldBlock)
            return BrevantIo::Broken;
        else if (const BrevantIo wait = Brevant_AwaitData(socket, deadline, stop); wait != BrevantIo::Done)
            return wait;
    }
    return BrevantIo::Done;
}

} // namespace korvane
