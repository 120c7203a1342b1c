// IPv4 address checks and a minimal DNS client, with which SIP resolves names under a time-out of its own.
// Everything blocks the calling thread and keeps no state.
//
// An address here is a number, as SocketAddress::Ipv4() takes it: 127.0.0.1 is 0x7F000001.
#pragma once

#include "foundation/base/bytes.h"
#include "foundation/base/result.h"
#include "foundation/socket/socket.h"

namespace korvane {

inline constexpr Result kDnsErrNoSuchName = ResultCode(0x810E0003);

enum class IpType { Invalid = 0, Private = 1, Public = 2, LinkLocal = 3 };

bool NetUtility_IsValidIP(std::string_view text);
// 0.0.0.0 is Invalid.
IpType NetUtility_GetIPType(std::string_view text);

// A server that is not configured is 0.
Result NetUtility_GetDNSServers(uint32_t* first, uint32_t* second);

// Sends one A query to port 53 of the server and waits for that server's reply to it; a literal is answered at once.
// Returns 0, -1 or kDnsErrNoSuchName. A woken `stop` ends the wait with -1.
Result NetUtility_DNSResolve(uint32_t server, std::string_view host, uint32_t timeoutSeconds, uint32_t* address,
                             const SocketWaker* stop = nullptr);

// 0 only with an address: the first A record, behind any CNAME records.
Result NetUtility_ParseDNSReply(uint16_t queryId, ByteView reply, uint32_t* address);

// -1 when it was closed already.
Result NetUtility_CloseSocket(Socket* socket);

} // namespace korvane
