// The typed view of one packet on its way from a family's receive path to its frame parser: the payload delivered, and
// the packet's own header as the family read it. A view lives for one delivery; what it points to stays the
// deliverer's.
#pragma once

#include "foundation/base/bytes.h"

#include <variant>

namespace korvane {

// Each family declares its own header record; the parsers of a family read only that family's.
struct ReceivedRtp;        // streaming/rtsp/rtp_packet.h
struct TBrevantPacketInfo; // streaming/family3k/brevant_wire.h
struct Packet5KHeader;     // streaming/family456k/media_packet.h

// None for bytes that carry no header of their own: an MJPEG answer, and the 3K stream over HTTP.
using PacketHeader = std::variant<std::monostate, const ReceivedRtp*, const TBrevantPacketInfo*, const Packet5KHeader*>;

struct MediaPacket {
    ByteView bytes; // the payload, behind the packet's header
    PacketHeader header;

    // Null unless the packet came with a header of that kind.
    template <typename Header>
    const Header* HeaderOf() const
    {
        const auto* held = std::get_if<const Header*>(&header);
        return held ? *held : nullptr;
    }
};

} // namespace korvane
