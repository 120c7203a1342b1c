// MPEG-4 and H.263: refusals, concealment, headers in mid-stream and time.
#include "codecs/video/clips.h"
#include "codecs/video/mpeg4_writer.h"

#include <gtest/gtest.h>

namespace korvane::test {
namespace {

constexpr PictureSize kQcif{176, 144};

// A sub-QCIF picture in which nothing is coded.
Bytes StillH263Picture(uint32_t temporalReference, std::string_view supplement = {}, uint32_t modes = 0)
{
    // The supplement is a chain of bytes, each announced by a 1 bit, and a 0 bit ends it. The 48
    // ones at the end mark the 8 x 6 macroblocks of the picture as not coded.
    BitString out;
    out.Put(22, 0x20).Put(8, temporalReference).Put(5, 0b10000).Put(3, 1).Put(1, 1).Put(4, modes).Put(5, 8).Put(1, 0);
    for (const char byte : supplement)
        out.Put(1, 1).Put(8, static_cast<uint8_t>(byte));
    return out.Put(1, 0).Put(48, ~uint64_t{0}).Data();
}

TEST(Mpeg4Decoder, RefusesEveryFrameOfAStreamWithAnUnsupportedToolUntilGoodHeadersCome)
{
    // The first frame carries the headers and the second relies on them, so decoding good[1] shows
    // whether the decoder holds usable headers.
    const auto good = SplitFrames(Codec::Mpeg4, Clip(Codec::Mpeg4, "176x144", 2));
    AnyDecoder decoder{Codec::Mpeg4, kQcif};
    EXPECT_EQ(decoder.Decode(good[1]), kFailed) << "no headers yet";
    for (const char* tool : {"-flags +qpel", "-flags +ildct", "-mpeg_quant 1"}) {
        ASSERT_EQ(decoder.Decode(good[0]), kOk);
        ASSERT_EQ(decoder.Decode(good[1]), kOk);
        EXPECT_EQ(decoder.Decode(Clip(Codec::Mpeg4, "176x144", 1, tool)), kFailed) << tool;
        // The refused stream has replaced the headers, so even a frame that decoded a moment ago
        // fails until good[0] brings its own.
        EXPECT_EQ(decoder.Decode(good[1]), kFailed) << tool;
    }
    ASSERT_EQ(decoder.Decode(good[0]), kOk);
    // A restart forgets the headers as well, although the last stream was a good one.
    EXPECT_EQ(kOk, decoder.SetOption(VideoOption(VideoOptionId::Restart)));
    EXPECT_EQ(decoder.Decode(good[1]), kFailed);
}

TEST(Mpeg4Decoder, RefusesBidirectionalPlanesAndDecodesTheOthers)
{
    const Bytes stream = Clip(Codec::Mpeg4, "176x144", 7, "-q:v 4 -bf 2");
    AnyDecoder decoder{Codec::Mpeg4, kQcif};
    ASSERT_EQ(decoder.Decode(stream), kOk);
    std::vector<Bytes> pictures{decoder.Packed()};
    std::string results;
    // The search resumes at at + 1, so starting one byte before the end of the consumed data finds
    // a plane that begins right there.
    for (size_t at = decoder.BytesConsumed() - 1; results.size() < 6;) {
        at = Find(stream, "000001B6", at + 1);
        results += decoder.Decode(ByteView{stream}.subspan(at)) == kOk ? 'P' : '-';
        if (results.back() == 'P')
            pictures.push_back(decoder.Packed());
    }
    // In coding order two bidirectional planes follow each predicted one: seven frames arrive as I
    // P B B P B B, the first of which is decoded above.
    EXPECT_EQ(results, "P--P--");
    EXPECT_GE(WorstPsnr(pictures, DecodeWithFfmpeg(Codec::Mpeg4, stream, "-vf 'select=not(eq(pict_type\\,B))'")),
              kSamePictureDb);
}

TEST(Mpeg4Decoder, ConcealsOnlyAPredictedPlaneThatEndsEarly)
{
    // The cases are a plane in one piece, packets of one macroblock row, and such packets with
    // data partitioning.
    for (const Mpeg4Tools& tools : {Mpeg4Tools{}, {.packetLength = 11}, {.packetLength = 11, .partitioned = true}}) {
        Mpeg4Writer writer{tools};
        AnyDecoder decoder{Codec::Mpeg4, kQcif};
        ASSERT_EQ(decoder.Decode(writer.Headers().Put(writer.Plane(false)).Data()), kOk);
        const Bytes reference = decoder.Packed();
        // The start code of a next plane ends this one after 44 of its 99 macroblocks. An intra
        // plane cut short is refused, whereas the predicted one below is completed from the
        // reference.
        EXPECT_EQ(decoder.Decode(writer.Plane(false, 44).Put(32, 0x1B6).Data()), kFailed);
        EXPECT_EQ(decoder.Decode(FromHex("000001B3 001007")), kFailed) << "a group without a plane";
        if (tools.packetLength != 0) {
            EXPECT_EQ(decoder.Decode(writer.Plane(true, -1, true).Data()), kFailed);
        }

        ASSERT_EQ(decoder.Decode(writer.Plane(true, 44).Put(32, 0x1B6).Data()), kOk);
        const Bytes picture = decoder.Packed();
        // 44 macroblocks are four rows of 11, or 64 luma lines. Below them the luma must equal the
        // first picture, which also shows that the refused planes in between did not replace it.
        constexpr int kCut = 176 * 64;
        EXPECT_NE(std::memcmp(&picture[0], &reference[0], kCut), 0);
        EXPECT_EQ(std::memcmp(&picture[kCut], &reference[kCut], 176 * 144 - kCut), 0);
    }
}

TEST(Mpeg4Decoder, RefusesAFirstPartitionThatOutrunsThePicture)
{
    // The decoder learns a picture of 4 macroblocks from the small writer and then meets first
    // partitions that describe 99. Even the predicted plane is refused here, not concealed.
    Mpeg4Writer small{{.columns = 2, .rows = 2, .partitioned = true}}, large{{.partitioned = true}};
    AnyDecoder decoder{Codec::Mpeg4, {32, 32}};
    ASSERT_EQ(decoder.Decode(small.Headers().Put(small.Plane(false)).Data()), kOk);
    EXPECT_EQ(decoder.Decode(large.Plane(false).Data()), kFailed);
    EXPECT_EQ(decoder.Decode(large.Plane(true).Data()), kFailed);
}

TEST(Mpeg4Decoder, RepeatsThePictureForAPlaneThatIsNotCodedAndKeepsTime)
{
    Mpeg4Writer writer{{}};
    AnyDecoder decoder{Codec::Mpeg4, kQcif};
    // The group sets the clock to 1:02:03, which is 3723 seconds.
    const BitString group = BitString{}.Put(32, 0x1B3).Put(5, 1).Put(6, 2).Put(1, 1).Put(6, 3).Put(2, 0).Stuff();
    ASSERT_EQ(decoder.Decode(writer.Headers().Put(group).Put(writer.Plane(false)).Data()), kOk);
    const Bytes picture = decoder.Packed();

    // Five seconds on, and exactly two bytes long, with no stuffing behind it.
    const auto notCoded = [](uint32_t ticks) {
        // Five 1 bits add five seconds, then come a 0, a marker bit, the ticks, another marker bit
        // and a 0 for not coded. After the start code that makes 2 + 7 + 5 + 2 = 16 bits.
        return BitString{}.Put(32, 0x1B6).Put(2, 0).Put(7, 0b1111101).Put(5, ticks).Put(2, 0b10).Data();
    };
    // A second has 25 ticks, so 26 is refused while 25 itself is accepted. The refusal must not
    // move the clock, or the sum below would be five seconds too high.
    EXPECT_EQ(decoder.Decode(notCoded(26)), kFailed);
    ASSERT_EQ(decoder.Decode(notCoded(25)), kOk);
    EXPECT_TRUE(decoder.Packed() == picture);
    const TMp4VDecFrameInfo& info = decoder.mpeg4Info;
    EXPECT_EQ(std::tuple(info.timeResolution, info.seconds, info.ticks), std::tuple(25u, 3723u + 5, 25u));
    // The header says intra, with type 0, yet the repeated picture is reported as predicted.
    EXPECT_EQ(info.codingType, VopType::Predicted);
}

TEST(Mpeg4Decoder, FollowsHeadersInMidStream)
{
    Mpeg4Writer first{{}}, second{{.columns = 3, .rows = 2}};
    AnyDecoder decoder{Codec::Mpeg4, kQcif, {.userDataCapacity = 4}};
    ASSERT_EQ(decoder.Decode(StillH263Picture(0)), kOk);
    ASSERT_EQ(decoder.Decode(first.Headers("FL_IL Mode").Put(32, 0x1B2).Text("lobby").Put(first.Plane(false)).Data()),
              kOk);
    // The mode text does not appear as user data. The other text is cut to the capacity of 4.
    EXPECT_EQ(AsText(decoder.UserData()), "lobb");

    // These headers begin at the video object, without a sequence header, so the size changes
    // while the flags taken from the mode text stay.
    const BitString afterVideoObject = BitString{}.Put(32, 0x100).Put(LayerHeader({{"width", 48}, {"height", 32}}));
    ASSERT_EQ(decoder.Decode(BitString{afterVideoObject}.Put(second.Plane(false)).Data()), kOk);
    EXPECT_EQ(decoder.Size(), (PictureSize{48, 32}));
    EXPECT_EQ(std::pair(decoder.mpeg4Info.stackedFields, decoder.mpeg4Info.interlaced), std::pair(1u, 1u));

    // A complete set of headers replaces the mode text, and a text that names no such mode clears
    // stackedFields.
    ASSERT_EQ(decoder.Decode(second.Headers("short").Put(second.Plane(false)).Data()), kOk);
    EXPECT_EQ(std::pair(decoder.mpeg4Info.stackedFields, decoder.mpeg4Info.interlaced), std::pair(0u, 1u));
}

TEST(H263Pictures, KeepTimeAndDeliverSupplementsInBothDecoders)
{
    for (const Codec codec : {Codec::H263, Codec::Mpeg4}) {
        AnyDecoder decoder{codec, kQcif, {.userDataCapacity = 3}};
        ASSERT_EQ(decoder.Decode(StillH263Picture(250)), kOk);
        ASSERT_EQ(decoder.Decode(Spliced(StillH263Picture(4, "door"), 0, 0, FromHex("00 00 FC"))), kOk);
        EXPECT_EQ(AsText(decoder.UserData()), "doo");
        const auto time = codec == Codec::H263 ? std::pair(decoder.h263Info.seconds, decoder.h263Info.ticks)
                                               : std::pair(decoder.mpeg4Info.seconds, decoder.mpeg4Info.ticks);
        // The reference has 8 bits, so going from 250 to 4 means 10 pictures on, 260 in total. 260
        // * 1001 = 260260 units of 1/30000 second are 8 seconds and 20260 ticks.
        EXPECT_EQ(time, std::pair(260u * 1001 / 30000, 260u * 1001 % 30000));
    }
}

TEST(H263Pictures, OptionalModesAreRefusedByBothDecoders)
{
    // ffmpeg writes four vectors without announcing a mode.
    const Bytes fourVectors = Clip(Codec::H263, "176x144", 3, "-q:v 2 -flags +mv4 -mbd rd");
    for (const Codec codec : {Codec::H263, Codec::Mpeg4}) {
        EXPECT_THROW(DecodeAll(codec, fourVectors), std::runtime_error);
        // Each value sets one of the four mode bits, so each mode must be refused on its own.
        for (const uint32_t mode : {1, 2, 4, 8})
            EXPECT_EQ((AnyDecoder{codec, kQcif}.Decode(StillH263Picture(0, {}, mode))), kFailed);
        EXPECT_EQ((AnyDecoder{codec, kQcif}.Decode(Clip(Codec::H263, "176x144", 1, "-c:v h263p"))), kFailed);
    }
}

} // namespace
} // namespace korvane::test
