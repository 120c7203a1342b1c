#include "streaming/sip/sip_transport.h"

#include <algorithm>

#include "foundation/base/bytes.h"
#include "foundation/digest/random.h"
#include "foundation/net/netutility.h"
#include "streaming/sip/sip_trace.h"

namespace korvane {
namespace {

constexpr uint32_t kSendWaitMs = 5000;
constexpr uint32_t kDnsTimeoutSeconds = 1;

bool BindFreePort(const Socket& socket, uint16_t& port)
{
    constexpr uint32_t kPortCount = 60475;
    const uint32_t first = RandomWord() % kPortCount;
    for (uint32_t i = 0; i < kPortCount; ++i) {
        const auto candidate = static_cast<uint16_t>(kSipDefaultPort + (first + i) % kPortCount);
        if (socket.Bind(SocketAddress::Any(AddressFamily::Ipv4, candidate))) {
            port = candidate;
            return true;
        }
    }
    return false;
}

// A response goes back to the host that sent the request, as RFC 3261 §18.2.2 has it for a sent-by that differs from
// the source: to the source port when the sender asked for it (RFC 3581), else to the port in its Via. The host in Via
// is only the sender's word: following it would let anyone aim our answers at a third host, or stall the call with a
// name to look up.
std::optional<SocketAddress> ResponseDestination(const TSIPVia& via)
{
    if (!via.source.Valid())
        return std::nullopt;
    if (via.rport != 0)
        return via.source;
    return via.source.WithPort(via.port != 0 ? via.port : kSipDefaultPort);
}

} // namespace

std::optional<SocketAddress> SIPMsg_URIToAddress(std::string_view uri)
{
    const auto where = SIPMsg_ParseUriHost(uri);
    if (!where)
        return std::nullopt;
    if (const auto dotted = ParseDottedIpv4(where->host))
        return SocketAddress::Ipv4(*dotted, where->port);

    uint32_t servers[2] = {};
    // Without DNS servers both stay zero and are skipped.
    IgnoreResult(NetUtility_GetDNSServers(&servers[0], &servers[1]));
    for (const uint32_t server : servers) {
        uint32_t address = 0;
        if (server != 0 && NetUtility_DNSResolve(server, where->host, kDnsTimeoutSeconds, &address) == kOk)
            return SocketAddress::Ipv4(address, where->port);
    }
    return std::nullopt;
}

std::optional<SocketAddress> SipTransport::Destination(const TSIPMsg& message) const
{
    if (!message.IsRequest())
        return ResponseDestination(message.via);
    if (message.destination)
        return message.destination->Valid() ? message.destination : std::nullopt;
    return Resolve(message.requestUri);
}

bool SipTransport::Add(Socket socket, uint16_t& localPort)
{
    const auto slot = std::ranges::find_if(slots_, [](const Slot& each) { return !each.socket; });
    if (slot == slots_.end())
        return false;
    const SocketAddress peer = socket.PeerAddress();
    const bool bound =
        peer.Valid() || (localPort == 0 ? BindFreePort(socket, localPort)
                                        : socket.Bind(SocketAddress::Any(AddressFamily::Ipv4, localPort)));
    if (!bound) {
        SIP_TRACE("[SIPUA_SetSocket] UDP socket bind error %d\r\n", LastSocketError());
        return false;
    }
    *slot = {std::move(socket), peer, {}};
    return true;
}

SocketHandle SipTransport::FirstSocket() const
{
    for (const Slot& slot : slots_) {
        if (slot.socket && (slot.socket.Kind() == SocketKind::Udp || slot.peer.Valid()))
            return slot.socket.Handle();
    }
    return kInvalidSocket;
}

bool SipTransport::Receive(SocketHandle socket, const Deliver& deliver)
{
    const auto slot = std::ranges::find(slots_, socket, [](const Slot& each) { return each.socket.Handle(); });
    if (slot == slots_.end()) {
        SIP_TRACE("[SIPUA_RecvSIPMessage] Unmatched socket\r\n");
        return false;
    }

    const bool isStream = slot->socket.Kind() == SocketKind::Tcp;
    SocketAddress source;
    const IoResult got = isStream ? slot->socket.Receive(datagram_) : slot->socket.ReceiveFrom(datagram_, &source);
    if (got.status == IoStatus::WouldBlock || got.status == IoStatus::Lost)
        return true;
    std::string_view text = AsText(ByteView{datagram_}.first(got.count));

    if (!isStream) {
        if (got.Ok() && TakeMessage(*slot, text, source, deliver) != SipParseResult::Complete)
            SIP_TRACE("[SIPUA] Message parse error!\r\n");
        return got.Ok();
    }
    if (got.Ok() && ReceiveStream(*slot, text, deliver))
        return true;
    SIP_TRACE("SIPUA socket closed %d!\r\n", got.error);
    *slot = {};
    return false;
}

// False when the stream has lost its framing, which nothing can restore.
bool SipTransport::ReceiveStream(Slot& slot, std::string_view bytes, const Deliver& deliver)
{
    // Delivering may send, and a failed send clears the slot.
    std::string received = std::move(slot.pending.append(bytes));
    std::string_view text = received;
    SipParseResult result;
    do {
        result = TakeMessage(slot, text, slot.peer, deliver);
    } while (result == SipParseResult::Complete && slot.socket);
    slot.pending = text;
    return slot.socket && result != SipParseResult::Malformed && text.size() < kMaxReceiveSize;
}

// Takes one message off the front of `text`.
SipParseResult SipTransport::TakeMessage(Slot& slot, std::string_view& text, const SocketAddress& source,
                                         const Deliver& deliver)
{
    const SipTransportKind transport =
        slot.socket.Kind() == SocketKind::Tcp ? SipTransportKind::Tcp : SipTransportKind::Udp;
    SipMessagePtr message = pool_.GetAvailable();
    if (!message)
        return SipParseResult::HeadersIncomplete;
    size_t consumed = 0;
    const SipParseResult result = SIPMsg_Parse(*message, text, transport, consumed);
    text.remove_prefix(consumed);
    if (result != SipParseResult::Complete || message->via.transport != transport)
        return result;

    message->connection = static_cast<int>(&slot - slots_.data());
    message->via.source = source;
    SIP_TRACE("RecvMsg %s addr=%s port=%d\r\n",
              (message->IsRequest() ? message->method : std::to_string(message->statusCode)).c_str(),
              source.HostText().c_str(), source.Port());
    deliver(std::move(message));
    return result;
}

SipTransport::Slot* SipTransport::SelectSlot(SocketKind kind, int connection)
{
    for (Slot& slot : slots_) {
        const bool wanted = kind == SocketKind::Udp || connection < 0 || &slot - slots_.data() == connection;
        if (wanted && slot.socket && slot.socket.Kind() == kind)
            return &slot;
    }
    return nullptr;
}

bool SipTransport::Send(const TSIPMsg& message)
{
    const bool isStream = !fixedDestination_ && message.via.transport == SipTransportKind::Tcp;
    Slot* slot = SelectSlot(isStream ? SocketKind::Tcp : SocketKind::Udp, message.connection);
    if (!slot) {
        SIP_TRACE("[SIPUA] Send fail! Invalid send socket, socket closed?\r\n");
        return false;
    }
    if (!SIPMsg_Compose(message, sendBuffer_))
        return false;
    if (sendBuffer_.size() > kSipMtuSize) {
        SIP_TRACE("SIPUA_SockMan_SendMessage(): packet length over MTU_SIZE!!\r\n");
        return false;
    }
    if (!isStream)
        return SendDatagram(slot->socket, message);
    if (SendOnStream(*slot, message))
        return true;
    *slot = {};
    return false;
}

bool SipTransport::SendDatagram(const Socket& socket, const TSIPMsg& message)
{
    const auto to = fixedDestination_ ? fixedDestination_ : Destination(message);
    if (!to)
        return false;
    SIP_TRACE("Send addr=%s port=%d\r\n", to->HostText().c_str(), to->Port());
    IoResult sent = socket.SendTo(AsBytes(sendBuffer_), *to);
    if (sent.status == IoStatus::WouldBlock && socket.WaitWritable(kSendWaitMs) == WaitStatus::Ready)
        sent = socket.SendTo(AsBytes(sendBuffer_), *to);
    if (!sent.Ok())
        SIP_TRACE("SIPUA_SockMan_SendMessage() send failed Error Code: %d\r\n", sent.error);
    return sent.Ok();
}

bool SipTransport::SendOnStream(Slot& slot, const TSIPMsg& message)
{
    if (!slot.peer.Valid()) {
        const auto to = Destination(message);
        if (!to || !slot.socket.Connect(*to) || slot.socket.WaitConnected(kSendWaitMs) != WaitStatus::Ready)
            return false;
        slot.socket.SetNoDelay(true);
        slot.peer = *to;
    }
    return slot.socket.SendAll(AsBytes(sendBuffer_), kSendWaitMs).Ok();
}

} // namespace korvane
