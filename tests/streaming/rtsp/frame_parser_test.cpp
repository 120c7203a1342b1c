// From RTP payloads to frames.
#include "foundation/packet/data_packet.h"
#include "streaming/rtsp/frame_parser7k.h"
#include "streaming/rtsp/rtp_packet.h"
#include "support/files.h"

#include <gmock/gmock.h>

namespace korvane::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// Sends hand-made RTP payloads through MediaDataParser and compares the frames that come out.
// Parser is the owner the host calls back: Feed wraps the bytes in a ReceivedRtp, and OnFrame
// reads the finished frame back as a data packet and records it. Several calls may go into one
// picture, so sequence numbers, time stamps and the order of the Feed calls matter as much as the
// bytes.
Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes UserData(const std::string& text)
{
    return FromHex("000001B2") + Bytes(text.begin(), text.end());
}

// Simple profile, 176 x 144, 10 pictures a second.
const Bytes kConfig = FromHex("000001B001 000001B58913 00000100 00000120 00C48D8800550584121443");
// The two bits after the start code 000001B6 give the picture's type: 0x10 begins with 00, an
// intra picture, and 0x51 below with 01, a predicted one.
const Bytes kIntra = FromHex("000001B6 10C2230FFFFFFF");
const Bytes kPredicted = FromHex("000001B6 51E0223FFFFFFF");
const Bytes kMore = FromHex("0000 8055 66"); // begins with a resynchronisation marker

struct Parser final : MediaParserOwner {
    explicit Parser(ParserType type)
    {
        SC_7K_RegisterParsers();
        EXPECT_EQ(kOk, host.SetType(type));
    }

    // The time stamp doubles as the capture time in seconds, so a test can tell from infos which
    // picture a frame came from.
    Result Feed(uint16_t sequence, uint32_t timestamp, bool marker, const Bytes& payload, uint32_t headerSize = 0)
    {
        const ReceivedRtp packet{.header = {.marker = marker, .sequence = sequence, .timestamp = timestamp},
                                 .capture = {timestamp, 0},
                                 .payload = payload,
                                 .payloadHasServerHeader = headerSize != 0,
                                 .serverHeaderBytesInExtension = headerSize};
        return host.Parse({packet.payload, &packet});
    }

    void OnFrame(FrameBuffer& frame, uint32_t) override
    {
        TDataPacketInfo info;
        info.packet = frame.Bytes().data();
        ASSERT_EQ(DataPacket_Parse(&info, frame.Size()), kOk);
        // Copied because info points into the frame's buffer. A frame that fails the check above
        // adds to neither list, so equal indices belong together.
        payloads.emplace_back(info.Payload().begin(), info.Payload().end());
        infos.push_back(info);
    }
    void OnFieldMode(FieldMode mode) override { fieldMode = mode; }

    MediaDataParser host{*this};
    std::vector<Bytes> payloads;
    std::vector<TDataPacketInfo> infos;
    FieldMode fieldMode;
};

TEST(VideoParser7K, KeyFramesGetTheLatestConfiguration)
{
    const Bytes longer = kConfig + UserData("FL_IL Mode" + std::string(50, 'x'));
    Parser parser{ParserType::RtpVideo};
    IgnoreResult(parser.Feed(1, 1, true, kConfig + kIntra));
    IgnoreResult(parser.Feed(2, 2, true, kPredicted + Bytes(kConfig.size() - kPredicted.size(), 0xFF)));
    IgnoreResult(parser.Feed(3, 3, true, kIntra));
    EXPECT_EQ(parser.fieldMode, FieldMode{});
    // Configuration alone gives no frame, even with the marker set. It replaces the earlier one,
    // so the bare kIntra that follows comes out behind it, and its user data sets the field mode.
    IgnoreResult(parser.Feed(4, 4, true, longer));
    IgnoreResult(parser.Feed(5, 4, true, kIntra));
    IgnoreResult(parser.Feed(6, 5, true, kPredicted));
    EXPECT_THAT(parser.payloads, ElementsAre(kConfig + kIntra, testing::SizeIs(kConfig.size()), kConfig + kIntra,
                                             longer + kIntra, kPredicted));
    EXPECT_EQ(parser.infos.at(1).frameType, 1u);
    EXPECT_EQ(parser.infos.at(2).frameType, kKeyFrame);
    EXPECT_EQ(parser.fieldMode, (FieldMode{true, true}));
}

// A picture that lost a packet is still shown: the pictures predicted from it fare better than from the one before.
TEST(VideoParser7K, GathersAPictureAcrossALostPacketButNeverSplicesPictures)
{
    Parser parser{ParserType::RtpVideo};
    IgnoreResult(parser.Feed(65534, 1, false, kConfig + kIntra));
    IgnoreResult(parser.Feed(65534, 1, false, kConfig + kIntra));
    IgnoreResult(parser.Feed(65535, 1, false, {}));
    IgnoreResult(parser.Feed(0, 1, false, kMore));
    IgnoreResult(parser.Feed(1, 2, false, kPredicted)); // ends the first picture
    IgnoreResult(parser.Feed(3, 2, true, kMore));       // after a lost packet
    IgnoreResult(parser.Feed(2, 2, false, kMore));      // too late
    IgnoreResult(parser.Feed(5, 3, true, kMore));       // a picture whose beginning was lost
    IgnoreResult(parser.Feed(6, 4, false, kPredicted));
    IgnoreResult(parser.Feed(60000, 5, true, kPredicted)); // the sender has begun anew
    EXPECT_THAT(parser.payloads, ElementsAre(kConfig + kIntra + kMore, kPredicted + kMore, kPredicted));
    // The same kPredicted went in at time stamps 4 and 5; the 5 shows that the unfinished picture
    // was dropped when the numbering jumped to 60000.
    EXPECT_EQ(parser.infos.at(2).seconds, 5u);
}

