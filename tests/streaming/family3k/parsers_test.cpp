// The 3K media parsers, fed by hand.
#include "foundation/base/text.h"
#include "foundation/packet/data_packet.h"
#include "streaming/family3k/brevant_wire.h"
#include "streaming/family3k/parser3k.h"
#include "support/files.h"

#include <gmock/gmock.h>

namespace korvane::test {
namespace {

using testing::ElementsAre;

constexpr uint32_t kPictureSeconds = 1231470330; // 2009-01-09 03:05:30

Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Noughts and ones with blanks between the fields; the last byte is filled with ones.
Bytes FromBits(std::string bits)
{
    std::erase(bits, ' ');
    bits.append((8 - bits.size() % 8) % 8, '1');
    Bytes bytes;
    for (size_t at = 0; at < bits.size(); at += 8)
        bytes.push_back(*ParseNumber<uint8_t>(bits.substr(at, 8), 2));
    return bytes;
}

constexpr const char* kStartAndDate = "0000000000000000 100000  011111011001 0001 01001 00011 000110 011111 ";

// A predicted picture with nothing optional, whose text is so many letters.
Bytes Picture(const std::string& reference = "00000001", size_t letters = 0)
{
    std::string text;
    for (size_t i = 0; i < letters; ++i)
        text += "01000001";
    return FromBits(kStartAndDate + reference + "111 0 000 0 11111 010 1 1111 00100 11" + text +
                    "00000000 1 0000001 0000000 0000001 0000001");
}

struct Parsed final : MediaParserOwner {
    struct Frame {
        TDataPacketInfo info;
        Bytes payload;
        uint32_t lost;
        std::vector<uint32_t> sizes;
    };

    explicit Parsed(ParserType type)
    {
        SC_3K_RegisterParsers();
        EXPECT_EQ(kOk, parser.SetType(type));
    }

    Result Feed(Bytes bytes, uint16_t sequence = 0)
    {
        TBrevantPacketInfo info{.seconds = 1000u + sequence, .milliseconds = 250, .sequence = sequence};
        return parser.Parse({bytes, &info});
    }

    void OnFrame(FrameBuffer& bytes, uint32_t lost) override
    {
        TDataPacketInfo info;
        info.packet = bytes.Bytes().data();
        ASSERT_EQ(DataPacket_Parse(&info, bytes.Size()), kOk);
        ASSERT_EQ(info.Bytes().size(), bytes.Size());
        std::vector<uint32_t> sizes(info.frameCount);
        IgnoreResult(DataPacket_GetAudioFrameSizes(bytes.Bytes(), sizes)); // a picture has no sound frames to size
        frames.push_back({info, {info.Payload().begin(), info.Payload().end()}, lost, sizes});
    }
    void OnText(std::string_view text) override { texts.emplace_back(text); }

    template <typename Field>
    auto Each(Field field) const
    {
        std::vector<std::decay_t<std::invoke_result_t<Field, Frame>>> values;
        for (const Frame& frame : frames)
            values.push_back(std::invoke(field, frame));
        return values;
    }

