// RTP headers and their extension, the receiver report, and capture times.
#include "streaming/rtsp/frame_clock.h"
#include "support/files.h"

#include <gtest/gtest.h>

#include <tuple>

namespace korvane::test {
namespace {

// Checks how RTP packets are taken apart, what the receiver report says and how time stamps become
// capture times. PacketReader puts each packet through both RTPRTCP_ReadHeader and ReadRtp and
// expects the same answer; its ext lives on between reads, so fragments and repeated texts depend
// on the order and the sequence numbers. The report test counts packets into one TRtpRecvStats and
// composes reports in between, each step building on the last. Clock wraps FrameClock so that a
// test can compare plain milliseconds.
struct PacketReader {
    // `rest` follows the fixed header. Gives the payload.
    std::optional<Bytes> Read(uint8_t flags, std::string_view rest, uint8_t sequence = 1)
    {
        buffer = {flags, 0xE0, 0, sequence, 0, 0, 0, 9, 0, 0, 0, 7};
        const Bytes tail = FromHex(rest);
        buffer.insert(buffer.end(), tail.begin(), tail.end());
        const size_t length = buffer.size();
        buffer.resize(length + room);

        // The numbered face reads a copy of the packet the same way.
        Bytes copy = buffer;
        // Taken before either read, so that both start from the same state. With a shared one the
        // second read would meet the packet as a repetition.
        TRtpExtInfo copiedExt = ext;
        TRtpHeaderInfo info;
        const Result adapted = RTPRTCP_ReadHeader(copy, length, copiedExt, info);
        const auto read = ReadRtp(buffer, length, ext);
        EXPECT_EQ(adapted == kOk, read.has_value()) << rest;
        if (!read)
            return std::nullopt;
        packet = *read;
        EXPECT_EQ(Bytes(info.payload.begin(), info.payload.end()), Bytes(packet.payload.begin(), packet.payload.end()));
        EXPECT_EQ(info.extension, packet.payloadHasServerHeader) << rest;
        EXPECT_EQ(info.bytesInExtension, packet.serverHeaderBytesInExtension) << rest;
        EXPECT_EQ(
            std::tuple(info.marker, info.sequence, info.timestamp, info.ssrc),
            std::tuple(packet.header.marker, packet.header.sequence, packet.header.timestamp, packet.header.ssrc));
        return Bytes(packet.payload.begin(), packet.payload.end());
    }

