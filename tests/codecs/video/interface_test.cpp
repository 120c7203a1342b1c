// What the three decoders have in common: creation, options, output planes and the ring reader.
#include "codecs/video/clips.h"
#include "codecs/video/common/decoder.h"
#include "codecs/video/common/post_filter.h"

#include <gtest/gtest.h>

#include <random>

namespace korvane::test {
namespace {

using enum VideoOptionId;

constexpr PictureSize kQcif{176, 144};
constexpr size_t kLuma = 176 * 144;

// The fixed quantiser of 12 is relied on by the deblocking test, which passes the same number to
// the filter.
Bytes QcifClip(Codec codec, int frames)
{
    return Clip(codec, "176x144", frames, codec == Codec::Jpeg ? "-q:v 12 -pix_fmt yuvj420p" : "-q:v 12");
}

TEST(DecoderCreation, ChecksVersionsAndLeavesARefusedKernelTableWithTheCaller)
{
    // The version's low byte is 8 for JPEG, 5 for MPEG-4 and 3 for H.263. The top byte is ignored,
    // 0x100 is refused by JPEG alone, 0x200 by MPEG-4 as well, and 0x10000 by all three. 0x40
    // changes the low byte itself, to 0x48, 0x45 and 0x43.
    const struct {
        uint32_t upperBytes;
        bool jpeg, mpeg4, h263;
    } cases[] = {{0xAB000000, true, true, true},
                 {0x100, false, true, true},
                 {0x200, false, false, true},
                 {0x10000, false, false, false},
                 {0x40, false, false, false}};
    for (const auto& c : cases) {
        TJPEGDecInitOptions jpeg{.version = c.upperBytes | 8, .maxWidth = 17, .maxHeight = 1};
        TMp4VDecInitOptions mpeg4{.version = c.upperBytes | 5, .maxWidth = 17, .maxHeight = 1};
        const TH263DecInitOptions h263{.version = c.upperBytes | 3, .maxWidth = 17, .maxHeight = 1};
        ASSERT_EQ(JPEGDec_GetKernelTable(&jpeg.kernelTable, 0, 0), kOk);
        ASSERT_EQ(Mp4VDec_GetKernelTable(&mpeg4.kernelTable, 0, 0), kOk);
        HVideoDecoder handles[3] = {};
        EXPECT_EQ(JPEGDec_Initial(&handles[0], &jpeg), c.jpeg ? kOk : kFailed);
        EXPECT_EQ(Mp4VDec_Initial(&handles[1], &mpeg4), c.mpeg4 ? kOk : kFailed);
        EXPECT_EQ(H263Dec_Initial(&handles[2], &h263), c.h263 ? kOk : kFailed);
        // Success rounds the width up to whole macroblocks in the caller's own options, 17 to 32;
        // a refusal leaves them as they were.
        EXPECT_EQ(jpeg.maxWidth, c.jpeg ? 32u : 17u);
        // A refused table is still the caller's to free. After success it must not be freed here,
        // as the decoder has taken it over.
        if (!c.jpeg)
            VideoDec_FreeKernelTable(&jpeg.kernelTable);
        if (!c.mpeg4)
            VideoDec_FreeKernelTable(&mpeg4.kernelTable);
        // Releasing must also succeed for the decoders that were refused.
        EXPECT_EQ(JPEGDec_Release(&handles[0]) | Mp4VDec_Release(&handles[1]) | H263Dec_Release(&handles[2]), kOk);
    }
}

TEST(DecoderCreation, NeedsAtMostFourPicturesAndTwoMegabytes)
{
    const TJPEGDecInitOptions jpeg{.maxWidth = 1280, .maxHeight = 720, .ringSize = 1 << 20};
    const TMp4VDecInitOptions mpeg4{.maxWidth = 1280, .maxHeight = 720, .ringSize = 1 << 20};
    const TH263DecInitOptions h263{.maxWidth = 1280, .maxHeight = 720, .ringSize = 1 << 20};
    // Four 4:2:0 pictures take 4 * 1382400 = 5529600 bytes. Of the 2 MiB on top, the ring asks for
    // 1 MiB, which leaves less than 1 MiB for everything else.
    for (const uint32_t size :
         {JPEGDec_GetMemorySize(&jpeg), Mp4VDec_GetMemorySize(&mpeg4), H263Dec_GetMemorySize(&h263)})
        EXPECT_LT(size, 4u * 1280 * 720 * 3 / 2 + (2 << 20));
    // 65536 * 65536 is 2^32, which wraps to 0 in 32 bits; the size has to be refused and not
    // allocated as a tiny picture.
    const TH263DecInitOptions huge{.maxWidth = 65536, .maxHeight = 65536};
    HVideoDecoder handle = nullptr;
    EXPECT_EQ(H263Dec_Initial(&handle, &huge), kFailed);
}

// Plain kernels, in unaligned caller memory, fed through a ring that the refill callback tops up in small pieces.
TEST(DecoderCreation, WorksInCallerMemoryFromARing)
{
    const Bytes stream = QcifClip(Codec::Mpeg4, 14);
    // The context of the refill callback. `ring` can be filled in only after Mp4VDec_Initial has
    // made the reader, so nothing may be decoded before that.
    struct Feed {
        ByteReader stream;
        HGBEngine ring = nullptr;
    } feed{ByteReader{stream}};
    Bytes picture(kLuma * 3 / 2);
    // The planes lie one behind the other as in Packed(): U starts at 25344 and V at 31680 of
    // 38016 bytes. With output on decode, each Mp4VDec_OneFrame call writes straight into
    // `picture`.
    TMp4VDecInitOptions options{.maxWidth = 176,
                                .maxHeight = 144,
                                .outputWidth = 176,
                                .outputHeight = 144,
                                .ringSize = 8192,
                                .retryCount = 2,
                                .refillContext = &feed,
                                .outputOnDecode = 1,
                                .readerMode = BitEngineMode::Ring,
                                .outputY = &picture[0],
                                .outputU = &picture[kLuma],
                                .outputV = &picture[kLuma * 5 / 4]};
    // The lambda captures nothing, so that it can serve as a plain function pointer; its state
    // comes in through the context. At the end of the stream it fails, which is how the decoder
    // learns that no more data will come.
    options.refill = [](void* context) -> int32_t {
        auto& [stream, ring] = *static_cast<Feed*>(context);
        const ByteView piece = stream.Bytes(std::min<size_t>(stream.Remaining(), 301));
        return piece.empty() ? kFailed : ring->WriteRing(piece.data(), piece.size());
    };
    // The 3 spare bytes allow an odd start address, and the filling of 0xEE shows up any reliance
    // on zeroed memory. The buffer has to outlive the decoder.
    Bytes memory(Mp4VDec_GetMemorySize(&options) + 3, 0xEE);
    options.callerMemory = &memory[3];
    EXPECT_EQ(kOk, Mp4VDec_GetKernelTable(&options.kernelTable, 1, 0));
    HVideoDecoder decoder = nullptr;
    ASSERT_EQ(Mp4VDec_Initial(&decoder, &options), kOk);
    feed.ring = decoder->Reader();

    TMp4VDecFrameInfo info;
    // The expected pictures come from DecodeAll, so equality also shows that the plain kernels and
    // the ring change no sample.
    for (const Bytes& expected : DecodeAll(Codec::Mpeg4, stream)) {
        EXPECT_EQ(Mp4VDec_OneFrame(decoder, &info), kOk);
        EXPECT_TRUE(picture == expected);
    }
    // All 14 pictures are out and the refill has nothing left.
    EXPECT_EQ(Mp4VDec_OneFrame(decoder, &info), kFailed);
    // Read after the failed call: the info must still describe the last good picture.
    EXPECT_EQ(std::tuple(info.width, info.height, info.pictureValid, info.stackedFields, info.interlaced),
              std::tuple(176u, 144u, 1u, 0u, 0u));
    EXPECT_EQ(Mp4VDec_Release(&decoder), kOk);
}

class EveryDecoder : public testing::TestWithParam<Codec> {};

TEST_P(EveryDecoder, NeverWritesAPictureThatDoesNotFit)
{
    const Bytes frame = QcifClip(GetParam(), 1);
    // The clip is 176 wide and the decoder was created for 160.
    EXPECT_EQ((AnyDecoder{GetParam(), {160, 144}}.Decode(frame)), kFailed);

    AnyDecoder decoder{GetParam(), kQcif};
    // All three planes share one buffer, 44 rows short of the picture. Nothing may be written to
    // it, and the check for 0xEE at the end of the output steps relies on that.
    Bytes plane(176 * 100, 0xEE);
    EXPECT_EQ(decoder.SetOption(VideoOption(Planes, plane.data(), plane.data(), plane.data())), kOk);
    EXPECT_EQ(decoder.SetOption(VideoOption(OutputSize, 176, 100)), kOk);
    EXPECT_EQ(decoder.Decode(frame), kFailed);

    // Without output the same frame decodes; it is the copy in GetDecFrame that has to be refused.
    EXPECT_EQ(decoder.SetOption(VideoOption(OutputOnDecode, 0)), kOk);
    EXPECT_EQ(decoder.Decode(frame), kOk);
    EXPECT_EQ(decoder.GetDecFrame(), kFailed);
    EXPECT_EQ(decoder.SetOption(VideoOption(OutputSize, 175, 144)), kFailed);
    // The call reports failure and yet the switch takes effect, as the next Decode shows by
    // failing at its output.
    EXPECT_EQ(decoder.SetOption(VideoOption(OutputOnDecode, 1)), kFailed);
    EXPECT_EQ(decoder.Decode(frame), kFailed) << "output on decode is on all the same";
    EXPECT_EQ(plane, Bytes(plane.size(), 0xEE));

    EXPECT_EQ(decoder.SetOption(VideoOption(Quality, 1)), kFailed);
    // Deringing is an option of the MPEG-4 and H.263 decoders; JPEG refuses it.
    EXPECT_EQ(decoder.SetOption(VideoOption(Deringing, 1)), GetParam() == Codec::Jpeg ? kFailed : kOk);
}

TEST_P(EveryDecoder, FiltersWhatItShowsOnceAndNeverTheReference)
{
    const Bytes stream = QcifClip(GetParam(), 2);
    const auto frames = SplitFrames(GetParam(), stream);
    const auto plain = DecodeAll(GetParam(), stream);
    AnyDecoder decoder{GetParam(), kQcif, {.deblocking = true, .lumaOnlyDeblocking = true}};
    ASSERT_EQ(decoder.Decode(frames[0]), kOk);
    Bytes expected = plain[0];
    // For JPEG the strength is half of the first quantiser in the file. It stands 5 bytes after
    // the start of FFDB, behind the marker, the length and the table number.
    const int quantiser = GetParam() == Codec::Jpeg ? frames[0][Find(frames[0], "FFDB") + 5] / 2 : 12;
    // Only the first 176x144 bytes, the luma plane, are filtered, to match lumaOnlyDeblocking.
    video::PostFilter_Deblock({expected.data(), 176, 176, 144}, quantiser);
    // If the filter changed nothing, the comparisons below would prove nothing.
    EXPECT_FALSE(expected == plain[0]);
    EXPECT_TRUE(decoder.Packed() == expected);
    // Showing the picture again must start from the unfiltered samples: filtering the filtered
    // ones a second time would give a different result.
    EXPECT_EQ(decoder.GetDecFrame(), kOk);
    EXPECT_TRUE(decoder.Packed() == expected);

    EXPECT_EQ(kOk, decoder.SetOption(VideoOption(Deblocking, 0)));
    // Deblocking is off by now, so the difference from the plain picture is due to deringing
    // alone. JPEG refuses the option and skips this part.
    if (decoder.SetOption(VideoOption(Deringing, 1)) == kOk) {
        IgnoreResult(decoder.GetDecFrame());
        EXPECT_FALSE(decoder.Packed() == plain[0]);
        EXPECT_GT(WorstPsnr({decoder.Packed()}, plain[0]), 35);
        EXPECT_EQ(kOk, decoder.SetOption(VideoOption(Deringing, 0)));
    }
    // The second MPEG-4 or H.263 frame is predicted from the first. It equals the unfiltered
    // decode only if the filters left the reference alone.
    ASSERT_EQ(decoder.Decode(frames[1]), kOk);
    EXPECT_TRUE(decoder.Packed() == plain[1]);
}

TEST_P(EveryDecoder, SurvivesDamageAndRecoversAtTheNextKeyFrame)
{
    const Bytes stream = QcifClip(GetParam(), 14);
    const auto frames = SplitFrames(GetParam(), stream);
    const auto pictures = DecodeAll(GetParam(), stream);
    AnyDecoder decoder{GetParam(), kQcif};
    // A fixed seed and the standard's exact definition of this generator make the damage the same
    // on every run.
    std::mt19937 random{5};
    for (int round = 0; round < 12; ++round) {
        for (size_t i = 0; i < 4; ++i) {
            // Every third round also cuts off the tail. The cut is at most size - 1, so one byte
            // remains and the modulo below never divides by zero.
            Bytes damaged(frames[i].begin(), frames[i].end() - (round % 3 == 0 ? random() % frames[i].size() : 0));
            // Round 0 hits one byte, round 11 twelve.
            for (int hit = 0; hit <= round; ++hit)
                damaged[random() % damaged.size()] = static_cast<uint8_t>(random());
            const Bytes before = decoder.Packed();
            // A failed decode must leave the shown picture as it was; a damaged frame may also
            // decode, and then its picture is not checked.
            if (Failed(decoder.Decode(damaged))) {
                EXPECT_TRUE(decoder.Packed() == before);
            }
        }
        // Frame 12 opens the second group and needs no reference. Frame 13 is predicted from it
        // and would show any damage left over.
        for (const size_t i : {12, 13}) {
            ASSERT_EQ(decoder.Decode(frames[i]), kOk);
            EXPECT_TRUE(decoder.Packed() == pictures[i]);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Codecs, EveryDecoder, testing::Values(Codec::Jpeg, Codec::Mpeg4, Codec::H263),
                         [](const auto& test) { return FormatOf(test.param); });

} // namespace
} // namespace korvane::test
