// Reading and writing as the server families do it. A channel is a socket, or what a transport has handed over.
#pragma once

#include "foundation/base/bytes.h"
#include "foundation/net/socklib.h"
#include "foundation/socket/poller.h"

namespace korvane {

// kInvalidSocket for no channel, and for that of a transport such as WinINet.
SocketHandle SocketOf(HSockLibObject channel);

// Waits for bytes until the time is over or the waker is woken, and gives an empty view when none came; it may give up
// earlier. Nothing at all means that the connection has ended or failed.
std::optional<ByteView> ReceiveSome(HSockLibObject channel, ByteSpan room, uint32_t waitMs, const SocketWaker& waker);

// Reads what has already come, without waiting: an empty view when nothing has.
std::optional<ByteView> ReceiveArrived(HSockLibObject channel, ByteSpan room);

enum class SendResult { Sent, TimedOut, Failed };

// A stop counts as a time-out.
SendResult SendAll(HSockLibObject channel, ByteView bytes, uint64_t timeoutMs, const std::atomic<bool>* stop = nullptr);

// A datagram from any other host than the server counts as Lost.
IoResult ReceiveFromServer(const Socket& socket, ByteSpan room, const SocketAddress& server);

} // namespace korvane
