/*
 * Checks what is computed on pixels, from colour conversion and deinterlacing to drawing and the
 * room for a JPEG picture, and how a processor is ranked. Pictures are built as OwnedPicture,
 * passed through Process, the Deinterlacing fixture or the raster functions, and compared with
 * values that can be worked out by hand. The fast conversion kernels are held against the plain
 * ones on random bytes, and conversion as a whole against ffmpeg. The deinterlacer remembers
 * earlier pictures, so the order of runs within its tests is part of each case.
 */
#include "avsync/codec/picture_decoder.h"
#include "avsync/picture/deinterlacer.h"
#include "avsync/picture/img_process.h"
#include "avsync/picture/raster.h"
#include "avsync/picture/rgb_kernels.h"
#include "avsync/support/media.h"
#include "foundation/cpu/cpu_detect.h"
#include "support/process.h"

#include <gmock/gmock.h>

#include <numeric>
#include <random>

namespace korvane::test {
namespace {

using enum EAvSyncPictureFormat;
using testing::Each;
using testing::ElementsAre;

// Exactly as large as its pixels, so that the sanitizer sees a stray access.
struct OwnedPicture : PixelBuffer {
    // The base is set up first, so Bytes() knows the size when the vector is made. data points
    // into the object's own vector; a copy of the struct would still point at the pixels of the
    // first.
    OwnedPicture(PictureFormat format, int width, int height, uint8_t value = 0)
        : PixelBuffer{Packed(format, width, height)}, bytes(Bytes(), value)
    {
        data = bytes.data();
    }

    void SetLumaRows(const std::vector<int>& values)
    {
        for (int y = 0; y < height; ++y)
            std::fill_n(Row(y), width, static_cast<uint8_t>(values[y]));
    }

    std::vector<int> LumaColumn(int x) const
    {
        std::vector<int> column;
        column.reserve(height);
        for (int y = 0; y < height; ++y)
            column.push_back(Row(y)[x]);
        return column;
    }

