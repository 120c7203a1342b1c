/*
 * Counts one medium's received RTP packets, turns the counts into receiver reports, and picks the
 * sender reports out of incoming RTCP. CountPacket first settles the packet's source and then its
 * sequence number; a packet that passes both adds to the received count and the jitter. ParseRtcp
 * keeps the latest sender report and its arrival, which ComposeReport echoes back. Composing also
 * moves the marks of the reporting interval, so it should run once for each report that is sent.
 */
#include "streaming/rtsp/rtcp.h"

#include "foundation/base/wrap.h"
#include "foundation/os/clock.h"

#include <utility>

namespace korvane {
namespace {

// Steps are taken modulo 65536: 0 to 2999 goes forward, 3000 to 65436 is a jump, and 65437 to
// 65535 is a packet up to 99 numbers late.
constexpr uint16_t kMaxDropout = 3000;
constexpr uint32_t kMaxMisorder = 100;
constexpr uint32_t kSequenceCycle = 0x10000;

constexpr uint8_t kRtcpVersion = 2;
constexpr uint8_t kSenderReport = 200;
constexpr uint8_t kReceiverReport = 201;
constexpr uint8_t kSourceDescription = 202;
constexpr uint8_t kBye = 203;
constexpr size_t kHeaderSize = 8; // with the SSRC
constexpr size_t kReportBlockSize = 24;
constexpr uint8_t kCnameItem = 1;
constexpr std::string_view kCname = "corvexa";

// Low half of the seconds over the high half of the fraction, so the value wraps after 65536 s,
// about 18 hours.
uint32_t NtpMiddle(uint32_t seconds, uint32_t fraction)
{
    return seconds << 16 | fraction >> 16;
}

// For a packet with one report block or chunk.
void WriteHeader(ByteWriter& out, uint8_t type, size_t bodySize, uint32_t ssrc)
{
    out.U8(kRtcpVersion << 6 | 1);
    out.U8(type);
    // RTCP gives the length in 32-bit words less one: a 24-byte report block gives (8 + 24) / 4 -
    // 1 = 7. The body must be a multiple of four bytes.
    out.U16BE(static_cast<uint16_t>((kHeaderSize + bodySize) / 4 - 1));
    out.U32BE(ssrc);
}

} // namespace

uint32_t NtpMiddleNow()
{
    // 2^32 / 1000 rounded down, so that 999 ms still fits in 32 bits.
    constexpr uint32_t kFractionPerMs = 4294967;
    uint32_t seconds = 0;
    uint32_t milliseconds = 0;
    OSTime_GetLocalTime(&seconds, &milliseconds);
    return NtpMiddle(seconds + kNtpSecondsAt1970, milliseconds * kFractionPerMs);
}

TRtpRecvStats::TRtpRecvStats() : ownSsrc_{OSTime_GetTickMs()} {}

void TRtpRecvStats::StartSource(uint16_t sequence)
{
    // The caller counts this packet itself, so that one packet is then both expected and received.
    base_ = highest_ = sequence;
    afterJump_.reset();
    cycles_ = received_ = expectedAtReport_ = receivedAtReport_ = 0;
}

bool TRtpRecvStats::CountSequence(uint16_t sequence)
{
    const auto step = static_cast<uint16_t>(sequence - highest_);
    if (probation_ != 0) {
        // After 500 one more packet is needed: 501 ends the probation and becomes the base, while
        // any other number begins it again.
        probation_ = step == 1 ? probation_ - 1 : kMinSequential - 1;
        StartSource(sequence);
        return probation_ == 0;
    }
    if (step < kMaxDropout) {
        // From 65535 to 0 the step is 1 but the number is smaller, which adds a cycle.
        cycles_ += sequence < highest_ ? kSequenceCycle : 0;
        highest_ = sequence;
    } else if (step <= kSequenceCycle - kMaxMisorder) {
        // With 100 as the highest, 10000 is refused and 10001 remembered; if 10001 is the next
        // number beyond the limits, the counts start again from it.
        if (std::exchange(afterJump_, static_cast<uint16_t>(sequence + 1)) != sequence)
            return false;
        StartSource(sequence);
    }
    // Late packets get here too and count without moving highest_. Repeated ones also count, so
    // more may be received than expected.
    return true;
}

// The first packet's source is taken at once, whatever the server named. A source that changes its SSRC later (a
// camera whose encoder starts again) is a new one, whose numbers and times start afresh (RFC 3550 §8.2); it is taken
// once two of its packets come in sequence, so that a stray packet changes nothing.
bool TRtpRecvStats::TakeSource(const RtpHeader& packet)
{
    if (!countedSsrc_) {
        countedSsrc_ = packet.ssrc;
        return true;
    }
    // Packets of the counted source in between leave the newcomer as it is.
    if (!newcomer_ || newcomer_->ssrc != packet.ssrc ||
        static_cast<uint16_t>(packet.sequence - newcomer_->sequence) != 1) {
        newcomer_ = Newcomer{packet.ssrc, packet.sequence};
        return false;
    }
    countedSsrc_ = packet.ssrc;
    // The newcomer's first packet has served its probation.
    probation_ = kMinSequential - 1;
    // CountSequence comes next for this same packet, sees a step of 1, ends the probation and
    // starts the counts.
    highest_ = newcomer_->sequence;
    newcomer_.reset();
    transit_.reset();
    jitter_ = 0;
    // The old source's sender report says nothing of the new one's timing.
    senderReport_.reset();
    senderReportArrival_ = 0;
    return true;
}

void TRtpRecvStats::CountPacket(const ReceivedRtp& received)
{
    const RtpHeader& packet = received.header;
    // An empty countedSsrc_ differs from every SSRC, so the first packet goes through TakeSource
    // too.
    if (packet.ssrc != countedSsrc_ && !TakeSource(packet))
        return;
    if (!CountSequence(packet.sequence))
        return;
    ++received_;

    // The arrival is in 1/65536 s; the 64-bit product turns it into clock ticks. At 90000 Hz,
    // 0x20000 is 2 s and gives 180000.
    const uint32_t transit = static_cast<uint32_t>(uint64_t{received.arrival} * clockRate_ >> 16) - packet.timestamp;
    // The first packet of a source is compared with itself and adds no jitter.
    const int64_t change = Distance32(transit, std::exchange(transit_, transit).value_or(transit));
    // Moves the mean by a sixteenth of the difference, in sixteenths to keep the remainder. A
    // first change of 160 ticks makes jitter_ 160, reported as 10.
    jitter_ += static_cast<uint32_t>(std::abs(change)) - ((jitter_ + 8) >> 4);
}

std::optional<SenderReport> TRtpRecvStats::ParseRtcp(ByteView compound, uint32_t now)
{
    std::optional<SenderReport> fresh;
    for (ByteReader in{compound}; !in.AtEnd();) {
        const uint8_t version = in.U8() >> 6;
        const uint8_t type = in.U8();
        ByteReader body{in.Bytes(4 * size_t{in.U16BE()})};
        // Ends the walk but keeps a report found in an earlier part of the compound.
        if (!in.Ok() || version != kRtcpVersion || type == kBye)
            break;
        if (type != kSenderReport)
            continue;

        const uint32_t ssrc = body.U32BE();
        // Braces make the three reads run from left to right, as the fields lie in the packet.
        const SenderReport report{body.U32BE(), body.U32BE(), body.U32BE()};
        // A repeated report keeps its first arrival, so the delay sent back goes on growing.
        if (body.Ok() && report != senderReport_) {
            fresh = senderReport_ = report;
            namedSsrc_ = ssrc;
            senderReportArrival_ = now;
        }
    }
    return fresh;
}

uint32_t TRtpRecvStats::TakeLossWord()
{
    constexpr int32_t kMostLost = 0x7FFFFF;
    if (probation_ != 0)
        return 0;
    // Across a wrap with base 65530, highest 5 and one cycle: 65536 + 5 - 65530 + 1 = 12 packets.
    const uint32_t expected = cycles_ + highest_ - base_ + 1;
    const int64_t expectedSince = expected - std::exchange(expectedAtReport_, expected);
    const int64_t lostSince = expectedSince - (received_ - std::exchange(receivedAtReport_, received_));
    // In 1/256: 10 lost of 100 gives 25. A loss above zero implies that packets were expected, so
    // the divisor is not zero; a total loss would give 256 and is held at 255.
    const int64_t fraction = lostSince > 0 ? std::min<int64_t>(lostSince * 256 / expectedSince, UINT8_MAX) : 0;
    // The total is a signed 24-bit field, and negative when repeated packets outnumber the lost
    // ones.
    const int32_t lost = std::clamp(Distance32(expected, received_), -kMostLost - 1, kMostLost);
    return static_cast<uint32_t>(fraction) << 24 | (static_cast<uint32_t>(lost) & 0xFFFFFF);
}

void TRtpRecvStats::ComposeReport(ByteWriter& out, uint32_t now)
{
    WriteHeader(out, kReceiverReport, kReportBlockSize, ownSsrc_);
    out.U32BE(countedSsrc_.value_or(namedSsrc_));
    out.U32BE(TakeLossWord());
    out.U32BE(cycles_ + highest_);
    out.U32BE(jitter_ >> 4);
    out.U32BE(senderReport_ ? NtpMiddle(senderReport_->ntpSeconds, senderReport_->ntpFraction) : 0);
    // Unsigned subtraction keeps the delay right when the clock's 32 bits wrap in between.
    out.U32BE(senderReport_ ? now - senderReportArrival_ : 0);

    // At least one zero ends the list of items.
    constexpr size_t kItemSize = 2 + kCname.size();
    // The item's 9 bytes get 3 zeros and fill three words; an item that already filled its words
    // would get 4.
    constexpr size_t kPadding = 4 - kItemSize % 4;
    WriteHeader(out, kSourceDescription, kItemSize + kPadding, ownSsrc_);
    out.U8(kCnameItem);
    out.U8(kCname.size());
    out.Text(kCname);
    out.Zeros(kPadding);
}

} // namespace korvane
