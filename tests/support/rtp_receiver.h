// Stands where SIPp's answer sends the sound, and takes the RTP packets apart.
#pragma once

#include "foundation/socket/socket.h"
#include "support/sipp.h"

namespace korvane::test {

struct RtpPacket {
    uint16_t typeWord = 0; // version, flags, marker and payload type
    uint16_t sequence = 0;
    uint32_t timestamp = 0;
    uint32_t ssrc = 0;
    Bytes payload;
};

class RtpReceiver {
public:
    // Nothing when no packet comes in time.
    std::optional<RtpPacket> Next(std::chrono::milliseconds limit = kPatience) const
    {
        Bytes datagram(2000);
        if (socket_.WaitReadable(static_cast<uint32_t>(limit.count())) != WaitStatus::Ready)
            return std::nullopt;
        ByteReader in{ByteView{datagram}.first(socket_.Receive(datagram).count)};
        RtpPacket packet{in.U16BE(), in.U16BE(), in.U32BE(), in.U32BE()};
        packet.payload.assign(in.Rest().begin(), in.Rest().end());
        return packet;
    }

private:
    const Socket socket_ = Socket::BindUdp(SocketAddress::Loopback(AddressFamily::Ipv4, sipp::kRtpPort));
};

} // namespace korvane::test