    std::vector<uint8_t> bytes;
};

Result Process(ImgProcessOperation operation, const PixelBuffer& source, const PixelBuffer& target)
{
    TImgProcessFrame frame{operation, source.pitch,  source.width,  source.height,          target.width, 0,
                           0,         source.format, target.format, source.Planes().planes, {target.data}};
    // A planar target needs one pointer a plane, in the order of memory: the second starts behind
    // the luma, the third is counted back from the end. For Yuv420 at 2 x 2 these are bytes 0, 4
    // and 5.
    if (IsPlanar(target.format))
        frame.target = {target.data, target.data + target.PlaneBytes(0),
                        target.data + target.Bytes() - target.PlaneBytes(2)};
    return ImgProcess_OneFrame(nullptr, &frame);
}

// Every set this processor can run, at widths that leave each possible tail after the sixteen-pixel steps, and into
// a bitmap whose padded rows are written upwards.
TEST(ColorConversion, EveryKernelSetMatchesThePlainOne)
{
    std::mt19937 random;
    const RgbKernelSet best = BestRgbKernelSet(CpuDetect_GetFeatures());
    // 706 is 44 steps of sixteen with two pixels over; the small widths bring the other even
    // remainders.
    std::vector<int> widths{706};
    for (int width = 2; width <= 48; width += 2)
        widths.push_back(width);
    for (const RgbKernelSet set : {RgbKernelSet::Sse2, RgbKernelSet::Ssse3}) {
        if (set > best)
            continue;
        for (const PictureFormat input : {Yuv420, Yuv422, Yuv444}) {
            for (const PictureFormat output :
                 {Rgb555, Rgb565, Rgb24, Rgb24Dib, Rgb32, Swapped555, Swapped565, Swapped24, Swapped32}) {
                for (const int width : widths) {
                    OwnedPicture source{input, width, 6}, plain{output, width, 6}, fast{output, width, 6};
                    // std::ref lets one generator run on through all cases; a copy would start
                    // each case with the same numbers. The seed is the default one, so a failure
                    // comes back on the next run.
                    std::ranges::generate(source.bytes, std::ref(random));
                    const ptrdiff_t pitch = output == Rgb24Dib ? -plain.pitch : plain.pitch;
                    FindRgbKernel(input, output, RgbKernelSet::Plain)(source.Planes(), plain.Row(0), pitch);
                    FindRgbKernel(input, output, set)(source.Planes(), fast.Row(0), pitch);
                    // Whole buffers are compared, so a differing byte in the padding of a row
                    // fails as well.
                    ASSERT_EQ(plain.bytes, fast.bytes)
                        << "set " << int(set) << ", " << int(input) << " to " << int(output) << " at " << width;
                }
            }
        }
    }
}

TEST(ColorConversion, AgreesWithFfmpegOnEverySampling)
{
    for (const auto& [input, name] : {std::pair{Yuv420, "yuv420p"}, {Yuv422, "yuv422p"}, {Yuv444, "yuv444p"}}) {
        Output(std::string{"ffmpeg -v error -y -f lavfi -i testsrc=s=72x48 -frames:v 1 -f rawvideo -pix_fmt "} + name +
               " in");
        OwnedPicture source{input, 72, 48}, ours{Swapped24, 72, 48};
        std::ranges::copy(ReadBytes("in"), source.data);
        // With neighbor, swscale takes the nearest chroma sample instead of smoothing between
        // several, which keeps the two results close enough for a tolerance of 3.
        const Image theirs = ReadImage(std::string{"-f rawvideo -s 72x48 -pix_fmt "} + name +
                                           " -i in -sws_flags neighbor+full_chroma_int+accurate_rnd",
                                       {72, 48});
        ASSERT_EQ(Process(ImgProcessOperation::Convert, source, ours), kOk);
        for (size_t i = 0; i < ours.bytes.size(); ++i)
            ASSERT_NEAR(ours.bytes[i], static_cast<uint8_t>(theirs.rgb[i]), 3) << name << " at " << i;
    }
}

TEST(ColorConversion, ReordersReducesOrRefusesPlanes)
{
    OwnedPicture full{Yuv444, 2, 2}, half{Yuv420, 2, 2}, swapped{Yv12, 2, 2}, packed{Yuy2, 2, 2},
        wide{Yuv422, 2, 2, 99};
    // Bytes 1 to 12 are Y 1-4, U 5-8 and V 9-12, so each result shows where a sample came from.
    // Reducing keeps the first chroma sample of the block, 5 and 9, without averaging; Yv12 then
    // puts V before U.
    std::iota(full.bytes.begin(), full.bytes.end(), 1);
    EXPECT_EQ(Process(ImgProcessOperation::Convert, full, half), kOk);
    EXPECT_THAT(half.bytes, ElementsAre(1, 2, 3, 4, 5, 9));
    EXPECT_EQ(Process(ImgProcessOperation::Convert, half, swapped), kOk);
    EXPECT_THAT(swapped.bytes, ElementsAre(1, 2, 3, 4, 9, 5));
    EXPECT_EQ(Process(ImgProcessOperation::Convert, full, packed), kOk);
    EXPECT_THAT(packed.bytes, ElementsAre(1, 5, 2, 9, 3, 7, 4, 11));
    // Yuv422 has more chroma rows than Yuv420 can supply: the call fails and leaves the target as
    // it was.
    EXPECT_EQ(Process(ImgProcessOperation::Convert, half, wide), kFailed);
    EXPECT_THAT(wide.bytes, Each(99));
}

// A JPEG decoder of any coding process may find any frame header in the frame, and writes its sampling into the room.
TEST(JpegRoom, IsSizedFromEveryFrameHeaderOrRefused)
{
    // Builds a frame header for 64 x 48: marker, a length of 8 + 3 for each component, eight bits
    // a sample, then the components. The high half of a factor byte is horizontal, so 0x21 means 2
    // x 1.
    const auto header = [](uint8_t marker, std::vector<uint8_t> factors) {
        Bytes bytes{0xFF, marker, 0,  static_cast<uint8_t>(8 + 3 * factors.size()), 8, 0,
                    48,   0,      64, static_cast<uint8_t>(factors.size())};
        for (size_t component = 0; component < factors.size(); ++component)
            bytes.insert(bytes.end(), {static_cast<uint8_t>(component + 1), factors[component], 0});
        return bytes;
    };
    const auto joined = [](Bytes first, const Bytes& second) {
        first.insert(first.end(), second.begin(), second.end());
        return first;
    };
    const Bytes start{0xFF, 0xD8}, progressive420 = header(0xC2, {0x22, 0x11, 0x11});
    const struct {
        const char* name;
        Bytes frame;
        // A format is the room to provide, None a refusal, and no value means that no frame header
        // was found. Of two headers the one needing more room decides, and a header cut short gets
        // the room of 4:4:4.
        std::optional<PictureFormat> room;
    } cases[] = {
        {"baseline 4:2:0", header(0xC0, {0x22, 0x11, 0x11}), Yuv420},
        {"progressive 4:2:0", progressive420, Yuv420},
        {"progressive 4:4:4", header(0xC2, {0x11, 0x11, 0x11}), Yuv444},
        {"extended 4:2:2", header(0xC1, {0x21, 0x11, 0x11}), Yuv444},
        {"lossless grey", header(0xC3, {0x11}), Yuv444},
        {"arithmetic 4:2:0 behind 4:2:0", joined(progressive420, header(0xC9, {0x22, 0x11, 0x11})), Yuv420},
        {"4:4:4 behind 4:2:0", joined(progressive420, header(0xCD, {0x11, 0x11, 0x11})), Yuv444},
        {"cut short", Bytes(progressive420.begin(), progressive420.end() - 2), Yuv444},
        {"four components", header(0xC2, {0x11, 0x11, 0x11, 0x11}), PictureFormat::None},
        {"two components", header(0xC0, {0x11, 0x11}), PictureFormat::None},
        {"factor 5", header(0xC1, {0x51, 0x11, 0x11}), PictureFormat::None},
        {"factor 0", header(0xC0, {0x20, 0x11, 0x11}), PictureFormat::None},
        {"Huffman tables only", header(0xC4, {0x11, 0x11, 0x11}), std::nullopt},
    };
    for (const auto& [name, frame, room] : cases)
        EXPECT_EQ(JpegRoom(joined(start, frame)), room) << name;
}

TEST(LineDoubling, InterpolatesAndRepeatsTheLastRow)
{
    OwnedPicture field{Yuv420, 6, 4}, frame{Yuv420, 6, 8};
    field.SetLumaRows({0, 11, 20, 100});
    ASSERT_EQ(Process(ImgProcessOperation::DoubleLines, field, frame), kOk);
    // Even rows are the field's own; an odd row is the mean of its neighbours, rounded up: (0 + 11
    // + 1) / 2 = 6. The last has nothing below it and repeats 100.
    EXPECT_THAT(frame.LumaColumn(5), ElementsAre(0, 6, 11, 16, 20, 60, 100, 100));
}

struct Deinterlacing : testing::Test {
    ~Deinterlacing() override { IgnoreResult(DeInterlacer_Release(&handle)); }

