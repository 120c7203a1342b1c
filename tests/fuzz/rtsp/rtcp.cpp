// Rounds of a packet's numbers and an RTCP packet, through the statistics, the report and the frame clock.
#include "streaming/rtsp/frame_clock.h"

#include <cstdlib>

using namespace korvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ByteReader in{{data, size}};
    RtspDescription description;
    description.videoClockRate = in.U32BE();
    FrameClock clock{description};
    TRtpRecvStats stats;
    stats.SetClockRate(description.videoClockRate);
    while (!in.AtEnd()) {
        ReceivedRtp packet;
        packet.header.sequence = in.U16BE();
        packet.header.ssrc = in.U8() % 4; // a few sources, so that one may take another's place
        packet.header.timestamp = in.U32BE();
        const uint32_t now = packet.arrival = in.U32BE();
        stats.CountPacket(packet);
        if (clock.Stamp(MediaKind::Video, packet.header.timestamp, now).milliseconds >= 1000)
            std::abort();
        if (const auto report = stats.ParseRtcp(in.Bytes(in.U8()), now))
            clock.OnSenderReport(MediaKind::Video, *report, now);
        std::array<uint8_t, 64> report;
        ByteWriter out{report};
        stats.ComposeReport(out, now);
    }
    return 0;
}
