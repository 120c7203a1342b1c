#include "streaming/client/channel_io.h"

#include "foundation/base/trace.h"
#include "foundation/os/clock.h"
#include "foundation/os/thread.h"

namespace korvane {
namespace {

// A wait that no waker can end looks up this often.
constexpr uint32_t kBlindWaitMs = 60;
constexpr uint32_t kNoRoomPauseMs = 16;

Result WaitReadable(HSockLibObject channel, uint32_t waitMs, const SocketWaker& waker, uint32_t& error)
{
    const SocketHandle socket = SocketOf(channel);
    if (socket == kInvalidSocket || !waker.Valid())
        return SockLib_WaitRecv(channel, std::min(waitMs, kBlindWaitMs), &error);
    SocketPoller poller;
    poller.Add(socket);
    const WaitStatus status = poller.Wait(waitMs, &waker);
    return status == WaitStatus::Ready ? kOk : status == WaitStatus::Failed ? kSockErrSocket : kSockErrTimeout;
}

} // namespace

SocketHandle SocketOf(HSockLibObject channel)
{
    SocketHandle socket = kInvalidSocket;
    if (channel)
        // A channel that is there always has its socket; otherwise it stays invalid.
        IgnoreResult(SockLib_GetSocket(channel, &socket));
    return socket;
}

std::optional<ByteView> ReceiveSome(HSockLibObject channel, ByteSpan room, uint32_t waitMs, const SocketWaker& waker)
{
    uint32_t error = 0;
    const Result result = WaitReadable(channel, waitMs, waker, error);
    if (result == kOk || result == kSockErrClosed)
        return ReceiveArrived(channel, room);
    if (result == kSockErrTimeout)
        return room.first(0);
    KORVANE_TRACE(Warning, channel, "recv error: %u\n", error);
    return std::nullopt;
}

std::optional<ByteView> ReceiveArrived(HSockLibObject channel, ByteSpan room)
{
    uint32_t error = 0;
    uint32_t received = 0;
    const Result result = SockLib_Recv(channel, room, &received, &error);
    if ((result == kOk || result == kSockErrTimeout) && received <= room.size())
        return room.first(received);
    KORVANE_TRACE(Warning, channel, "%s: %u\n", result == kSockErrClosed ? "socket closed" : "recv error", error);
    return std::nullopt;
}

SendResult SendAll(HSockLibObject channel, ByteView bytes, uint64_t timeoutMs, const std::atomic<bool>* stop)
{
    const uint64_t deadline = OSTime_GetTickMs64() + timeoutMs;
    for (;;) {
        uint32_t error = 0;
        uint32_t sent = 0;
        Result result = SockLib_WaitSend(channel, kBlindWaitMs, &error);
        if (result == kOk)
            result = SockLib_Send(channel, bytes, &sent, &error);
        if (result != kOk && result != kSockErrTimeout) {
            KORVANE_TRACE(Error, channel, "send error: %u\n", error);
            return SendResult::Failed;
        }
        if (sent >= bytes.size())
            return SendResult::Sent;
        if (OSTime_GetTickMs64() >= deadline || (stop && *stop))
            return SendResult::TimedOut;
        bytes = bytes.subspan(sent);
        if (result == kOk && sent == 0)
            OSThread_Sleep(kNoRoomPauseMs);
    }
}

IoResult ReceiveFromServer(const Socket& socket, ByteSpan room, const SocketAddress& server)
{
    SocketAddress sender;
    const IoResult received = socket.ReceiveFrom(room, &sender);
    if (received.status == IoStatus::Error)
        KORVANE_TRACE(Error, &socket, "recv error: %d\n", received.error);
    return received.Ok() && !sender.SameHost(server) ? IoResult{IoStatus::Lost} : received;
}

} // namespace korvane
