#include "foundation/base/text.h"
#include "foundation/os/clock.h"
#include "foundation/packet/data_packet.h"
#include "streaming/parsers/media_data_parser.h"
#include "streaming/parsers/mjpeg_parser.h"
#include "support/files.h"
#include "support/process.h"

#include <gmock/gmock.h>

namespace korvane::test {
namespace {

using testing::ElementsAre;

struct Received final : MediaParserOwner {
    void OnFrame(FrameBuffer& frame, uint32_t) override
    {
        TDataPacketInfo& info = headers.emplace_back();
        info.packet = frame.Bytes().data();
        ASSERT_EQ(DataPacket_Parse(&info, frame.Size(), PacketExtent::HeaderOnly), kOk);
        pictures.emplace_back(AsText(frame.Bytes().subspan(info.headerLength)));
    }
    void OnText(std::string_view text) override { reports.emplace_back(text); }
    void OnDiDo(uint32_t changed, uint32_t bits) override { reports.push_back(Format("%X/%X", changed, bits)); }
    void OnFieldMode(FieldMode mode) override { reports.push_back(Format("mode %d%d", mode.fields, mode.interlaced)); }

    std::vector<TDataPacketInfo> headers;
    std::vector<std::string> pictures;
    std::vector<std::string> reports;
};

Received Parse(std::string stream, size_t pieceSize = SIZE_MAX)
{
    SC_2K_RegisterParser();
    Received received;
    MediaDataParser parser{received};
    EXPECT_EQ(kOk, parser.SetType(ParserType::Mjpeg));
    for (size_t at = 0, size = 0; at < stream.size(); at += size) {
        size = std::min(pieceSize, stream.size() - at);
        IgnoreResult(parser.Parse({AsBytes(std::string_view{stream}.substr(at, size))}));
    }
    return received;
}

std::string Hex(std::string_view digits)
{
    return std::string{AsText(FromHex(digits))};
}

std::string Segment(uint8_t marker, const std::string& payload)
{
    return Hex(Format("FF%02X%04zX", marker, payload.size() + 2)) + payload;
}

// Enough of a JPEG for the parser: 320 by 240, with these segments in front.
std::string Picture(const std::string& segments = {}, const std::string& scan = Hex("0102 FF00 FFD0 03"))
{
    return Hex("FFD8") + segments + Segment(0xC0, Hex("08 00F0 0140 00")) + Hex("FFDA") + scan + Hex("FFD9");
}

const std::string kAnswer = "HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=aab\r\n\r\n";

std::string Part(const std::string& body, std::optional<int> length)
{
    return "--aab\r\n" + (length ? Format("content-length: %d\r\n", *length) : "") + "\r\n" + body + "\r\n";
}

std::string Part(const std::string& body)
{
    return Part(body, static_cast<int>(body.size()));
}

TEST(Mjpeg, RealPicturesArriveUnchangedHoweverTheStreamIsSplit)
{
    // By ffmpeg with and without APP0; by libjpeg with restart markers; and noise of over 500 KB.
    Output(R"(source='ffmpeg -v error -f lavfi -i testsrc2=s=96x64 -frames:v 1'
        $source 0.jpg && $source -vf setsar=0 -bitexact 1.jpg && djpeg 0.jpg | cjpeg -restart 1B > 2.jpg &&
        ffmpeg -v error -f lavfi -i color=s=800x600,noise=alls=100 -frames:v 1 -qmin 1 -q:v 1 -pix_fmt yuvj444p 3.jpg &&
        cp 0.jpg 4.jpg && ffmpeg -v error -i %d.jpg -c copy -f mpjpeg stream)");
    std::vector<std::string> pictures;
    std::string bare;
    for (int index = 0; index < 5; ++index)
        bare += pictures.emplace_back(ReadText(Format("%d.jpg", index)));
    ASSERT_EQ(pictures[1].find("JFIF"), std::string::npos);
    ASSERT_NE(pictures[2].find(Hex("FFDD0004")), std::string::npos);
    ASSERT_GT(pictures[3].size(), 500'000u);

    const std::string multipart =
        "Content-type: multipart/x-mixed-replace;boundary=ffmpeg\r\n\r\n" + ReadText("stream");
    for (const size_t pieceSize : {1, 2, 3, 7, 1000, 4096, 1 << 20}) {
        EXPECT_TRUE(Parse(multipart, pieceSize).pictures == pictures) << pieceSize;
        EXPECT_TRUE(Parse(bare, pieceSize).pictures == pictures) << pieceSize;
    }
}

TEST(Mjpeg, OddButWholePicturesAreKept)
{
    const std::string plain = Picture();
    const std::string thumbnail = Picture(Segment(0xE1, Picture() + std::string(5000, 'x')));
    const std::string filled = Picture(Hex("FFFFFF") + Segment(0xFE, ""));
    const std::string twoEnds = plain + Hex("0102 FFD9");
    const std::tuple<const char*, std::string, std::string> cases[] = {
        {"padding", Part(plain + std::string(9, '\0')), plain},
        {"negative length", Part(plain, -5), plain},
        {"length too large", Part(plain, 100000), plain},
        {"long part headers", "--aab\r\nX: " + std::string(600, 'x') + "\r\n\r\n" + plain, plain},
        {"a thumbnail in a long header", Part(thumbnail), thumbnail},
        {"fill bytes and an empty segment", Part(filled), filled},
        // Only a length that was found gets past the first end marker.
        {"overlapping boundary", "a" + Part(twoEnds).substr(2), twoEnds},
    };
    for (const auto& [name, part, picture] : cases) {
        for (const size_t pieceSize : {1, 5, 100000})
            EXPECT_THAT(Parse(kAnswer + part + Part(plain), pieceSize).pictures, ElementsAre(picture, plain)) << name;
    }
}

// Streams framed as cameras frame them, as the simulated camera serves them: a boundary in quotes with the delimiter's
// hyphens, and parts without a length.
TEST(Mjpeg, TakesTheFramingsOfCameras)
{
    for (const char* fixture : {"quoted-boundary.mjpeg", "no-length.mjpeg"}) {
        const std::string stream = CameraAnswer(fixture);
        const size_t start = stream.find("\xFF\xD8");
        const std::string picture = stream.substr(start, stream.rfind("\xFF\xD9") + 2 - start);
        const std::string secondPart = stream.substr(stream.find("\r\n\r\n") + 4);
        for (const size_t pieceSize : {1, 5, 100000})
            EXPECT_THAT(Parse(stream + secondPart, pieceSize).pictures, ElementsAre(picture, picture)) << fixture;
    }
}

TEST(Mjpeg, ADamagedPartCostsThatPictureOnly)
{
    const std::string good = Picture();
    const std::string cutInScan = good.substr(0, good.size() - 3);
    const std::string cutInHeader = Picture(Segment(0xE1, std::string(900, 'x'))).substr(0, 20);
    const std::pair<const char*, std::string> cases[] = {
        {"no end marker", Part(cutInScan)},
        {"no end marker and no length", Part(cutInScan, std::nullopt)},
        {"shorter than its length, in the scan", Part(cutInScan, 5000)},
        {"shorter than its length, in the header", Part(cutInHeader, 5000)},
        {"longer than its length", Part(good, 9)},
        {"length 0", Part("", 0)},
        {"no picture", Part("not a picture")},
        {"no picture, shorter than its length", Part("not a picture", 40)},
        {"segment length 1", Part(Picture(Hex("FFE1 0001")))},
        {"no marker", Part(Picture(Hex("1234")))},
        {"too long", Part(Picture({}, std::string(kFrameSizeLimit, 'x')))},
    };
    for (const auto& [name, part] : cases) {
        for (const size_t pieceSize : {3, 100000})
            EXPECT_THAT(Parse(kAnswer + Part(good) + part + Part(good), pieceSize).pictures, ElementsAre(good, good))
                << name;
    }
    // Wherever the claimed length ends, even inside the next picture's first marker.
    for (int length = 1; length < 120; ++length) {
        for (const std::string& cut : {cutInScan, cutInHeader})
            EXPECT_THAT(Parse(kAnswer + Part(cut, length) + Part(good)).pictures, ElementsAre(good)) << length;
    }
}

TEST(Mjpeg, TheLargestFrameIsOneByteShortOfTheLimit)
{
    const size_t room = kFrameSizeLimit - 1 - 24 - Picture({}, "").size();
    const std::string largest = Picture({}, std::string(room, 'x'));
    EXPECT_TRUE(Parse(Picture({}, std::string(room + 1, 'x')) + largest, 4096).pictures == std::vector{largest});
}

TEST(Mjpeg, TheStampGivesTimeInputsAndMotion)
{
    // 2010-01-01 12:34:56, a period of 20, inputs 0110, signal present, motion of level index 2, outputs 01.
    const std::string stamped = Picture(Segment(0xE0, Hex("7DA1 0B22 E014 0B52")));
    const std::string impossibleDate = Picture(Segment(0xE0, Hex("7DA2 F322 E414 0852")));
    const std::string jfif = Picture(Segment(0xE0, std::string{"JFIF\0\1\1\0\0\1\0\1\0\0", 14}));
    uint32_t now = 0;
    OSTime_GetLocalTime(&now, nullptr);
    const Received received = Parse(stamped + stamped + stamped + stamped + stamped + impossibleDate + jfif);
    const auto& headers = received.headers;
    ASSERT_EQ(headers.size(), 7u);

    const uint32_t milliseconds[] = {0, 300, 600, 900, 999};
    for (size_t index = 0; index < std::size(milliseconds); ++index)
        EXPECT_EQ(std::pair(headers[index].seconds, headers[index].milliseconds),
                  std::pair(1262349296u, milliseconds[index]));
    EXPECT_EQ(headers[0].motion[0], (MotionWindow{true, true, 18, 0, 0, 320, 240}));
    EXPECT_EQ(std::pair(headers[0].digitalInputs, headers[0].digitalOutputs), std::pair(6u, 1u));
    EXPECT_FALSE(headers[0].trailingFlag);
    EXPECT_THAT(received.reports, ElementsAre("3000F/10006"));

    EXPECT_NEAR(headers[5].seconds, now, 60);
    EXPECT_TRUE(headers[5].trailingFlag);
    EXPECT_NEAR(headers[6].seconds, now, 60);
    EXPECT_FALSE(headers[6].trailingFlag || headers[6].motion[0].present);
}

TEST(Mjpeg, UserDataGivesTheModeTheTextAndAReadyHeader)
{
    const std::string header = Hex("00000014") + "jpeg" + Hex("03 00 60 00 00 4B3DEBF0 0064 01 00000000");
    const std::string described =
        Picture(Segment(0xE2, "FL_IL Mode" + Hex("0000 0204") + "Yard" + Hex("0118") + header));
    const Received received = Parse(described + described + Picture(Segment(0xE2, Hex("0104") + "junk")) +
                                    Picture(Segment(0xE2, std::string{"ICC_PROFILE\0\1\1", 14})));
    ASSERT_EQ(received.headers.size(), 4u);
    EXPECT_EQ(received.pictures[0], described);
    EXPECT_EQ(std::pair(received.headers[0].seconds, received.headers[0].milliseconds), std::pair(1262349296u, 100u));
    EXPECT_NE(received.headers[2].seconds, 1262349296u);
    EXPECT_THAT(received.reports, ElementsAre("mode 11", "Yard", "3000F/10003", "mode 11"));
}

TEST(UserData, OnlyWholeItemsInsideTheBlockAreAccepted)
{
    const std::pair<std::string, Result> cases[] = {
        {"02 81 02 4142  07 00", kOk},
        {"02 84 FF000002 4142", kOk},
        {"02 02 4142 0000 00", kOk},
        {"", kFailed},
        {"0000", kFailed},
        {"02 03 4142", kFailed},
        {"02 80 4142", kFailed},
        {"80 02 4142", kFailed},
        {"02 85 0000000002 4142", kFailed},
        {"02 02 4142 07", kFailed},
        {"02 02 4142" + std::string(2 * 1101, '0'), kFailed},
    };
    for (const auto& [digits, expected] : cases) {
        const Bytes block = FromHex(digits);
        TUserDataRecord record;
        EXPECT_EQ(UserData_Parse(block, &record), expected) << digits;
        EXPECT_EQ(record.text.value_or(""), expected == kOk ? "AB" : "") << digits;
    }
}

} // namespace
} // namespace korvane::test
