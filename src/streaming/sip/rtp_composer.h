// Writes the RTP header (RFC 3550 §5.1) of an outgoing stream right in front of each payload, so that nothing is
// copied. A session belongs to one thread at a time.
#pragma once

#include <string_view>

#include "foundation/base/bytes.h"
#include "foundation/base/result.h"
#include "foundation/socket/address.h"

namespace korvane {

inline constexpr size_t kRtpFixedHeaderSize = 12;

struct TRtpComposerInit {
    uint32_t payloadType = 0;
    uint32_t clockRate = 0; // Hz
    uint32_t timestamp = 0;
    uint16_t sequence = 0;
    uint32_t ssrc = 0;
    SocketAddress localHost; // names us in the CNAME
};

struct TRtpComposerSession {
    TRtpComposerInit next; // `timestamp` is the last one written, `sequence` the next to write
    bool started = false;
    bool gap = false; // two packets lay more than five seconds apart
    int64_t lastCaptureMs = 0;
    std::array<uint8_t, 32> cnameItem{};
};

struct TRtpSendPacket {
    ByteSpan buffer;            // the payload is its tail
    size_t offset = 0;          // where the payload begins; afterwards, where the header does
    size_t extensionLength = 0; // bytes that already stand in front of the payload; a multiple of 4
    bool marker = false;
    uint32_t captureSeconds = 0;
    uint32_t captureMilliseconds = 0;
};

Result RTPRTCP_InitSession(TRtpComposerSession* session, const TRtpComposerInit& init);

// The time stamp advances by the capture time that has passed since the last packet. Fails before the set-up and
// when there is no room for the header.
Result RTPRTCP_ComposeRTP(TRtpComposerSession* session, TRtpSendPacket& packet);

// Writes an SDES item (RFC 3550 §6.5) with its terminating and padding zeros. Returns its size; 0 when it does not fit.
size_t RTPRTCP_ComposeSDESItem(uint8_t type, ByteSpan out, std::string_view text);

} // namespace korvane