TEST(VideoParser7K, AnEndlessPictureIsRefusedUntilTheNext)
{
    Parser parser{ParserType::RtpVideo};
    uint16_t sequence = 0;
    IgnoreResult(parser.Feed(sequence++, 1, false, kConfig + kIntra));
    // At most 598 of these packets, 1,136,200 bytes, may be accepted before the refusal; the bound
    // keeps the loop from running on without one.
    while (parser.Feed(sequence++, 1, false, Bytes(1900, 0xFF)) == kOk)
        ASSERT_LT(sequence, 600);
    EXPECT_EQ(parser.Feed(sequence++, 1, true, kConfig + kIntra), kParserErrFrameTooLong);
    IgnoreResult(parser.Feed(sequence++, 2, true, kConfig + kIntra));
    EXPECT_THAT(parser.payloads, ElementsAre(kConfig + kIntra));
}

TEST(AudioParser7K, AmrFollowsItsTableOfContentsWhenThatAddsUp)
{
    const Bytes best(31, 0x77), least(12, 0x11), noise(5, 0x88);
    // In a table entry the top bit says that another follows, the next four give the mode and the
    // one after says the frame is good. 84 C4 FC B8 3C lists 12 bytes of mode 0, 5 of noise, no
    // data, a bad frame of 31 and a good one of 31; only the first and last come out, with the top
    // bit cleared. In 70 00 the entry means 12 bytes but 31 are there, which fits the mode 7 in
    // the first byte; 80 00 has no such way out.
    const struct {
        Bytes payload;
        std::optional<Bytes> frames; // nothing when refused
    } cases[] = {
        {FromHex("F0 3C") + best, FromHex("3C") + best},
        {FromHex("70 84 C4 FC B8 3C") + least + noise + best + best, FromHex("04") + least + FromHex("3C") + best},
        {FromHex("F0 7C"), Bytes{}},
        {FromHex("70 00") + best, FromHex("BC") + best},
        {FromHex("F0 3C") + least, std::nullopt},
        {FromHex("80 00") + best, std::nullopt},
        {FromHex("F0 BC BC"), std::nullopt},
    };
    for (const auto& each : cases) {
        Parser parser{ParserType::RtpAmr};
        parser.host.SetAmrConfig({.clockRate = 8000});
        EXPECT_EQ(parser.Feed(1, 1, true, each.payload), each.frames ? kOk : kFailed);
        EXPECT_EQ(parser.payloads.empty() ? Bytes{} : parser.payloads[0], each.frames.value_or(Bytes{}));
    }
}

TEST(AudioParser7K, AacKeepsAllItsUnits)
{
    Parser parser{ParserType::RtpAmr};
    EXPECT_EQ(kOk, parser.host.SetAacConfig({"1408", {13, 3, 3}, 16000, 2}));
    // 00C0 is the length of the headers in bits, 12 times 16. Each 0018 holds a size of 3 in its
    // upper 13 bits, so the units need 36 bytes and 35 are refused.
    Bytes headers = FromHex("00C0");
    for (int unit = 0; unit < 12; ++unit)
        headers = headers + FromHex("0018");
    EXPECT_EQ(parser.Feed(1, 1, true, headers + Bytes(35, 1)), kFailed);
    IgnoreResult(parser.Feed(2, 1, true, headers + Bytes(36, 1)));
    IgnoreResult(parser.Feed(2, 1, true, headers + Bytes(36, 1)));
    ASSERT_THAT(parser.payloads, ElementsAre(Bytes(36, 1)));
    EXPECT_EQ(parser.infos[0].frameCount, 12u);
    EXPECT_EQ(parser.infos[0].channels, 2);
}

TEST(AudioParser7K, OtherAudioNeedsAnHonestHeader)
{
    // Makes 24 bytes. The first four count what follows them: 20 more of the header and the
    // claimed payload.
    const auto header = [](const char* tag, uint8_t claimed) {
        return Bytes{0, 0, 0, static_cast<uint8_t>(20 + claimed)} + Bytes(tag, tag + 4) +
               FromHex("00 00 20 0000 00000063 0000 01 8001") + Bytes{0, claimed};
    };
    const Bytes likeAmr = FromHex("F0 3C") + Bytes(31, 0x77);
    Parser parser{ParserType::RtpAmr};
    parser.host.SetAmrConfig({});
    IgnoreResult(parser.Feed(1, 1, true, likeAmr));
    IgnoreResult(parser.Feed(2, 1, true, header("729A", 34) + likeAmr, 24));
    EXPECT_EQ(parser.Feed(3, 1, true, header("none", 33) + likeAmr, 24), kParserErrNotItsType);
    EXPECT_THAT(parser.payloads, IsEmpty());

    IgnoreResult(parser.Feed(4, 1, true, header("729A", 33) + likeAmr, 24));
    // A claim of 32 for 33 bytes leaves out the first byte. The time is the header's 0x63, 99
    // seconds, and not the 1 that Feed passes.
    IgnoreResult(parser.Feed(5, 1, true, header("GAMR", 32) + likeAmr, 24));
    ASSERT_THAT(parser.payloads, ElementsAre(likeAmr, Bytes(likeAmr.begin() + 1, likeAmr.end())));
    EXPECT_EQ(parser.infos[1].codec, CodecId::Samr);
    EXPECT_EQ(parser.infos[1].seconds, 99u);
}

} // namespace
} // namespace korvane::test
