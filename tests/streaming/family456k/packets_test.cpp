// The 456K media framing against hand-written packets.
#include "streaming/family456k/family456k.h"
#include "streaming/family456k/media_packet.h"
#include "streaming/parsers/media_data_parser.h"
#include "support/files.h"

#include <gtest/gtest.h>

namespace korvane::test {
namespace {

using Frames = std::vector<std::pair<std::string, uint32_t>>; // each with its count of lost packets

// Takes a media connection's bytes one by one.
Frames FramesOf(std::string_view hex)
{
    // Copies each frame into a string, so the result does not depend on the parser's buffer once
    // OnFrame has returned.
    struct Keeper final : MediaParserOwner {
        void OnFrame(FrameBuffer& frame, uint32_t lost) override { frames.emplace_back(AsText(frame.Bytes()), lost); }
        Frames frames;
    } keeper;
    SC_5K_RegisterParser();
    MediaDataParser parser{keeper};
    EXPECT_EQ(kOk, parser.SetType(ParserType::Packets456K));
    Packet5KCutter cutter;
    // Single bytes force the cutter to find the packet borders from the lengths alone; Next stays
    // empty until a packet is whole. The length counts all of the packet, so 0006 leaves one byte
    // of payload after the five of the header.
    for (const uint8_t byte : FromHex(hex)) {
        cutter.Room()[0] = byte;
        cutter.Add(1);
        if (const ByteSpan packet = cutter.Next(); !packet.empty()) {
            Packet5KHeader header = SC_5K_ParsePacketHeader(packet).value();
            IgnoreResult(parser.Parse({packet.subspan(5, header.length - 5u), &header}));
        }
    }
    return keeper.frames;
}

TEST(Packets456K, FramesFromFragmentsLossesAndStrays)
{
    using namespace std::string_literals;
    // The largest payload: a packet of 1460 bytes less its header of 5. One such run of zeros
    // stands in for each lost packet.
    const std::string gap(1455, '\0');
    const std::string padding(64, '\0');
    // In these packets 21 opens a picture, 23 continues it, 22 ends it and 20 is a whole one. From
    // 000B to 000E two are missing, hence two gaps and a count of 2. A step back of 100, from 0070
    // to 000C, is dropped as late, while one from 0170 to 0000 starts afresh. A jump from 0000 to
    // 1000 loses 4095, too many to fill: the picture is dropped and the next one carries the
    // count.
    const struct {
        const char* what;
        const char* hex;
        Frames frames;
    } cases[] = {
        {"the wrap", "0006 FFFF 21 61  0006 0000 23 62  0006 0001 22 63  0006 0002 20 64", {{"abc", 0}, {"d", 0}}},
        {"two lost", "0006 000A 21 61  0006 000B 23 62  0006 000E 22 63", {{"ab" + gap + gap + "c", 2}}},
        {"no first", "0006 0001 23 61  0006 0002 22 62", {{gap + "ab", 0}}},
        {"no last", "0006 0001 21 61  0006 0003 20 62", {{"a" + padding, 1}, {"b", 0}}},
        {"repeated and late", "0006 0070 21 61  0006 0070 21 78  0006 000C 20 78  0006 0071 22 62", {{"ab", 0}}},
        {"a restart", "0006 0170 21 61  0006 0000 22 62", {{"a" + padding, 0}, {gap + "b", 0}}},
        {"too many lost", "0006 0000 21 61  0006 1000 22 62  0006 1001 20 63", {{"c", 0xFFF}}},
        {"sound inside a picture", "0006 0000 21 61  0009 0000 10 00000000  0006 0001 22 62", {{"ab", 0}}},
        {"sound that claims too much, then a loss and a repeat",
         "000A 0000 10 00000002 61  000A 0002 10 00000001 62  000A 0002 10 00000001 63",
         {{"\0\0\0\1b"s, 1}}},
    };
    for (const auto& each : cases)
        EXPECT_EQ(FramesOf(each.hex), each.frames) << each.what;
}

TEST(Packets456K, AnImpossibleLengthBreaksTheStream)
{
    for (const auto& [length, broken] : {std::pair{5, true}, {6, false}, {1460, false}, {1461, true}}) {
        Packet5KCutter cutter;
        ByteWriter out{cutter.Room()};
        out.U16BE(static_cast<uint16_t>(length));
        // With 2002 bytes present, an empty result cannot mean that the packet is still
        // incomplete; the length alone decides.
        out.Zeros(2000);
        cutter.Add(out.Position());
        EXPECT_EQ(cutter.Next().size(), broken ? 0u : length);
        EXPECT_EQ(cutter.Broken(), broken);
    }
}

TEST(Packets456K, TheHeaderReaderTakesTextWithinBounds)
{
    // The count before the text is only a claim: 09 with two bytes present gives "ab". The 400
    // digits make 200 bytes of 'D', of which 64 are kept. Without kScTextPacket the text stays
    // empty.
    const std::tuple<std::string, Result, std::string> cases[] = {
        {"0006 0001 20 61", kOk, ""},
        {"0009 0001 30 01 09 6162", kScTextPacket, "ab"},
        {"00CF 0001 30 01 C8" + std::string(400, '4'), kScTextPacket, std::string(64, 'D')},
        {"0008 0001 30 02 01 61", kScErrBadTextPacket, ""},
        {"0004 0001", kErrBadArgument, ""},
    };
    for (const auto& [hex, result, expected] : cases) {
        Bytes bytes = FromHex(hex);
        THttpRecvBuffer buffer{.data = bytes.data(), .length = static_cast<uint32_t>(bytes.size())};
        std::string text;
        EXPECT_EQ(SC_5K_CreateHeaderReader(StreamProtocol::Udp)->Read(buffer, text), result) << hex;
        EXPECT_EQ(text, expected);
    }
}

} // namespace
} // namespace korvane::test
