// Reading and writing a connection that the HTTP client has handed over, be it a socket or a transport's channel.
#pragma once

#include "foundation/base/bytes.h"
#include "foundation/net/socklib.h"
#include "foundation/socket/poller.h"

namespace korvane {

// False for the channel of a transport, such as WinINet.
bool IsSocket(HSockLibObject channel);

// Waits for bytes until the time is over or the waker is woken, and gives an empty view when none came; it may give up
// earlier. Nothing at all means that the connection has ended or failed.
std::optional<ByteView> ReceiveSome(HSockLibObject channel, ByteSpan room, uint32_t waitMs, const SocketWaker& waker);

enum class SendResult { Sent, TimedOut, Failed };

// A stop counts as a time-out.
SendResult SendAll(HSockLibObject channel, ByteView bytes, uint64_t timeoutMs, const std::atomic<bool>* stop = nullptr);

} // namespace korvane