    // The output planes are handed over here and later runs write into them, so output has to stay
    // where it is. Opening again also starts without any earlier picture.
    void Open(TDeinterlacerInitOptions options = {})
    {
        IgnoreResult(DeInterlacer_Release(&handle));
        options.inputStride = options.outputStride = options.width = options.height = 8;
        options.output = output.Planes().planes;
        ASSERT_EQ(DeInterlacer_Initial(&handle, &options), kOk);
    }

    std::vector<int> Run(DeinterlaceMethod method, bool stacked = false)
    {
        const auto first = DeinterlacerOption::Planes(DeinterlacerOptionId::FirstField, input.Planes().planes);
        const auto second =
            DeinterlacerOption::Planes(DeinterlacerOptionId::SecondField, input.Planes().Crop(0, 4, 8, 4).planes);
        EXPECT_EQ(DeInterlacer_SetOptions(handle, &first), kOk);
        if (stacked) {
            EXPECT_EQ(kOk, DeInterlacer_SetOptions(handle, &second));
        }
        // Assigned anew for each run, so that a ready left by the run before cannot pass for this
        // one's.
        frame = {method};
        EXPECT_EQ(DeInterlacer_OneFrame(handle, &frame), kOk);
        return output.LumaColumn(3);
    }

    HDeinterlacer handle = nullptr;
    DeinterlacerFrame frame;
    OwnedPicture input{Yuv420, 8, 8, 128}, output{Yuv420, 8, 8};
};

TEST_F(Deinterlacing, FixedMethods)
{
    input.SetLumaRows({10, 200, 30, 200, 90, 200, 130, 200});
    Open();
    EXPECT_THAT(Run(DeinterlaceMethod::Weave), ElementsAre(10, 200, 30, 200, 90, 200, 130, 200));
    EXPECT_FALSE(frame.ready);
    // Blend counts a row twice against its neighbours: (10 + 2 * 200 + 30) / 4 = 110. The first
    // and last rows stay as they are.
    EXPECT_THAT(Run(DeinterlaceMethod::Blend), ElementsAre(10, 110, 115, 130, 145, 155, 165, 200));
    EXPECT_TRUE(frame.ready);
    // Odd rows come from four even ones, weighted -1, 9, 9, -1 over 16: row 3 is (-10 + 270 + 810
    // - 130) / 16, rounded to 59. At the borders the outermost even row is repeated.
    EXPECT_THAT(Run(DeinterlaceMethod::Interpolate), ElementsAre(10, 16, 30, 59, 90, 114, 130, 133));
    Open({.fieldOrder = 0});
    EXPECT_THAT(Run(DeinterlaceMethod::Interpolate), Each(200));
    Open({.layout = FieldLayout::Separate});
    // The input's upper and lower halves are the two fields here, so rows 0, 4, 1, 5 come first:
    // 10, 90, 200, 200.
    EXPECT_THAT(Run(DeinterlaceMethod::Weave, true), ElementsAre(10, 90, 200, 200, 30, 130, 200, 200));
    frame.method = DeinterlaceMethod{5};
    EXPECT_EQ(DeInterlacer_OneFrame(handle, &frame), kFailed);
}

TEST_F(Deinterlacing, WeavesWhatIsStillAndInterpolatesWhatMoves)
{
    constexpr auto kAdaptive = DeinterlaceMethod::MotionAdaptive;
    input.SetLumaRows({50, 200, 50, 200, 50, 200, 50, 200});
    Open();
    // With no picture before it nothing counts as still, so the first run interpolates between the
    // rows of 50. The second sees no change and weaves the 200s back in, except in the last row.
    EXPECT_THAT(Run(kAdaptive), Each(50));
    EXPECT_THAT(Run(kAdaptive), ElementsAre(50, 200, 50, 200, 50, 200, 50, 50));
    input.SetLumaRows({60, 200, 60, 200, 60, 200, 60, 200}); // six samples differ by 60 in all: still
    EXPECT_EQ(Run(kAdaptive)[3], 200);
    input.SetLumaRows({71, 200, 71, 200, 71, 200, 71, 200});
    // From 60 to 71 is 11 a sample, 66 over six, and that counts as motion.
    EXPECT_THAT(Run(kAdaptive), Each(71));

    // A diagonal edge stays sharp.
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x)
            input.Row(y)[x] = x >= y ? 220 : 20;
    }
    Open();
    // Straight above and below are 220 and 20, which would average to 120; along the edge, up left
    // and down right, both are 220.
    EXPECT_EQ(Run(kAdaptive)[3], 220);
}

