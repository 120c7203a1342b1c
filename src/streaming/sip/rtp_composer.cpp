/*
 * Builds RTP headers backwards from the payload, inside the packet's own buffer. Set-up stores the
 * starting values and prepares the CNAME item once; each composed packet then takes its sequence
 * number and time stamp from the session and moves both on. A session with a zero clock rate is
 * refused, so set-up has to come first.
 */
#include "streaming/sip/rtp_composer.h"

#include "streaming/sip/sip_trace.h"

namespace korvane {
namespace {

constexpr uint8_t kVersion2 = 0x80;
constexpr uint8_t kExtensionBit = 0x10;
constexpr uint8_t kMarkerBit = 0x80;
constexpr uint8_t kPayloadTypeMask = 0x7F;
constexpr uint8_t kSdesCname = 1;
constexpr size_t kWordSize = 4;
constexpr int64_t kGapMs = 5000;

uint16_t ExtensionProfile(uint32_t payloadType)
{
    constexpr uint32_t kVideoPayloadType = 96;
    return payloadType == kVideoPayloadType ? 0x5282 : 0x3897;
}

uint32_t AdvanceTimestamp(TRtpComposerSession& session, const TRtpSendPacket& packet)
{
    const int64_t captureMs = int64_t{packet.captureSeconds} * 1000 + packet.captureMilliseconds;
    // The first packet has no predecessor, so it carries the initial time stamp unchanged.
    const int64_t elapsedMs = session.started ? captureMs - session.lastCaptureMs : 0;
    session.gap |= elapsedMs > kGapMs;
    session.started = true;
    session.lastCaptureMs = captureMs;
    // At 8000 Hz, packets captured 20 ms apart differ by 20 * 8 = 160.
    session.next.timestamp += static_cast<uint32_t>(elapsedMs) * (session.next.clockRate / 1000);
    return session.next.timestamp;
}

} // namespace

size_t RTPRTCP_ComposeSDESItem(uint8_t type, ByteSpan out, std::string_view text)
{
    ByteWriter item{out};
    item.U8(type);
    item.U8(static_cast<uint8_t>(text.size()));
    if (text.size() < UINT8_MAX) {
        item.Text(text);
        // Adds one to four zeros, so a terminator follows even a full word: six characters give 8
        // bytes, then 12.
        item.Zeros(kWordSize - item.Position() % kWordSize);
    }
    return item.Ok() ? item.Position() : 0;
}

Result RTPRTCP_InitSession(TRtpComposerSession* session, const TRtpComposerInit& init)
{
    if (!session)
        return kFailed;
    *session = {.next = init};
    return CatchOutOfMemory([&] {
        const std::string cname = "QUENMAR@" + SocketAddress::Ipv4(init.localHost.Ipv4Value()).HostText();
        SIP_TRACE("CNAME=%s\n", cname.c_str());
        // The longest IPv4 text makes 2 + 8 + 15 = 25 bytes, padded to 28, which fits the 32 of
        // the field.
        RTPRTCP_ComposeSDESItem(kSdesCname, session->cnameItem, cname);
        return kOk;
    });
}

Result RTPRTCP_ComposeRTP(TRtpComposerSession* session, TRtpSendPacket& packet)
{
    const bool extended = packet.extensionLength != 0;
    const size_t headerSize = kRtpFixedHeaderSize + (extended ? kWordSize + packet.extensionLength : 0);
    // Checked before anything changes, so a refused packet uses up no sequence number and the
    // subtraction below cannot wrap.
    if (!session || session->next.clockRate == 0 || packet.offset > packet.buffer.size() ||
        packet.offset < headerSize || packet.extensionLength % kWordSize != 0)
        return kFailed;

    // With 8 extension bytes the header takes 12 + 4 + 8 = 24: offset 100 becomes 76, 16 bytes are
    // written, and the extension at 92 stays untouched.
    packet.offset -= headerSize;
    ByteWriter header{packet.buffer.subspan(packet.offset, headerSize)};
    header.U8(kVersion2 | (extended ? kExtensionBit : 0));
    header.U8(static_cast<uint8_t>((packet.marker ? kMarkerBit : 0) | (session->next.payloadType & kPayloadTypeMask)));
    header.U16BE(session->next.sequence++);
    header.U32BE(AdvanceTimestamp(*session, packet));
    header.U32BE(session->next.ssrc);
    if (extended) {
        header.U16BE(ExtensionProfile(session->next.payloadType));
        header.U16BE(static_cast<uint16_t>(packet.extensionLength / kWordSize));
    }
    return kOk;
}

} // namespace korvane
