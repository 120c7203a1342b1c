// The user agent's sockets: it owns them, cuts what they deliver into messages, and sends each message to where
// it belongs. The user agent serialises all use.
#pragma once

#include <functional>

#include "foundation/socket/socket.h"
#include "streaming/sip/sip_message.h"

namespace korvane {

// Dotted text is taken as it is; a name is looked up at the system's DNS servers, which blocks for a moment.
std::optional<SocketAddress> SIPMsg_URIToAddress(std::string_view uri);

class SipTransport {
public:
    using Deliver = std::function<void(SipMessagePtr)>;

    SipTransport(SIPMsgPool& pool, size_t slotCount, SipResolver resolve)
        : pool_{pool},
          resolve_{resolve ? std::move(resolve) : SipResolver{SIPMsg_URIToAddress}},
          slots_(slotCount),
          datagram_(kMaxReceiveSize)
    {}

    // The address of a Request-URI. A name blocks for the time of its lookup.
    std::optional<SocketAddress> Resolve(std::string_view uri) const { return resolve_(uri); }

    // Sends every later message to this address over UDP, whatever it says itself.
    void SetDestination(const SocketAddress& destination) { fixedDestination_ = destination; }

    // Binds a socket that has no peer yet to `localPort`, or to a free port that it then stores there.
    // A TCP socket without a peer connects to wherever its first request goes.
    bool Add(Socket socket, uint16_t& localPort);
    // The first socket that can deliver something; kInvalidSocket when there is none.
    SocketHandle FirstSocket() const;

    // False when the socket is not ours or has failed. A failed TCP socket is closed.
    bool Receive(SocketHandle socket, const Deliver& deliver);
    // Fails rather than send a message that is not whole.
    bool Send(const TSIPMsg& message);

private:
    static constexpr size_t kMaxReceiveSize = 65536;

    struct Slot {
        Socket socket;
        SocketAddress peer;  // TCP
        std::string pending; // TCP: the beginning of the next message
    };

    SipParseResult TakeMessage(Slot& slot, std::string_view& text, const SocketAddress& source, const Deliver& deliver);
    bool ReceiveStream(Slot& slot, std::string_view bytes, const Deliver& deliver);
    Slot* SelectSlot(SocketKind kind, int connection);
    bool SendDatagram(const Socket& socket, const TSIPMsg& message);
    bool SendOnStream(Slot& slot, const TSIPMsg& message);
    std::optional<SocketAddress> Destination(const TSIPMsg& message) const;

    SIPMsgPool& pool_;
    const SipResolver resolve_;
    std::vector<Slot> slots_;
    std::optional<SocketAddress> fixedDestination_;
    std::vector<uint8_t> datagram_;
    std::string sendBuffer_;
};

} // namespace korvane