    size_t room = 16;
    Bytes buffer;
    TRtpExtInfo ext;
    ReceivedRtp packet;
};

TEST(RtpHeader, ReadsEachFieldOfTheFixedHeader)
{
    // Marker, payload type 96, one contributing source, a one-word extension and two bytes of padding.
    const Bytes packet = FromHex("B1E0 1234 01020304 0A0B0C0D 11111111 ABCD0001 05060708 AABB 0002");
    const auto header = ParseRtp(packet);
    ASSERT_TRUE(header);
    EXPECT_TRUE(header->marker);
    EXPECT_EQ(header->payloadType, 96);
    EXPECT_EQ(header->sequence, 0x1234);
    EXPECT_EQ(header->timestamp, 0x01020304u);
    EXPECT_EQ(header->ssrc, 0x0A0B0C0Du);
    EXPECT_EQ(header->extensionProfile, 0xABCD);
    EXPECT_EQ(Bytes(header->extension.begin(), header->extension.end()), FromHex("05060708"));
    EXPECT_EQ(Bytes(header->payload.begin(), header->payload.end()), FromHex("AABB"));

    const Bytes bare = FromHex("8060 0001 00000000 00000000");
    const auto plain = ParseRtp(bare);
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->marker);
    EXPECT_FALSE(plain->extensionProfile);
    EXPECT_TRUE(plain->payload.empty());
    // Eleven bytes, one short of the fixed header; the twelve above are enough, with an empty
    // payload.
    EXPECT_FALSE(ParseRtp(FromHex("8060 0001 00000000 000000")));
}

TEST(RtpHeader, FindsThePayloadWithinWhatWasReceived)
{
    // The refused cases are a version other than 2, two contributing sources with room for one, 3
    // bytes of padding in 2, and an extension of 8 bytes with 4 present. In a 3897 extension a 00
    // is skipped and record 01 holds server header bytes, which are put before the payload: 01 01
    // CC and AA give CC AA. A record whose length of 9 runs past the extension is ignored, and the
    // payload still counts.
    const struct {
        uint8_t flags;
        const char* rest;
        const char* payload; // null when refused
        bool extension = false;
        uint32_t bytesInExtension = 0;
    } cases[] = {
        {0xA1, "11111111 AA BB 00 00 03", "AA BB"},
        {0x40, "AA", nullptr},
        {0x82, "11111111 AA", nullptr},
        {0xA0, "AA 03", nullptr},
        {0x90, "3897 0002 01020304", nullptr},
        {0x90, "BEDE 0001 0102CCDD AA", "AA"},
        {0x90, "3897 0001 0001 01CC AA", "CC AA", true, 1},
        {0x90, "5282 0001 0102CCDD AA", "CC DD AA", true},
        {0x90, "3897 0001 020141 00 AA", "AA"},
        {0x90, "3897 0001 0109CCDD AA", "AA"},
    };
    for (const auto& each : cases) {
        PacketReader reader;
        const auto payload = reader.Read(each.flags, each.rest);
        EXPECT_EQ(payload, each.payload ? std::optional{FromHex(each.payload)} : std::nullopt) << each.rest;
        EXPECT_EQ(reader.packet.payloadHasServerHeader, each.extension) << each.rest;
        EXPECT_EQ(reader.packet.serverHeaderBytesInExtension, each.bytesInExtension) << each.rest;
    }
    // As long as an interleaved frame can be, and no longer.
    EXPECT_TRUE(PacketReader{}.Read(0x80, std::string(2 * (65535 - 12), '0')));
    // Two digits make a byte, so with the fixed header this is 65536 bytes, one more than a 16-bit
    // length can tell.
    EXPECT_FALSE(PacketReader{}.Read(0x80, std::string(2 * (65536 - 12), '0')));
}

TEST(RtpHeader, ReportsTextsOnlyWhenTheyChange)
{
    PacketReader reader;
    for (const bool first : {true, false}) {
        // Record 02 holds "Hi", 63 holds "u8" and 62 the user data. The second read still gives
        // the texts, but no longer as changed.
        reader.Read(0x90, "5282 0003 0202 4869 8163 02 7538 6201EE");
        const ReceivedRtp& packet = reader.packet;
        EXPECT_EQ(packet.records.textChanged, first);
        EXPECT_EQ(packet.records.shortTextChanged, first);
        EXPECT_EQ(std::string{packet.text} + std::string{packet.shortText}, "Hiu8");
        EXPECT_EQ(AsText(packet.records.userData.value()), "\xEE");
    }
}

TEST(RtpHeader, PutsFragmentedRecordsTogether)
{
    // The block is 02 01 41, 01 04 C1 C2 C3 C4.
    const char* const first = "3897 0002 6406 020141 0104 C1";
    const char* const middle = "3897 0001 00 6501 C2";
    const char* const last = "3897 0001 6602 C3C4 AA";
    PacketReader reader;
    // Records 64, 65 and 66 carry the beginning, middle and end of the block. The middle is read
    // twice under one sequence number and must be added once, or C2 would appear twice.
    EXPECT_EQ(reader.Read(0x90, first, 1), Bytes{});
    reader.Read(0x90, middle, 2);
    reader.Read(0x90, middle, 2);
    EXPECT_EQ(reader.Read(0x90, last, 3), FromHex("C1 C2 C3 C4 AA"));
    EXPECT_EQ(reader.packet.serverHeaderBytesInExtension, 4u);
    EXPECT_EQ(reader.packet.text, "A");

    reader.Read(0x90, first, 4);
    EXPECT_EQ(reader.Read(0x90, last, 6), FromHex("AA")) << "a fragment is missing";

    reader.Read(0x90, "3897 0001 6402 0200", 7);
    EXPECT_EQ(reader.Read(0x90, "3897 0002 00 6605 0103C1C2C3 AA", 8), FromHex("C1 C2 C3 AA"));

    reader.Read(0x90, "3897 0001 6402 6400", 9);
    // Joined, the block is 64 00 01 00. The record 01 in it must not count either.
    EXPECT_EQ(reader.Read(0x90, "3897 0001 6602 0100 AA", 10), FromHex("AA"));
    EXPECT_FALSE(reader.packet.payloadHasServerHeader) << "a fragment inside a fragment";

    // The joined server header has to lie directly before the payload, which takes spare bytes
    // behind the packet. With one to spare the payload comes alone.
    reader.room = 1;
    reader.Read(0x90, first, 11);
    reader.Read(0x90, middle, 12);
    EXPECT_EQ(reader.Read(0x90, last, 13), FromHex("AA")) << "no room to move";
}

TEST(Rtcp, TheReportTellsLossJitterAndTheLastSenderReport)
{
    constexpr uint32_t kSecond = 0x10000;
    TRtpRecvStats stats;
    stats.SetClockRate(1600);
    const auto count = [&](std::initializer_list<uint16_t> numbers, uint32_t now, uint32_t ssrc = 7) {
        for (const uint16_t number : numbers)
            stats.CountPacket({.header = {.sequence = number, .ssrc = ssrc}, .arrival = now});
    };
    // Gives the 24 bytes of the report block. Composing also closes the interval over which the
    // lost fraction is taken, so calls are not repeatable at will.
    const auto block = [&](uint32_t now) {
        Bytes report(52);
        ByteWriter out{report};
        stats.ComposeReport(out, now);
        EXPECT_TRUE(out.Ok() && out.Remaining() == 0);
        EXPECT_EQ(Bytes(report.begin(), report.begin() + 4), FromHex("81 C9 0007"));
        EXPECT_EQ(Bytes(report.begin() + 32, report.begin() + 36), FromHex("81 CA 0004"));
        EXPECT_EQ(Bytes(report.begin() + 40, report.end()), FromHex("01 07 636F7276657861 000000"));
        return Bytes(report.begin() + 8, report.begin() + 32);
    };

    count({65533, 65534, 65535, 5000}, 0);
    count({1}, kSecond);
    // The stray 5000 is not counted. Sequence number 0 is missing: one lost in four expected from
    // 65534 on, hence 0x40 of 256, and 00010001 is number 1 after one wrap. The time stamps stand
    // still while a second passes, 1600 ticks, of which a sixteenth is the jitter, 100 or 0x64.
    EXPECT_EQ(block(0), FromHex("00000007 40 000001 00010001 00000064 00000000 00000000"));

    const Bytes compound =
        FromHex("80C9 0001 00000001  80C8 0006 00000009 AAAABBBB CCCCDDDD 00000005 00000000 00000000");
    EXPECT_EQ(stats.ParseRtcp(compound, kSecond), (SenderReport{0xAAAABBBB, 0xCCCCDDDD, 5}));
    // The same report again is not news, and must not move the time from which the delay is
    // counted.
    EXPECT_FALSE(stats.ParseRtcp(compound, 2 * kSecond));
    EXPECT_FALSE(TRtpRecvStats{}.ParseRtcp(ByteView{compound}.first(compound.size() - 1), 0));
    count({2, 2, 2}, kSecond);
    // The source is the one whose packets are counted, whatever SSRC the sender report gives.
    EXPECT_EQ(block(3 * kSecond), FromHex("00000007 00 FFFFFF 00010002 00000052 BBBBCCCC 00020000"));

    count({9000, 9001}, kSecond);
    EXPECT_EQ(ByteReader{ByteView{block(0)}.subspan(4)}.U64BE(), 9001u) << "a confirmed jump starts afresh";

    // A stray packet of another source changes nothing; two in sequence are a new source, which starts afresh.
    count({500}, kSecond, 8);
    count({9002}, kSecond);
    EXPECT_EQ(Bytes(block(0)).at(3), 7);
    count({20, 21}, kSecond, 8);
    // The new source inherits nothing: loss, jitter and the last sender report are all back at
    // zero.
    EXPECT_EQ(block(2 * kSecond), FromHex("00000008 00 000000 00000015 00000000 00000000 00000000"));
}

// Only the video clock rate is set; the audio expectations below rest on 8000 ticks a second, so
// 800 ticks are 100 ms.
struct Clock : FrameClock {
    explicit Clock(std::optional<SdpRange> range = {})
        : FrameClock{[&] {
              RtspDescription description;
              description.videoClockRate = 90000;
              description.range = range;
              return description;
          }()}
    {}
    int64_t At(MediaKind kind, uint32_t timestamp, uint64_t now)
    {
        const CaptureTime time = Stamp(kind, timestamp, now);
        return int64_t{time.seconds} * 1000 + time.milliseconds;
    }
    int64_t Video(uint32_t timestamp, uint64_t now = 0) { return At(MediaKind::Video, timestamp, now); }
    int64_t Audio(uint32_t timestamp, uint64_t now = 0) { return At(MediaKind::Audio, timestamp, now); }
};

TEST(FrameClock, ALiveStreamChangesFromTheReceiversClockToTheSenders)
{
    Clock clock;
    EXPECT_EQ(clock.Video(-9000u, 5000), 5000);
    EXPECT_EQ(clock.Video(9000), 5200);
    EXPECT_EQ(clock.Audio(100, 5100), 5100);

    clock.OnSenderReport(MediaKind::Video, {kNtpSecondsAt1970 + 10, 0x80000000, 18000}, 9999);
    EXPECT_EQ(clock.Video(18000 - 54000), 9900);
    // Audio has no report of its own yet and borrows the video's shift. Time stamp 18000 is 5300
    // on the receiver's clock and 10500 on the sender's, so audio at 5200 moves by 5200 to 10400.
    EXPECT_EQ(clock.Audio(900), 5200 + (10500 - 5300));
    clock.OnSenderReport(MediaKind::Audio, {kNtpSecondsAt1970 + 20, 0, 900}, 0);
    EXPECT_EQ(clock.Audio(1700), 20100);

    // Ten hours without another report, which is more than a signed difference of time stamps can tell.
    uint32_t timestamp = 18000;
    // 36000 seconds are 3.24 billion ticks, beyond 2^31, so the reference has to move along with
    // the frames.
    for (int64_t second = 0; second < 36000; second += 5, timestamp += 5 * 90000)
        ASSERT_EQ(clock.Video(timestamp), 10500 + second * 1000);
    const int64_t last = clock.Video(timestamp);
    // Steps of 5 seconds were followed, but a leap of 11 is not: the time stands still and goes on
    // from the new time stamp.
    EXPECT_EQ(clock.Video(timestamp + 11 * 90000), last);
    EXPECT_EQ(clock.Video(timestamp + 12 * 90000), last + 1000);
}

TEST(FrameClock, ARecordingCountsFromEachPlay)
{
    Clock clock{SdpRange{0, 600}};
    clock.OnPlaying({2500, 1000, std::nullopt});
    // Has no effect on a recording: 9000 ticks after time stamp 1000 is still 2500 + 100. Audio
    // was given no starting time stamp, so its first frame, 123, stands for 2500.
    clock.OnSenderReport(MediaKind::Video, {kNtpSecondsAt1970 + 10, 0, 0}, 0);
    EXPECT_EQ(clock.Video(10000), 2600);
    EXPECT_EQ(clock.Audio(123), 2500);
    EXPECT_EQ(clock.Audio(923), 2600);
    clock.OnPlaying({300000, 1000, 123});
    EXPECT_EQ(clock.Video(1000), 300000);
    EXPECT_EQ(clock.Audio(8123), 301000);
}

} // namespace
} // namespace korvane::test
