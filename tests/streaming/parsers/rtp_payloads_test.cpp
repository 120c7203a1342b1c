// The AAC unpacker and the video header reader, on what ffmpeg makes.
#include "foundation/base/text.h"
#include "streaming/parsers/rtp_m4a_unpack.h"
#include "streaming/parsers/sequence_tracker.h"
#include "streaming/parsers/video_header_reader.h"
#include "support/files.h"
#include "support/process.h"

#include <gtest/gtest.h>

namespace korvane::test {
namespace {

// The packets of a file's only stream, as ffmpeg itself cuts them.
std::vector<Bytes> PacketsOf(const std::string& file)
{
    // The copy joins the packets with nothing between them, so their borders have to come from
    // ffprobe, which lists one size per line in the same order.
    const std::string data = Output("ffmpeg -v error -i " + file + " -map 0 -c copy -f data -");
    const std::string sizes = Output("ffprobe -v error -show_entries packet=size -of default=nw=1:nk=1 " + file);
    ByteReader in{AsBytes(data)};
    std::vector<Bytes> packets;
    for (std::string_view rest = sizes; !rest.empty();) {
        const ByteView packet = in.Bytes(LeadingNumber(TakeLine(rest)));
        packets.emplace_back(packet.begin(), packet.end());
    }
    return packets;
}

TEST(AacUnpacker, FfmpegsPacketsOfSeveralUnitsGiveItsFrames)
{
    constexpr size_t kRtpHeaderSize = 12;
    Output("ffmpeg -v error -f lavfi -i sine=r=16000:d=2 -b:a 16k tone.m4a");
    const std::vector<Bytes> frames = PacketsOf("tone.m4a");
    const std::string capture = Output("python3 " + Quoted(SourcePath("tests/streaming/parsers/capture_rtp.py")) +
                                       " ffmpeg -v error -i tone.m4a -c copy -f rtp rtp://127.0.0.1:5004");
    std::vector<Bytes> units;
    uint32_t mostUnits = 0;
    for (ByteReader in{AsBytes(capture)}; !in.AtEnd();) {
        // The capture holds each packet behind a 16-bit big-endian length. Dropping 12 bytes
        // leaves just the payload as long as the packets carry no contributing sources and no
        // header extension.
        const ByteView payload = in.Bytes(in.U16BE()).subspan(kRtpHeaderSize);
        std::array<uint32_t, 64> sizes;
        TRTPM4AUnpackResult result;
        ASSERT_EQ(RTPM4AUnpack_Unpack(payload, sizes, &result), kOk);
        EXPECT_EQ(result.bytesUsed, payload.size());
        mostUnits = std::max(mostUnits, result.unitCount);
        ByteReader unpacked{result.units};
        // Only the first unitCount sizes are filled in. The array starts uninitialised, so the
        // rest must not be read.
        for (const uint32_t size : std::span{sizes}.first(result.unitCount)) {
            const ByteView unit = unpacked.Bytes(size);
            units.emplace_back(unit.begin(), unit.end());
        }
    }
    EXPECT_GT(mostUnits, 1u);
    // The sender keeps its last, unfilled packet.
    ASSERT_GT(units.size(), frames.size() / 2);
    // std::equal is given no end for `frames` and would read past it if there were more units than
    // frames.
    ASSERT_LE(units.size(), frames.size());
    EXPECT_TRUE(std::equal(units.begin(), units.end(), frames.begin()));
}

TEST(AacUnpacker, RefusesWhatDoesNotAddUp)
{
    // The first 16 bits count the bits of the unit headers; each header is 16 bits, the upper 13
    // being the unit's size. So 0011 is 17 bits, no whole number of headers; 0010 after it
    // announces 2 bytes where one follows; 0020 asks for two headers where one is there. The last
    // packet is sound in itself, with three units of one byte, but `sizes` has room for two.
    for (const char* digits : {"", "00", "0011 0008 AA", "0010 0010 AA", "0020 0008", "0030 0008 0008 0008 AABBCC"}) {
        std::array<uint32_t, 2> sizes;
        TRTPM4AUnpackResult result;
        EXPECT_EQ(RTPM4AUnpack_Unpack(FromHex(digits), sizes, &result), kM4AErrBadPacket) << digits;
        EXPECT_EQ(result.unitCount, 0u);
    }
}

TEST(VideoHeaderReader, NamesEachPictureAndFollowsTheSize)
{
    // Five frames with a key frame every third give I P P I P. The encodings share the name
    // "clip", hence -y to overwrite it.
    const auto read = [](VideoHeaderReader& reader, const std::string& size, const std::string& encoding) {
        Output("ffmpeg -y -v error -f lavfi -i testsrc2=s=" + size + " -frames:v 5 -g 3 " + encoding + " clip");
        std::string types;
        for (const Bytes& frame : PacketsOf("clip")) {
            VideoFrameType type;
            EXPECT_EQ(reader.GetFrameType(frame, &type), kOk);
            // The enumerator's value is the index into the letters, so their order has to follow
            // that of VideoFrameType.
            types += "?HIPO"[static_cast<size_t>(type)];
        }
        return types;
    };
    VideoHeaderReader mpeg4;
    VideoFrameType type;
    // B6 starts a picture, whose time field has a width that only an earlier header gives. This
    // reader has seen none yet.
    EXPECT_EQ(mpeg4.GetFrameType(FromHex("000001B6 10602A"), &type), kFailed);
    EXPECT_EQ(read(mpeg4, "64x48", "-f m4v"), "IPPIP");
    // The same reader goes on to a second stream, so size and time resolution must come from the
    // new header and not stay at the first one's.
    EXPECT_EQ(read(mpeg4, "320x240", "-r 7 -f m4v"), "IPPIP");
    EXPECT_EQ(mpeg4.Size(), (PictureSize{320, 240}));
    EXPECT_EQ(mpeg4.TimeResolution(), 7u);

    VideoHeaderReader shortHeader;
    EXPECT_EQ(read(shortHeader, "176x144", "-f h263"), "IPPIP");
    // 176x144 is 11 by 9 macroblocks of 16 pixels, 99 in all; numbering them from 0 to 98 takes 7
    // bits.
    EXPECT_EQ(std::pair(shortHeader.MacroblockCount(), shortHeader.MacroblockNumberBits()), std::pair(99u, 7u));
}

TEST(SequenceTracker, TellsLossFromLatenessAndARestart)
{
    SequenceTracker tracker;
    std::string verdicts;
    // From 0 to 3, two are lost. The second 3 is stale, and so is 65439, which lies 100 behind 3
    // across the wrap; 65438 lies 101 behind and counts as a restart, from which 65439 follows in
    // order.
    for (const uint16_t sequence : {65534, 65535, 0, 3, 3, 65439, 65438, 65439}) {
        const auto verdict = tracker.Accept(sequence);
        verdicts += verdict.stale ? "s" : verdict.restart ? "r" : std::to_string(verdict.lost);
    }
    EXPECT_EQ(verdicts, "0002ssr0");
}

// One number damaged on the way must not keep the pictures out until the sender's numbers pass it.
TEST(SequenceTracker, FollowsTheSenderPastADamagedNumber)
{
    const struct {
        std::vector<uint16_t> sequences;
        std::string verdicts;
    } kCases[] = {
        {{10, 60, 11, 12, 13}, "049sr0"},     // a little ahead: one packet lost to it, then the run resumes
        {{10, 9000, 11, 12}, "08989r0"},      // far ahead: the first behind it is taken
        {{65530, 40, 65531, 65532}, "045sr"}, // ahead across the wrap
        {{10, 12, 11, 13}, "01s0"},           // a late packet alone is dropped
        {{10, 10, 11, 11, 12}, "0s0s0"},      // and so is a repeated one
        {{10, 11, 10, 11, 12}, "00ss0"},      // or a repeated pair
        {{10, 13, 11, 14, 12, 15}, "02s0s0"}, // late packets between others are no run
    };
    for (const auto& [sequences, expected] : kCases) {
        SequenceTracker tracker;
        std::string verdicts;
        for (const uint16_t sequence : sequences) {
            const auto verdict = tracker.Accept(sequence);
            // Counts are joined without a separator: "08989r0" reads as 0, 8989 lost, a restart,
            // 0.
            verdicts += verdict.stale ? "s" : verdict.restart ? "r" : std::to_string(verdict.lost);
        }
        EXPECT_EQ(verdicts, expected) << sequences.front() << ", " << sequences[1];
    }
}

} // namespace
} // namespace korvane::test
