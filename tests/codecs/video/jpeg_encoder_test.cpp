/*
 * Encodes one generated ffmpeg test picture under many settings and judges the streams with
 * ffmpeg, djpeg and the library's own decoder. Source holds the planes, and Encoder lends them to
 * a live handle, so both must exist as long as that handle. Encode gives each picture a fresh
 * output buffer and turns failure into an empty stream, which lets the tests compare streams
 * directly. Settings persist between calls, so the order of Set and Encode calls within a test
 * matters.
 */
#include "codecs/video/clips.h"
#include "codecs/video/jpeg_encoder.h"
#include "support/process.h"

#include <gtest/gtest.h>

namespace korvane::test {
namespace {

using enum VideoOptionId;

// Odd in both directions, with luma blocks that lie wholly outside it.
constexpr uint32_t kWidth = 101, kHeight = 67;

// Three planes, each with no byte to spare.
struct Source {
    explicit Source(ChromaSampling chroma)
    {
        const bool full = chroma == ChromaSampling::Yuv422;
        packed = ReadBytes(Generated(
            "source.yuv", std::string{"ffmpeg -v error -f lavfi -i testsrc2,scale=101x67 -frames:v 1 -pix_fmt "} +
                              (full ? "yuvj422p" : "yuvj420p") + " -f rawvideo $OUT"));
        // Luma takes 101 * 67 = 6767 bytes and the two chroma planes share the rest equally: 51 x
        // 34 each for 4:2:0, 51 x 67 each for 4:2:2.
        const auto u = packed.begin() + kWidth * kHeight, v = u + (packed.end() - u) / 2;
        planes = {Bytes(packed.begin(), u), Bytes(u, v), Bytes(v, packed.end())};
    }

    Bytes packed;
    std::array<Bytes, 3> planes;
};

class Encoder {
public:
    explicit Encoder(TJPEGEncInitOptions options) : source(options.chromaFormat)
    {
        options.width = options.inputWidth = kWidth;
        options.height = options.inputHeight = kHeight;
        // The size is asked for after the dimensions are filled in, because it is computed from
        // these options.
        memory_.resize(JPEGEnc_GetMemorySize(&options));
        // Memory is lent only with the adaptive order, so the tests cover encoders both with and
        // without caller memory.
        options.callerMemory = options.adaptiveOrder ? memory_.data() : nullptr;
        EXPECT_EQ(JPEGEnc_Initial(&handle_, &options), kOk);
        EXPECT_EQ(Set(Planes, source.planes[0].data(), source.planes[1].data(), source.planes[2].data()), kOk);
    }
    // The destructor body runs before the members are destroyed, so the handle is released while
    // memory_ and the planes still exist.
    ~Encoder() { IgnoreResult(JPEGEnc_Release(&handle_)); }

    template <class... Values>
    Result Set(VideoOptionId id, Values... values)
    {
        const TJPEGEncOption option = VideoOption(id, values...);
        return JPEGEnc_SetOptions(handle_, &option);
    }

    // Empty on failure.
    Bytes Encode(uint32_t userDataLength = 0, size_t room = 100000)
    {
        Bytes stream(room);
        // The buffer is local to this call, so the output option has to be set anew for each
        // picture.
        EXPECT_EQ(kOk, Set(VideoOptionId::Output, stream.data(), stream.size()));
        JpegEncFrame frame{userDataLength};
        if (JPEGEnc_OneFrame(handle_, &frame) != kOk)
            frame.bytesWritten = 0;
        stream.resize(frame.bytesWritten);
        return stream;
    }

