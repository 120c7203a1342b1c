// One medium's receive statistics (RFC 3550 appendix A), the RTCP that its sender sends, and the receiver report that
// goes back. One thread at a time; the caller hands the clock in.
#pragma once

#include "streaming/rtsp/rtp_packet.h"

namespace korvane {

inline constexpr uint32_t kNtpSecondsAt1970 = 2208988800;

// The middle 32 bits of the local NTP time, in 1/65536 s.
uint32_t NtpMiddleNow();

struct SenderReport {
    uint32_t ntpSeconds = 0;
    uint32_t ntpFraction = 0;
    uint32_t timestamp = 0;

    bool operator==(const SenderReport&) const = default;
};

class TRtpRecvStats {
public:
    TRtpRecvStats();

    void SetClockRate(uint32_t rate) { clockRate_ = rate; }
    // The source that the server names, until its packets tell which it is.
    void SetSource(uint32_t ssrc) { namedSsrc_ = ssrc; }

    // At the packet's arrival.
    void CountPacket(const ReceivedRtp& packet);
    // Gives the sender report of a compound packet, unless it is the one that came last.
    std::optional<SenderReport> ParseRtcp(ByteView compound, uint32_t now);
    // A receiver report and its source description. Begins the next reporting interval.
    void ComposeReport(ByteWriter& out, uint32_t now);

private:
    static constexpr uint32_t kMinSequential = 2;

    // A packet of a source that is not counted yet: one that the source never sent before, or a stray one.
    struct Newcomer {
        uint32_t ssrc = 0;
        uint16_t sequence = 0;
    };

    // False while the packet's source is not taken.
    bool TakeSource(const RtpHeader& packet);
    void StartSource(uint16_t sequence);
    // False for a packet that does not count.
    bool CountSequence(uint16_t sequence);
    // The fraction lost since the last call, and the total.
    uint32_t TakeLossWord();

    uint32_t ownSsrc_;
    uint32_t namedSsrc_ = 0;              // by the PLAY answer or a sender report
    std::optional<uint32_t> countedSsrc_; // the source of the packets that are counted; what the report names
    std::optional<Newcomer> newcomer_;
    uint32_t clockRate_ = 0;

    uint32_t probation_ = kMinSequential;
    uint16_t base_ = 0;
    uint16_t highest_ = 0;
    std::optional<uint16_t> afterJump_; // the number that would confirm a jump
    uint32_t cycles_ = 0;
    uint32_t received_ = 0;
    uint32_t expectedAtReport_ = 0;
    uint32_t receivedAtReport_ = 0;

    std::optional<uint32_t> transit_;
    uint32_t jitter_ = 0; // times 16

    std::optional<SenderReport> senderReport_;
    uint32_t senderReportArrival_ = 0;
};

} // namespace korvane
