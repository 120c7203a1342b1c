// Reads an RTP packet (RFC 3550 §5.1) and the tagged records of the maker's header extension, into the one record of a
// received packet that the receive path hands on. A TRtpExtInfo serves one medium on one thread.
#pragma once

#include "foundation/base/bytes.h"
#include "foundation/base/result.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

// What an interleaved frame can carry; a datagram is no longer. Links with jumbo frames carry packets of 6000 bytes
// and more.
inline constexpr size_t kRtpMaxPacket = 65535;

// Seconds since 1970 in a live stream, and the position in a recording.
struct CaptureTime {
    uint32_t seconds = 0;
    uint32_t milliseconds = 0;

    bool operator==(const CaptureTime&) const = default;
};

// The fixed header of an RTP packet, and views of its header extension and payload.
struct RtpHeader {
    bool marker = false;
    uint8_t payloadType = 0;
    uint16_t sequence = 0;
    uint32_t timestamp = 0;
    uint32_t ssrc = 0;
    std::optional<uint16_t> extensionProfile;
    ByteView extension; // the extension's words, behind its profile and length
    ByteView payload;   // without the padding
};

// Nothing for a packet that is not RTP version 2, or whose lengths go beyond it.
std::optional<RtpHeader> ParseRtp(ByteView packet);

// What one packet's extension held. The views last until the next packet is read.
struct RtpExtRecords {
    bool textChanged = false;
    bool shortTextChanged = false;
    std::optional<ByteView> videoConfig;
    std::optional<ByteView> audioConfig;
    std::optional<ByteView> userData;
    std::optional<ByteView> mediaWords;
    std::optional<ByteView> header; // the value of the record that places the payload
    ByteView upToHeader;            // from the first record to the end of that value
};

struct TRtpExtInfo {
    RtpExtRecords records;
    std::string text;
    std::string shortText;

    // A block of records may be spread over the extensions of consecutive packets.
    std::vector<uint8_t> block;
    std::optional<uint16_t> blockSequence; // of the packet that added to the unfinished block last
};

// One RTP packet as the session received it. The views point into the session's packet buffer and into the medium's
// TRtpExtInfo, and last until its next packet is read.
struct ReceivedRtp {
    RtpHeader header;
    uint32_t arrival = 0; // the middle 32 bits of the local NTP time when it came (NtpMiddleNow)
    CaptureTime capture;  // not in the packet: the family works it out
    RtpExtRecords records;
    std::string_view text; // the extension's texts as they stand, which earlier packets may have set
    std::string_view shortText;
    // The media, to the end of the packet without its padding: `header.payload`, unless the maker's records place
    // their start elsewhere.
    ByteView payload;
    bool payloadHasServerHeader = false;       // the payload begins inside the extension, with a DataPacket header
    uint32_t serverHeaderBytesInExtension = 0; // of the payload; only one of the two profiles tells
};

// The packet is the first `length` bytes of `buffer`; a payload that began in earlier fragments is put together in the
// room behind them. Nothing for a packet that is refused. May throw std::bad_alloc while putting records together.
std::optional<ReceivedRtp> ReadRtp(ByteSpan buffer, size_t length, TRtpExtInfo& ext);

// ReadRtp, and `text` gets the extension's text when the packet changes the short text that goes with it. kFailed
// refuses the packet.
Result ReadRtpAndText(ByteSpan buffer, size_t length, TRtpExtInfo& ext, ReceivedRtp& packet, std::string& text);

// The header record of the numbered face, as ReadRtp's packet gives it.
struct TRtpHeaderInfo {
    bool marker = false;
    uint16_t sequence = 0;
    uint32_t timestamp = 0;
    uint32_t ssrc = 0;
    ByteView payload;              // without the padding
    bool extension = false;        // the payload begins inside the extension, with a DataPacket header
    uint32_t bytesInExtension = 0; // of the payload; only one of the two profiles tells
    CaptureTime capture;           // not in the packet: the receiver works it out

    static TRtpHeaderInfo Of(const ReceivedRtp& packet);
};

// ReadRtp through the numbered face. kFailed refuses the packet.
Result RTPRTCP_ReadHeader(ByteSpan buffer, size_t length, TRtpExtInfo& ext, TRtpHeaderInfo& info);

// ReadRtpAndText through the numbered face.
Result RTPRTCP_GetExtInfo(ByteSpan buffer, size_t length, TRtpExtInfo& ext, TRtpHeaderInfo& info, std::string& text);

} // namespace korvane
