// The 3K wire formats against bytes written by hand.
#include "foundation/base/text.h"
#include "foundation/packet/codec_id.h"
#include "streaming/family3k/brevant_wire.h"
#include "support/files.h"

#include <gmock/gmock.h>

namespace korvane::test {
namespace {

// Bytes that the text leaves out stay zero. The text must not hold more than a message does, as
// the copy has no bound of its own.
BrevantMessage Message(std::string_view hex)
{
    BrevantMessage message{};
    std::ranges::copy(FromHex(hex), message.begin());
    return message;
}

TEST(Wire3K, AnAcceptGivesPortsCodecsAndFlags)
{
    // Numbers lie low byte first: 78563412 is session 0x12345678, and 901F is 0x1F90, port 8080.
    const auto plain = Brevant_ParseAccept(Message("02 78563412 901F 921F 00"));
    ASSERT_TRUE(plain);
    EXPECT_EQ(std::tuple(plain->session, plain->audioPort, plain->videoPort), std::tuple(0x12345678u, 8080, 8082));
    EXPECT_EQ(std::tuple(plain->audioCodec, plain->videoCodec), std::tuple(CodecId::G729A, CodecId::Mpeg4));
    EXPECT_FALSE(plain->internetMode || plain->serverFull || plain->useHttp);

    const auto flagged = Brevant_ParseAccept(Message("02 00000000 0000 0000 99"));
    ASSERT_TRUE(flagged);
    EXPECT_EQ(std::tuple(flagged->audioCodec, flagged->videoCodec), std::tuple(CodecId::G7221, CodecId::H263));
    EXPECT_TRUE(flagged->internetMode && flagged->useHttp && !flagged->serverFull);
    // The same fields behind a first byte of 03 are not an accept.
    EXPECT_FALSE(Brevant_ParseAccept(Message("03 78563412 901F 921F 10")));
}

TEST(Wire3K, APacketHeaderGivesTheServersWallClock)
{
    const Bytes bytes = FromHex("85 DE 7D9148C5 3412 AB");
    const auto packet = Brevant_ParsePacket(bytes);
    ASSERT_TRUE(packet);
    EXPECT_TRUE(packet->info.marker);
    EXPECT_EQ(packet->info.seconds, 1231470330u); // 2009-01-09 03:05:30
    EXPECT_EQ(packet->info.milliseconds, 50u);
    EXPECT_EQ(packet->info.sequence, 0x1234);
    EXPECT_THAT(packet->payload, testing::ElementsAre(0xAB));
    // The header is eight bytes, so seven are refused, while the AB above is the ninth and thus
    // the payload.
    EXPECT_FALSE(Brevant_ParsePacket(ByteView{bytes}.first(7)));
}

TEST(Wire3K, InternetModeGivesTheUnitsThatLieInsideThePacket)
{
    const auto split = [](const Bytes& payload, CodecId codec) {
        std::string units;
        // Starts just below two limits. Each unit adds 20 ms and one number, so the second is at
        // 7.990 with number 0 and the third carries into second 8.
        BrevantUnitSplitter splitter{{{.seconds = 7, .milliseconds = 970, .sequence = 0xFFFF}, payload}, codec};
        while (const auto unit = splitter.Next())
            units += std::to_string(unit->payload.size()) + "@" + std::to_string(unit->info.seconds) + "." +
                     std::to_string(unit->info.milliseconds) + "#" + std::to_string(unit->info.sequence) + " ";
        return units;
    };
    // 239 bytes are three units of 60 and a rest of 59, which is dropped. 1400 bytes would hold 23
    // units, but the splitter stops after ten, at number 8.
    EXPECT_EQ(split(Bytes(239), CodecId::G7221), "60@7.970#65535 60@7.990#0 60@8.10#1 ");
    EXPECT_THAT(split(Bytes(1400), CodecId::G7221), testing::EndsWith(" 60@8.150#8 "));
    // Here a unit is two frames behind their type bytes. Type 1 with ten bytes and type 2 with two
    // make 14, and types 0 and 3 without any make 2. The bytes after that do not give a whole
    // unit.
    EXPECT_EQ(split(FromHex("01 11111111111111111111 02 2222  00 03  05 2222 04 1111"), CodecId::G729A),
              "14@7.970#65535 2@7.990#0 ");
    EXPECT_EQ(split(FromHex("09 00 00"), CodecId::G729A), "");
}

TEST(Wire3K, TheCutterGivesWholePacketsWhereverTheStreamIsCut)
{
    // Packets from a header alone to the longest, each filled with its own number.
    std::vector<Bytes> sent;
    Bytes stream;
    // Steps of 121 land on both ends of the range, which twelve of them span.
    for (size_t length = kBrevantHeaderSize; length <= kBrevantMaxPacket; length += 121) {
        const auto number = static_cast<uint8_t>(sent.size());
        sent.emplace_back(length, number);
        const size_t at = stream.size();
        stream.resize(at + kBrevantLengthFieldSize + length, number);
        // The length field counts itself and lies high byte first. The span is taken after the
        // resize, which may have moved the stream.
        ByteWriter{ByteSpan{stream}.subspan(at)}.U16BE(static_cast<uint16_t>(kBrevantLengthFieldSize + length));
    }
    // The small capacity has one byte to spare beyond the longest packet, so the room has to be
    // used again and again. The large one takes in many packets at once.
    for (const size_t capacity : {kBrevantLengthFieldSize + kBrevantMaxPacket + 1, size_t{64 * 1024}}) {
        for (const size_t piece : {size_t{1}, size_t{3}, kBrevantMaxPacket + 1, stream.size()}) {
            SCOPED_TRACE(Format("capacity %zu, pieces of %zu", capacity, piece));
            BrevantPacketCutter cutter;
            ASSERT_TRUE(cutter.Reserve(capacity));
            std::vector<Bytes> received;
            for (ByteView rest{stream}; !rest.empty();) {
                // Asked for anew in each round, because adding and cutting change it.
                const ByteSpan room = cutter.Room();
                const size_t count = std::min({piece, room.size(), rest.size()});
                std::copy_n(rest.begin(), count, room.begin());
                cutter.Add(count);
                rest = rest.subspan(count);
                // Cuts out all whole packets before more is read, or the small buffer would have
                // no room left.
                while (const auto packet = cutter.Next(kBrevantHeaderSize, kBrevantMaxPacket))
                    received.emplace_back(packet->begin(), packet->end());
            }
            EXPECT_EQ(received, sent);
            EXPECT_FALSE(cutter.BadLength());
        }
    }

    BrevantPacketCutter cutter;
    ASSERT_TRUE(cutter.Reserve(64 * 1024));
    // The first length is one too small, while a whole packet follows it. The cutter gives nothing
    // rather than skip ahead, and names the length it stumbled on.
    const Bytes tooShort = FromHex("0009 00000000000000  000A 0000000000000000");
    std::ranges::copy(tooShort, cutter.Room().begin());
    cutter.Add(tooShort.size());
    EXPECT_FALSE(cutter.Next(kBrevantHeaderSize, kBrevantMaxPacket));
    EXPECT_EQ(cutter.BadLength(), 9u);
}

TEST(Wire3K, ThePageNamesPortAndSession)
{
    const std::string port = R"(<PARAM NAME=\"RemotePort\" VALUE=\" 8000\">)";
    // The value stands in a tag after the name, and the number is too large for a signed 32-bit
    // integer.
    const std::string session = R"(<PARAM NAME=\"RemoteID\"><X VALUE=\"4000000000\">)";
    const std::string whole = R"(<PARAM NAME=\"VSize\" VALUE=\"0123456789\">)" + session + port;
    const auto page = Brevant_ParsePage(whole);
    ASSERT_TRUE(page);
    EXPECT_EQ(std::tuple(page->controlPort, page->session), std::tuple(8000, 4000000000u));
    EXPECT_EQ(page->resolution, "0123456");
    EXPECT_EQ(page->language, "");
    // Port and session are both required, and a RemoteID without a number counts as missing.
    for (const std::string& broken : {port, session, port + "RemoteID", port + R"(RemoteID VALUE=\">)"})
        EXPECT_FALSE(Brevant_ParsePage(broken)) << broken;
}

} // namespace
} // namespace korvane::test
