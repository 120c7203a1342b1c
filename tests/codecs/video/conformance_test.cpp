// Our decoders against ffmpeg's.
#include "codecs/video/clips.h"
#include "codecs/video/mpeg4/code_words.h"
#include "codecs/video/mpeg4_writer.h"
#include "support/process.h"

#include <gtest/gtest.h>

namespace korvane::test {
namespace {

struct ClipCase {
    const char* name;
    Codec codec;
    const char* size;
    int frames;
    std::string arguments;
};

// PrintToStringParamName() builds the test names from this output, so each `name` must be unique
// and made of letters and digits.
void PrintTo(const ClipCase& c, std::ostream* out)
{
    *out << c.name;
}

// Starts with a space so that it can be appended to other arguments. It sets a bit rate in place
// of a fixed -q:v, and the masks make the quantiser differ between macroblocks.
const std::string kVaryingQuantiser = " -b:v 400k -lumi_mask 0.3 -scplx_mask 0.4 -tcplx_mask 0.3";

// With a key frame every 12 pictures, the clips of 13 and 14 pictures run into a second group.
// Sizes such as 176x120, 171x99 and 9x7 are no multiple of 16 and leave macroblocks partly outside
// the picture.
const ClipCase kClips[] = {
    {"Mpeg4Plain", Codec::Mpeg4, "352x288", 14, "-q:v 5"},
    {"Mpeg4FourVectors", Codec::Mpeg4, "176x144", 14, "-q:v 3 -flags +mv4 -mbd rd"},
    {"Mpeg4AcPrediction", Codec::Mpeg4, "176x144", 14, "-flags +aic" + kVaryingQuantiser},
    {"Mpeg4Escapes", Codec::Mpeg4, "176x144", 14, "-qmin 1 -q:v 1"},
    {"Mpeg4Coarse", Codec::Mpeg4, "176x144", 14, "-q:v 28 -flags +aic"},
    {"Mpeg4Packets", Codec::Mpeg4, "176x144", 14, "-ps 150 -flags +mv4+aic" + kVaryingQuantiser},
    {"Mpeg4PacketForEachMacroblock", Codec::Mpeg4, "96x80", 14, "-q:v 6 -ps 1 -flags +mv4+aic"},
    {"Mpeg4Partitioned", Codec::Mpeg4, "176x144", 14,
     "-ps 300 -data_partitioning 1 -flags +mv4+aic" + kVaryingQuantiser},
    {"Mpeg4PartitionedInOnePacket", Codec::Mpeg4, "176x144", 14, "-q:v 4 -data_partitioning 1"},
    {"Mpeg4PartialMacroblocks", Codec::Mpeg4, "176x120", 14, "-q:v 4 -flags +mv4"},
    {"Mpeg4OddSize", Codec::Mpeg4, "171x99", 14, "-q:v 4"},
    {"Mpeg4OneMacroblock", Codec::Mpeg4, "9x7", 4, "-q:v 8"},
    {"Mpeg4OneFrameASecond", Codec::Mpeg4, "176x144", 14, "-q:v 4 -r 1 -ps 200"},
    {"H263SubQcif", Codec::H263, "128x96", 14, "-qmin 1 -q:v 1"},
    {"H263Qcif", Codec::H263, "176x144", 14, kVaryingQuantiser},
    {"H263CifWithGroupHeaders", Codec::H263, "352x288", 14, "-ps 200" + kVaryingQuantiser},
    {"H263FourCif", Codec::H263, "704x576", 13, "-q:v 6 -ps 1000"},
    {"H263SixteenCif", Codec::H263, "1408x1152", 3, "-q:v 8 -ps 4000"},
    {"Jpeg420", Codec::Jpeg, "352x288", 3, "-pix_fmt yuvj420p -qmin 1 -q:v 1"},
    {"Jpeg422", Codec::Jpeg, "176x120", 3, "-pix_fmt yuvj422p -q:v 3 -huffman default"},
    {"Jpeg444", Codec::Jpeg, "175x121", 3, "-pix_fmt yuvj444p -q:v 3"},
    {"Jpeg420OddSize", Codec::Jpeg, "161x113", 3, "-pix_fmt yuvj420p -q:v 20"},
    {"JpegRestartMarkers", Codec::Jpeg, "352x288", 3, "-pix_fmt yuvj420p -q:v 3 -threads 4 -slices 4"},
};

class AgreesWithFfmpeg : public testing::TestWithParam<ClipCase> {};

TEST_P(AgreesWithFfmpeg, OnEveryPicture)
{
    const ClipCase& c = GetParam();
    const Bytes stream = Clip(c.codec, c.size, c.frames, c.arguments);
    const auto pictures = DecodeAll(c.codec, stream);
    EXPECT_EQ(pictures.size(), static_cast<size_t>(c.frames));
    // A missing or surplus picture makes the sizes differ, which scores 0 and fails here too.
    EXPECT_GE(WorstPsnr(pictures, DecodeWithFfmpeg(c.codec, stream)), kSamePictureDb);
    if (c.codec == Codec::H263) {
        // An MPEG-4 decoder must also read baseline H.263. Both routes are ours, so the pictures
        // have to match byte for byte and not just within the tolerance.
        EXPECT_TRUE(DecodeAll(Codec::Mpeg4, stream) == pictures) << "as MPEG-4 with the short header";
    }
}

INSTANTIATE_TEST_SUITE_P(Clips, AgreesWithFfmpeg, testing::ValuesIn(kClips), testing::PrintToStringParamName());

TEST(Conformance, Mpeg4ToolsThatFfmpegOnlyDecodes)
{
    const Mpeg4Tools cases[] = {
        {.packetLength = 17, .partitioned = true, .reversible = true},
        {.packetLength = 5, .partitioned = true, .reversible = true, .stuffing = true, .fcode = 2},
        {.partitioned = true},
        {.packetLength = 14, .headerExtension = true, .stuffing = true, .fcode = 4},
        {.dcAsCoefficient = true, .fcode = 7},
        {.columns = 2, .rows = 5, .packetLength = 3},
    };
    for (const Mpeg4Tools& tools : cases) {
        Mpeg4Writer writer{tools};
        BitString stream = writer.Headers();
        // An intra plane, two predicted ones, then a new intra plane with one predicted from it.
        for (const bool predicted : {false, true, true, false, true})
            stream.Put(writer.Plane(predicted));
        EXPECT_GE(WorstPsnr(DecodeAll(Codec::Mpeg4, stream.Data()), DecodeWithFfmpeg(Codec::Mpeg4, stream.Data())),
                  kSamePictureDb)
            << "case " << &tools - cases;
    }
}

// A DC difference may take an intra DC beyond what samples can be. It saturates, and the blocks that are predicted
// from it see the saturated value, as in ffmpeg. ffmpeg's own picture of the saturating block is no judge: it shows
// the overflow of its transform.
TEST(Conformance, Mpeg4IntraDcSaturatesBeforeItPredicts)
{
    const auto sizeCode = [](std::span<const video::ValueCode> codes, int size) {
        // The result of find() is dereferenced unchecked, so `size` has to be in the table.
        const video::ValueCode& code = *std::ranges::find(codes, size, &video::ValueCode::value);
        return BitString{}.Put(code.length, code.bits);
    };
    BitString stream = Mpeg4Writer{{.columns = 1, .rows = 1}}.Headers();
    // After the start code come the intra type, the time fields with their markers, and the coded
    // flag. The threshold of 0 keeps DC values in their own codes, and a quantiser of 3 is low
    // enough for the luma DC scaler to be 8.
    stream.Put(32, 0x1B6).Put(2, 0).Put(2, 1).Put(5, 1).Put(1, 1).Put(1, 1).Put(3, 0).Put(5, 3); // an intra plane
    // No chroma coefficients, no AC prediction, and no luma block with coefficients: the DC values
    // alone make the picture.
    stream.Put(1, 1).Put(1, 0).Put(4, 0b0011); // an intra macroblock without coefficients
    // From 128, a DC of 639 times the scaler of 8 passes 2047; the block to its right and the one below that are
    // predicted from it.
    for (const int difference : {511, -200, 0, 0}) {
        // The size is the number of bits in the magnitude: 9 for 511, 8 for 200 and 0 for 0.
        const int size = std::bit_width(static_cast<unsigned>(std::abs(difference)));
        stream.Put(sizeCode(video::kLumaDcSizeCodes, size));
        // Negative differences are sent as the value plus 2^size - 1: -200 becomes -200 + 255 = 55
        // in 8 bits. A difference of 0 puts no bits at all.
        stream.Put(static_cast<unsigned>(size),
                   static_cast<uint32_t>(difference > 0 ? difference : difference + (1 << size) - 1));
        // A marker bit follows differences of more than 8 bits, here that of 511 alone; for the
        // others the length is 0 and nothing is written.
        stream.Put(size > 8, 1);
    }
    // Size 0 for both chroma blocks leaves them at their prediction.
    stream.Put(sizeCode(video::kChromaDcSizeCodes, 0)).Put(sizeCode(video::kChromaDcSizeCodes, 0)).Stuff();

    const auto pictures = DecodeAll(Codec::Mpeg4, stream.Data());
    const Bytes expected = DecodeWithFfmpeg(Codec::Mpeg4, stream.Data());
    ASSERT_EQ(pictures.size(), 1u);
    ASSERT_EQ(pictures[0].size(), expected.size());
    // The first sample of an 8x8 luma block: the plane is 16 wide, so the lower blocks start at 8
    // * 16 = 128 and the right ones 8 further on.
    const auto blockSample = [](const Bytes& picture, int block) { return picture[block / 2 * 128 + block % 2 * 8]; };
    EXPECT_EQ(blockSample(pictures[0], 0), 255);
    EXPECT_EQ(blockSample(pictures[0], 2), 255);
    for (const int block : {1, 3}) {
        // The saturated 2047 predicts (2047 + 4) / 8 = 256, and 256 - 200 = 56. Unsaturated, 639 *
        // 8 = 5112 would predict 639 and the block would come out white. Block 3 takes 56 from
        // block 1 above it with a difference of 0.
        EXPECT_EQ(blockSample(pictures[0], block), (2047 + 4) / 8 - 200) << block;
        EXPECT_EQ(blockSample(pictures[0], block), blockSample(expected, block)) << block;
    }
}

TEST(Conformance, H263WithTheServersOwnHeader)
{
    // Start code 22, temporal reference 8, picture type 13, quantiser 5, and one bit each for CPM
    // and PEI.
    constexpr size_t kStandardHeaderBits = 50;
    for (const auto& [size, format, extendedSize] :
         {std::tuple{"176x144", 2u, -1}, {"352x288", 3u, 4}, {"704x576", 7u, 2}}) {
        const Bytes standard = Clip(Codec::H263, size, 3, "-q:v 9 -ps 0");
        BitString custom;
        for (const Bytes& frame : SplitFrames(Codec::H263, standard)) {
            // Bit 38 of the standard header, mask 2 in byte 4, is set for a predicted picture. The
            // quantiser is in bits 43 to 47, the low five of byte 5.
            BitString picture = CustomH263Header(format, extendedSize, 0, frame[4] & 2, frame[5] & 31);
            // The macroblock data follows the new header directly, at whatever bit that ends on.
            // Going through Data() brings each picture to whole bytes before the next is appended.
            custom.Put(BitString{picture.Put(BitString{frame, kStandardHeaderBits}).Data()});
        }
        // Only the headers differ, so the pictures must be identical.
        EXPECT_TRUE(DecodeAll(Codec::H263Custom, custom.Data()) == DecodeAll(Codec::H263, standard)) << size;
    }
}

TEST(Conformance, JpegsFromCjpeg)
{
    Output("ffmpeg -v error -f lavfi -i testsrc2=s=160x120 -frames:v 1 source.ppm && printf '0;1;2;' >scans");
    // "2x2,1x2,1x2" is 4:2:2 and "1x2,1x2,1x2" is 4:4:4, both spelled with doubled vertical
    // factors: what counts is the ratio to the largest factor. The scans file puts each component
    // in a scan of its own.
    for (const std::string arguments : {"-grayscale", "-grayscale -sample 2x2 -restart 3B", "-restart 1B -optimize",
                                        "-sample 2x2,1x2,1x2", "-sample 1x2,1x2,1x2", "-scans scans -restart 2"}) {
        Output("cjpeg -quality 90 " + arguments + " source.ppm >picture.jpg");
        const Bytes stream = ReadBytes("picture.jpg");
        Bytes expected = DecodeWithFfmpeg(Codec::Jpeg, stream);
        // ffmpeg gives the luma plane alone for grey pictures, while ours are expected as 4:2:0.
        // The 19200 bytes grow to 28800 with neutral chroma of 128.
        if (arguments.starts_with("-grayscale"))
            expected.resize(160 * 120 * 3 / 2, 128);
        EXPECT_GE(WorstPsnr(DecodeAll(Codec::Jpeg, stream), expected), kSamePictureDb) << arguments;
    }
}

TEST(CodecTool, WritesEveryPictureAndReportsARefusedFrame)
{
    const bool windows = Exists(BinPath("korvane-codec.exe"));
    const std::string tool =
        windows ? "wine " + Quoted(BinPath("korvane-codec.exe")) : Quoted(BinPath("korvane-codec"));
    const Bytes small = Clip(Codec::Mpeg4, "64x48", 3), large = Clip(Codec::Mpeg4, "171x99", 2);
    // Puts the small clip in front, so the picture size changes in mid-stream.
    Bytes stream = Spliced(large, 0, 0, small);
    WriteBytes("in", stream);
    EXPECT_EQ(RunCommand(tool + " decode mpeg4 in out").status, 0);
    // The whole output counts as one picture here, since WorstPsnr needs a size for each entry and
    // these differ. ffmpeg decodes the two clips separately, each at its own size.
    EXPECT_GE(WorstPsnr({ReadBytes("out")},
                        Spliced(DecodeWithFfmpeg(Codec::Mpeg4, large), 0, 0, DecodeWithFfmpeg(Codec::Mpeg4, small))),
              kSamePictureDb);

    // Keeps the three small frames and 200 bytes of the first large one, which the tool, counting
    // from 1, has to report as frame 4.
    stream.resize(small.size() + 200);
    WriteBytes("in", stream);
    const CommandResult cut = RunCommand(tool + " decode mpeg4 in");
    EXPECT_EQ(cut.status, 1);
    EXPECT_NE(cut.errors.find("frame 4"), std::string::npos) << cut.errors;
}

} // namespace
} // namespace korvane::test