    Source source;

private:
    Bytes memory_;
    HJPEGEncoder handle_ = nullptr;
};

TEST(JpegEncoder, FfmpegAndDjpegReadEveryLayout)
{
    for (uint32_t layout = 0; layout < 16; ++layout) {
        SCOPED_TRACE(layout);
        // The bits of layout choose colour, interleaving, 4:2:2 and restarts. Layout 13, binary
        // 1101, is colour, not interleaved, 4:2:2, with a restart interval of 3, JFIF, luma table
        // 1 and, as 1 ^ 1 is 0, no adaptive order.
        const uint32_t colour = layout & 1, restarts = layout >> 3;
        Encoder encoder{{.qualityScale = 5,
                         .restartInterval = 3 * restarts,
                         .interleaved = layout >> 1 & 1,
                         .adaptiveOrder = restarts ^ (layout >> 2 & 1),
                         .writeJfif = restarts,
                         .lumaTable = JpegLumaTable{layout % 3},
                         .colour = colour,
                         .chromaFormat = layout & 4 ? ChromaSampling::Yuv422 : ChromaSampling::Yuv420}};
        // The adaptive order first shows in the second picture, so the first one is thrown away.
        encoder.Encode();
        const Bytes stream = encoder.Encode();
        Bytes theirs = DecodeWithFfmpeg(Codec::Jpeg, stream);
        EXPECT_GT(WorstPsnr({theirs}, colour ? encoder.source.packed : encoder.source.planes[0]), 42);

        // With -strict djpeg fails on mere warnings, and ffmpeg prints its own to the error
        // output, which must stay empty.
        const CommandResult others = RunCommand("djpeg -strict -outfile /dev/null stream && "
                                                "ffmpeg -v warning -f mjpeg -i stream -f null -");
        EXPECT_EQ(others.status, 0);
        EXPECT_EQ(others.errors, "");

        // A grey stream gives ffmpeg luma alone, while the library's decoder adds 4:2:0 chroma of
        // neutral 128, two planes of 51 x 34 here.
        theirs.resize(colour ? theirs.size() : kWidth * kHeight + 2 * 51 * 34, 128);
        EXPECT_GE(WorstPsnr(DecodeAll(Codec::Jpeg, stream), theirs), kSamePictureDb);
    }
}

TEST(JpegEncoder, ALargerScaleIsCoarser)
{
    // The rows run from the finest quantisers to the coarsest, since each stream must be strictly
    // shorter than the one before. The last row shows that a huge scale stops at 255 instead of
    // wrapping.
    const struct {
        uint32_t scale;
        JpegLumaTable table;
        Bytes firstQuantisers;
    } cases[] = {
        {1, JpegLumaTable::AnnexK, {2, 2, 2, 2}},           {50, JpegLumaTable::AnnexKFine, {13, 9, 10, 11}},
        {50, JpegLumaTable::AnnexK, {16, 11, 12, 14}},      {150, JpegLumaTable{9}, {48, 48, 48, 48}},
        {0xFFFFFFFF, JpegLumaTable::AnnexK, Bytes(4, 255)},
    };
    Encoder encoder{{}};
    size_t previous = SIZE_MAX;
    for (const auto& c : cases) {
        EXPECT_EQ(kOk, encoder.Set(Quality, c.scale));
        EXPECT_EQ(kOk, encoder.Set(LumaTable, c.table));
        const Bytes stream = encoder.Encode();
        // The table follows the two marker bytes, two length bytes and one byte of precision and
        // table number, hence 5.
        const uint8_t* table = &stream[Find(stream, "FFDB") + 5];
        EXPECT_EQ(Bytes(table, table + 4), c.firstQuantisers);
        EXPECT_LT(stream.size(), previous);
        previous = stream.size();
    }
}

TEST(JpegEncoder, TheAdaptiveOrderShortensTheNextPictureWithoutChangingIt)
{
    Encoder encoder{{.qualityScale = 5, .adaptiveOrder = 1}};
    const Bytes first = encoder.Encode(), second = encoder.Encode();
    // With no earlier picture to learn from, the first stream must equal, byte for byte, one made
    // without the option.
    EXPECT_EQ(first, Encoder{{.qualityScale = 5}}.Encode());
    EXPECT_LT(second.size(), first.size());
    EXPECT_TRUE(DecodeAll(Codec::Jpeg, first) == DecodeAll(Codec::Jpeg, second));
}

TEST(JpegEncoder, TheWindowStaysInsideTheInput)
{
    Encoder encoder{{.qualityScale = 5, .chromaFormat = ChromaSampling::Yuv422}};
    EXPECT_EQ(encoder.Set(WindowOffset, 1, 0), kFailed);
    EXPECT_EQ(encoder.Set(WindowSize, 0, 8), kFailed);
    EXPECT_EQ(encoder.Set(WindowSize, 33, 21), kOk);
    // In 32 bits 0xFFFFFFF0 + 33 wraps to 17, which would pass a plain comparison with the width
    // of 101.
    EXPECT_EQ(encoder.Set(WindowOffset, 0xFFFFFFF0, 0), kFailed);
    // 68 + 33 = 101 and 46 + 21 = 67, so the window touches the far corner exactly. One more row,
    // or an input one column narrower, is refused, and the picture encoded below shows that
    // refusals leave the window as it was.
    EXPECT_EQ(encoder.Set(WindowOffset, 68, 46), kOk);
    EXPECT_EQ(encoder.Set(WindowSize, 33, 22), kFailed);
    EXPECT_EQ(encoder.Set(InputSize, 100, 67), kFailed);
    EXPECT_EQ(encoder.Set(Deblocking, 1), kFailed);

    Bytes corner;
    for (const Bytes& plane : encoder.source.planes) {
        // A window 33 wide has 17 chroma columns. 4:2:2 keeps the full chroma height, so rows 46
        // to 66 are taken from each of the planes.
        const size_t stride = plane.size() / kHeight, width = stride == kWidth ? 33 : 17;
        for (size_t y = 46; y < kHeight; ++y)
            corner.insert(corner.end(), &plane[(y + 1) * stride - width], &plane[(y + 1) * stride - 1] + 1);
    }
    EXPECT_GT(WorstPsnr({corner}, DecodeWithFfmpeg(Codec::Jpeg, encoder.Encode())), 42);
    EXPECT_EQ(encoder.Set(ChromaFormat, ChromaSampling::Yuv420), kOk);
    EXPECT_EQ(DecodeWithFfmpeg(Codec::Jpeg, encoder.Encode()).size(), 33u * 21 + 2 * 17 * 11);

    const TJPEGEncInitOptions outside{.width = 16, .height = 16, .inputWidth = 16, .inputHeight = 16, .offsetX = 1};
    HJPEGEncoder handle = nullptr;
    EXPECT_EQ(JPEGEnc_Initial(&handle, &outside), kFailed);
}

TEST(JpegEncoder, WritesModeTextAndUserDataAndFailsWhenEitherOrThePictureDoesNotFit)
{
    const Bytes userData(65524, 0xFF);
    Encoder encoder{{.writeJfif = 0, .userData = userData.data()}};
    EXPECT_EQ(kOk, encoder.Set(ModeText, VideoCaptureMode::FieldInterlaced));
    AnyDecoder decoder{Codec::Jpeg, {kWidth, kHeight}, {.userDataCapacity = 100}};
    const Bytes stream = encoder.Encode(2);
    ASSERT_EQ(decoder.Decode(stream), kOk);
    EXPECT_EQ(AsText(decoder.UserData()), "FL_IL Mode\xFF\xFF");

    // A JPEG segment counts its length in 16 bits, including the two length bytes: 2 + 10
    // characters of mode text + 65523 = 65535. One byte more cannot be expressed.
    EXPECT_EQ(decoder.Decode(encoder.Encode(65523)), kOk);
    EXPECT_EQ(encoder.Encode(65524), Bytes{});
    for (const size_t room : {size_t{0}, size_t{100}, stream.size() - 1})
        EXPECT_EQ(encoder.Encode(2, room), Bytes{});
    // The failures above must leave no trace in the encoder: the same call yields the same stream
    // again.
    EXPECT_EQ(encoder.Encode(2), stream);
}

} // namespace
} // namespace korvane::test