    std::vector<Frame> frames;
    std::vector<std::string> texts;
    MediaDataParser parser{*this};
};

TEST(Video3K, ThePictureHeaderFillsThePacketHeader)
{
    Parsed parsed{ParserType::Video3KStream};
    const Bytes full =
        FromBits(kStartAndDate + std::string{"00001010 111 1 001 1 11111 010 0 1111 00100 11"
                                             "01001000 01101001 00000000 1"
                                             "0000001 0000001 0101100 000000010 000000011 100000001 000100001"
                                             "0000010 11111111111 1 111111111111111111111111"});
    IgnoreResult(parsed.Feed(full + Picture("00001101") + Picture("00010000") + Picture("11110000") + Picture()));
    ASSERT_EQ(parsed.frames.size(), 4u);

    const TDataPacketInfo& info = parsed.frames[0].info;
    EXPECT_EQ(parsed.frames[0].payload, full);
    EXPECT_EQ(std::tuple(info.codec, info.frameType, info.seconds), std::tuple(CodecId::H263, 0u, kPictureSeconds));
    EXPECT_EQ(std::tuple(info.digitalInputs, info.digitalOutputs, info.localTime), std::tuple(1u, 1u, true));
    EXPECT_THAT(info.motion, ElementsAre(MotionWindow{}, MotionWindow{}, MotionWindow{true, true, 42, 1, 2, 256, 32}));
    EXPECT_THAT(parsed.texts, ElementsAre("Hi", ""));

    EXPECT_EQ(parsed.frames[1].info.frameType, 1u);
    EXPECT_TRUE(parsed.frames[1].info.trailingFlag) << "a header that says nothing leaves the signal lost";
    EXPECT_THAT(parsed.Each([](const auto& frame) { return frame.info.milliseconds; }), ElementsAre(0, 100, 200, 999));
}

TEST(Video3K, HoweverTheStreamIsCutTheSamePicturesComeOut)
{
    const Bytes endsInZero = Picture("00000010", 16) + FromHex("55 0000 7F 00");
    const Bytes cutShort = FromHex("0000 81 F6 44");
    const Bytes stream = FromHex("12 00") + Picture() + Picture("00000010", 17) + endsInZero + cutShort + Picture() +
                         FromHex("0000FC 3456 0000FC") + Picture() + FromHex("000080");
    const size_t endCode = stream.size() - 3 - Picture().size() - 6;

    for (size_t size = 1; size <= stream.size(); ++size) {
        Parsed parsed{ParserType::Video3KStream};
        for (size_t at = 0; at < stream.size(); at += size)
            ASSERT_EQ(parsed.Feed({stream.begin() + at, stream.begin() + std::min(at + size, stream.size())}), kOk);
        const Bytes ended = Picture() + FromHex(endCode % size < 2 ? "0000FC" : "0000");
        ASSERT_THAT(parsed.Each(&Parsed::Frame::payload), ElementsAre(Picture(), endsInZero, ended, Picture())) << size;
        ASSERT_THAT(parsed.texts, ElementsAre(std::string(16, 'A'), "")) << size;
    }
}

TEST(Video3K, AnEndlessPictureCostsOnlyItself)
{
    Parsed parsed{ParserType::Video3KStream};
    EXPECT_EQ(parsed.Feed(Picture() + Bytes(kFrameSizeLimit, 0x55) + Picture() + Picture()), kParserErrFrameTooLong);
    EXPECT_THAT(parsed.Each(&Parsed::Frame::payload), ElementsAre(Picture()));
}

TEST(Video3K, PicturesGoOnAcrossLostPacketsAndWithoutStaleOnes)
{
    Parsed parsed{ParserType::Video3KPackets};
    const std::pair<uint16_t, Bytes> packets[] = {
        {0xFFFF, Picture()}, {0, {1}},       {0, {0xEE}},  {3, {2}},
        {2, {0xEE}},         {4, Picture()}, {60000, {3}}, {60001, Picture()},
    };
    for (const auto& [sequence, bytes] : packets) {
        IgnoreResult(parsed.Feed(bytes, sequence));
    }
    EXPECT_THAT(parsed.Each(&Parsed::Frame::payload), ElementsAre(Picture() + Bytes{1, 2}, Picture() + Bytes{3}));
    EXPECT_THAT(parsed.Each(&Parsed::Frame::lost), ElementsAre(2, 0));
    EXPECT_THAT(parsed.Each([](const auto& frame) { return frame.info.seconds; }), ElementsAre(1000 + 0xFFFF, 1004));
}

TEST(Audio3K, G729UnitsMakeFramesThatABreakClosesEarly)
{
    const Bytes speech = FromHex("01 11111111111111111111 04 22222222222222222222");
    const Bytes quiet = FromHex("02 3333 00");
    Parsed parsed{ParserType::Audio3KG729};
    const std::pair<uint16_t, Bytes> packets[] = {
        {0xFFFE, speech}, {0xFFFF, quiet + Bytes{0xEE}},
        {0, speech},      {1, speech},             // whole
        {2, speech},      {3, speech},             // closed by a gap
        {6, quiet},                                // a repeat of it is dropped
        {6, quiet},       {7, FromHex("01 1111")}, // closed by a cut unit
    };
    for (const auto& [sequence, bytes] : packets) {
        IgnoreResult(parsed.Feed(bytes, sequence));
    }
    EXPECT_THAT(parsed.Each(&Parsed::Frame::payload),
                ElementsAre(speech + quiet + speech + speech, speech + speech, quiet));
    EXPECT_THAT(parsed.Each([](const auto& frame) { return frame.info.headerLength; }), ElementsAre(40, 32, 28));
    EXPECT_THAT(parsed.Each(&Parsed::Frame::lost), ElementsAre(0, 2, 0));
    EXPECT_THAT(parsed.frames.at(0).sizes, ElementsAre(11, 11, 3, 1, 11, 11, 11, 11));
    EXPECT_EQ(parsed.frames.at(1).info.seconds, 1002u);
}

// A path that repeats or delays datagrams must neither play 20 ms twice nor break a frame's run of units.
TEST(Audio3K, RepeatedAndLateUnitsAreDropped)
{
    for (const ParserType type : {ParserType::Audio3KG7221, ParserType::Audio3KG729}) {
        const auto unit = [&](uint8_t fill) {
            return type == ParserType::Audio3KG729 ? Bytes{0x01} + Bytes(10, fill) + Bytes{0x01} + Bytes(10, fill)
                                                   : Bytes(60, fill);
        };
        Parsed parsed{type};
        for (const uint16_t sequence : {10, 11, 11, 12, 10, 13, 15, 14, 16, 16, 17, 18}) {
            IgnoreResult(parsed.Feed(unit(static_cast<uint8_t>(sequence)), sequence));
        }
        EXPECT_THAT(parsed.Each(&Parsed::Frame::payload),
                    ElementsAre(unit(10) + unit(11) + unit(12) + unit(13), unit(15) + unit(16) + unit(17) + unit(18)));
        EXPECT_THAT(parsed.Each(&Parsed::Frame::lost), ElementsAre(0, 1));
    }
}

TEST(Audio3K, G7221FramesHaveOneSizeAndTheOwnersInputs)
{
    Parsed parsed{ParserType::Audio3KG7221};
    parsed.parser.SetOwnerSuppliesDiDo(true);
    parsed.parser.SetDiDo({.inputs = 1});
    uint16_t sequence = 0;
    for (const size_t size : {60, 60, 60, 60, 60, 40, 300}) {
        IgnoreResult(parsed.Feed(Bytes(size), sequence++));
    }
    EXPECT_THAT(parsed.Each(&Parsed::Frame::sizes),
                ElementsAre(ElementsAre(60, 60, 60, 60), ElementsAre(60), ElementsAre(40)));
    const TDataPacketInfo& info = parsed.frames.at(0).info;
    EXPECT_EQ(std::tuple(info.headerLength, info.digitalIoValid, info.digitalInputs), std::tuple(24u, true, 1u));
}

} // namespace
} // namespace korvane::test
