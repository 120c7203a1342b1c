#include "foundation/net/netutility.h"

#include "foundation/base/trace.h"
#include "foundation/digest/random.h"

#include <chrono>

namespace korvane {
namespace {

// RFC 1035 §2.3.4 and §4.1.
constexpr uint16_t kDnsPort = 53;
constexpr size_t kMaxMessage = 524;
constexpr size_t kHeaderSize = 12;
constexpr size_t kMaxLabel = 63;
constexpr size_t kMaxName = 255;
constexpr uint8_t kPointerBits = 0xC0;
constexpr uint16_t kFlagResponse = 0x8000;
constexpr uint16_t kFlagRecursionDesired = 0x0100;
constexpr uint16_t kResponseCodeMask = 0x000F;
constexpr uint16_t kNameError = 3;
constexpr uint16_t kTypeA = 1;
constexpr uint16_t kTypeCname = 5;
constexpr uint16_t kClassInternet = 1;

bool ComposeQuery(ByteWriter& out, uint16_t id, std::string_view host)
{
    out.U16BE(id);
    out.U16BE(kFlagRecursionDesired);
    out.U16BE(1); // one question
    out.Zeros(6); // and no records
    do {
        const std::string_view label = TakeUntil(host, '.');
        if (label.empty() || label.size() > kMaxLabel)
            return false;
        out.U8(static_cast<uint8_t>(label.size()));
        out.Text(label);
    } while (!host.empty());
    out.U8(0);
    if (out.Position() > kHeaderSize + kMaxName)
        return false;
    out.U16BE(kTypeA);
    out.U16BE(kClassInternet);
    return out.Ok();
}

// A name is labels up to a zero byte or a compression pointer, which need not be followed to get past it.
void SkipName(ByteReader& in)
{
    const size_t start = in.Position();
    while (const uint8_t length = in.U8()) {
        if ((length & kPointerBits) == kPointerBits)
            return in.Skip(1);
        in.Skip(length);
        if (length > kMaxLabel || in.Position() - start >= kMaxName)
            return in.Fail();
    }
}

// Our identifier, and our question echoed unless the server reports an error without one.
bool Answers(ByteView reply, ByteView query)
{
    ByteReader in{reply};
    const bool sameId = in.U16BE() == ByteReader{query}.U16BE();
    const uint16_t flags = in.U16BE();
    const uint16_t questions = in.U16BE();
    in.Skip(kHeaderSize - in.Position());
    if (!in.Ok() || !sameId || !(flags & kFlagResponse))
        return false;
    const std::string_view question = AsText(query.subspan(kHeaderSize));
    return questions == 0 || EqualsNoCase(in.Text(question.size()), question);
}

Result Exchange(const SocketAddress& server, ByteView query, uint32_t timeoutSeconds, uint32_t* address,
                const SocketWaker* stop)
{
    using namespace std::chrono;
    const Socket socket = Socket::Open(AddressFamily::Ipv4, SocketKind::Udp);
    if (!socket || !socket.SendTo(query, server).Ok())
        return kFailed;

    const auto deadline = steady_clock::now() + seconds{timeoutSeconds};
    for (;;) {
        const auto left = std::min<int64_t>(ceil<milliseconds>(deadline - steady_clock::now()).count(), INT32_MAX);
        if (left <= 0 || socket.WaitReadable(static_cast<uint32_t>(left), stop) != WaitStatus::Ready)
            return kFailed;
        uint8_t buffer[kMaxMessage];
        SocketAddress sender;
        const IoResult received = socket.ReceiveFrom(buffer, &sender);
        if (received.status == IoStatus::Error) {
            KORVANE_TRACE(Error, nullptr, "[NetUtility_DNSResolve] recvfrom failed (%d)\r\n", received.error);
            return kFailed;
        }
        const ByteView reply{buffer, received.count};
        if (sender == server && Answers(reply, query))
            return NetUtility_ParseDNSReply(ByteReader{query}.U16BE(), reply, address);
    }
}

} // namespace

bool NetUtility_IsValidIP(std::string_view text)
{
    return ParseDottedIpv4(text).has_value();
}

IpType NetUtility_GetIPType(std::string_view text)
{
    const uint32_t value = ParseDottedIpv4(text).value_or(0);
    const auto within = [value](std::string_view network, int prefixBits) {
        return (value ^ *ParseDottedIpv4(network)) >> (32 - prefixBits) == 0;
    };
    if (value == 0)
        return IpType::Invalid;
    if (within("10.0.0.0", 8) || within("172.16.0.0", 12) || within("192.168.0.0", 16))
        return IpType::Private;
    return within("169.254.0.0", 16) ? IpType::LinkLocal : IpType::Public;
}

Result NetUtility_GetDNSServers(uint32_t* first, uint32_t* second)
{
    if (!first || !second)
        return kFailed;
    const auto query = [&] {
        std::array<SocketAddress, 2> servers;
        const int error = SystemNameServers(servers);
        if (error != 0)
            KORVANE_TRACE(Error, nullptr, "Call to GetNetworkParams failed. Return Value: %08x\n", error);
        *first = servers[0].Ipv4Value();
        *second = servers[1].Ipv4Value();
        return error == 0 ? kOk : kFailed;
    };
    return CatchOutOfMemory(query, kFailed);
}

Result NetUtility_DNSResolve(uint32_t server, std::string_view host, uint32_t timeoutSeconds, uint32_t* address,
                             const SocketWaker* stop)
{
    if (server == 0) {
        KORVANE_TRACE(Error, nullptr, "[NetUtility_DNSResolve] Need DNS server IP\r\n");
        return kFailed;
    }
    if (host.empty() || !address || timeoutSeconds == 0) {
        KORVANE_TRACE(Error, nullptr, "[NetUtility_DNSResolve] Invalid argument\r\n");
        return kFailed;
    }
    if (const auto literal = ParseDottedIpv4(host)) {
        *address = *literal;
        return kOk;
    }
    uint8_t buffer[kMaxMessage];
    ByteWriter query{buffer};
    if (!ComposeQuery(query, static_cast<uint16_t>(RandomWord()), host))
        return kFailed;
    return Exchange(SocketAddress::Ipv4(server, kDnsPort), query.Written(), timeoutSeconds, address, stop);
}

Result NetUtility_ParseDNSReply(uint16_t queryId, ByteView reply, uint32_t* address)
{
    ByteReader in{reply};
    const uint16_t id = in.U16BE();
    const uint16_t flags = in.U16BE();
    const uint16_t questions = in.U16BE();
    const uint16_t answers = in.U16BE();
    in.Skip(4); // the counts of authority and additional records
    if (!address || !in.Ok() || id != queryId || !(flags & kFlagResponse))
        return kFailed;
    if (const uint16_t code = flags & kResponseCodeMask)
        return code == kNameError ? kDnsErrNoSuchName : kFailed;

    SkipName(in);
    if (questions != 1 || in.U16BE() != kTypeA || in.U16BE() != kClassInternet)
        return kFailed;
    for (uint16_t i = 0; i < answers && in.Ok(); ++i) {
        SkipName(in);
        const uint16_t type = in.U16BE();
        const uint16_t recordClass = in.U16BE();
        in.Skip(4); // time to live
        const ByteView data = in.Bytes(in.U16BE());
        if (type == kTypeCname)
            continue;
        if (type != kTypeA || recordClass != kClassInternet || data.size() != sizeof *address)
            break;
        *address = ByteReader{data}.U32BE();
        return kOk;
    }
    return kFailed;
}

Result NetUtility_CloseSocket(Socket* socket)
{
    if (!socket || !socket->Valid())
        return kFailed;
    socket->Close();
    return kOk;
}

} // namespace korvane