TEST(Colors, HaveTheirValueInEveryFormat)
{
    // The lowest byte is red. The packed value reads Y, Cb, Cr from the top, while the YUY2 one
    // holds Y, U, Y, V from its lowest byte up.
    EXPECT_EQ(Color_ToPackedYCbCr(0x0000FF), 0x525AF0u);
    EXPECT_EQ(Color_ToYUY2(0x0000FF), 0xEF515A51u);
    // With the top bit set the rest is the colour itself; without it a small number picks a
    // colour, and 77, which stands for none, comes out grey.
    EXPECT_EQ(Color_ForFormat(0x800000FF, Rgb565), 0xF800u);
    EXPECT_EQ(Color_ForFormat(1, Yuy2), 0x15952B95u);
    EXPECT_EQ(Color_ForFormat(1, Yv12), 0x903622u);
    EXPECT_EQ(Color_ForFormat(2, Rgb32), 0x0000FFu);
    EXPECT_EQ(Color_ForFormat(77, Rgb555), 0x4210u);
}

TEST(Raster, EveryWriteIsClippedToItsTarget)
{
    const OwnedPicture background{Rgb32, 21, 15, 255};
    for (const PictureFormat format : {Yv12, Yuy2, Rgb565, Rgb24, Rgb32}) {
        OwnedPicture target{format, 10, 8};
        Picture_DrawFrame(target, {3, 2, 500, 500}, 0xFFFFFFFF);
        // The top edge is drawn along row 2, but the right and bottom edges lie outside and are
        // left out, not moved inwards: the last corner stays 0.
        EXPECT_EQ(target.Row(2)[4 * BytesPerPixel(format)], 255);
        EXPECT_EQ(target.Row(7)[9 * BytesPerPixel(format)], 0);
        Picture_DrawFrame(target, {-7, -7, 9, 7}, 0xFFFFFFFF);
        Picture_Copy(OwnedPicture{format, 32, 32, 7}, target);
        EXPECT_THAT(target.bytes, Each(7));
        if (format == Yv12 || format == Yuy2)
            Picture_RgbToYuv(background, target);
        else
            Picture_ConvertRgbBlock(background, target, {-5, -5, 99, 99}, std::nullopt);
        // White is 235 in the luma of a YUV target and 255 in an RGB one, so one bound serves
        // both.
        EXPECT_GE(target.Row(7)[9 * BytesPerPixel(format)], 235);
    }

    OwnedPicture surface{Yv12, 10, 8};
    Picture_Copy(OwnedPicture{Yv12, 8, 6, 9}, surface);
    // The picture fills 8 x 6 of 10 x 8; its last column and row are repeated over the rest, in
    // the chroma planes too.
    Picture_PadEdges(surface, {8, 6});
    EXPECT_THAT(surface.bytes, Each(9));
}

TEST(CpuClass, RanksByFeaturesAndVendor)
{
    TCpuFeatures features{{'G', 'e', 'n', 'u', 'i', 'n', 'e'}, true, true, true, true};
    EXPECT_EQ(CpuDetect_GetClass(features), CpuClass::Sse3);
    features.sse3 = false;
    EXPECT_EQ(CpuDetect_GetClass(features), CpuClass::Sse2);
    std::ranges::copy(std::string_view{"AuthenticAMD"}, features.vendor.begin());
    // sse3 is still off here, but sse2 is not: the same features that gave Sse2 a moment ago rank
    // as Basic under this vendor.
    EXPECT_EQ(CpuDetect_GetClass(features), CpuClass::Basic);
    EXPECT_TRUE(CpuDetect_GetFeatures().sse2);
}

} // namespace
} // namespace korvane::test
