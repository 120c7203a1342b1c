/*
 * Decodes known test cards on a channel with fake devices, takes snapshots of them and has ffmpeg
 * read the bytes back, so the formats are judged by an independent reader. The fixture starts the
 * channel, and a test must decode a picture before a snapshot can succeed. ReadBack passes the
 * bytes through a file in the working directory, which the next call overwrites. Further tests
 * cover row padding, regions and buffers supplied by the caller.
 */
#include "avsync/support/fake_platform.h"

#include <gtest/gtest.h>

namespace korvane::test {
namespace {

using enum AvSyncImageFormat;

// As 72 is no multiple of 16, MPEG-4 codes 80 columns, and the snapshot has to leave out the last
// 8.
constexpr Size kSize{72, 48};

struct Snapshots : testing::Test {
    Snapshots() { channel.Start(); }

    // `raw` is ffmpeg's name for a format without a header.
    static Image ReadBack(const Bytes& bytes, Size size, const std::string& raw = {}, const std::string& filter = {})
    {
        WriteBytes("snapshot", bytes);
        // Headerless bytes do not tell their size, so ffmpeg gets it before the input. The filter
        // goes after the input, because it applies to the decoded picture.
        const std::string geometry = " -s " + std::to_string(size.width) + "x" + std::to_string(size.height);
        return ReadImage((raw.empty() ? "" : "-f rawvideo -pix_fmt " + raw + geometry) + " -i snapshot " + filter,
                         size);
    }

    FakeDevices devices;
    FakeEngine engine{devices};
    Channel channel{engine};
};

TEST_F(Snapshots, EveryFormatReadsBackInFfmpeg)
{
    const struct {
        AvSyncImageFormat format;
        const char* raw = "";
        // Needed for Yv12, which stores V before U: ffmpeg reads the planes as U then V, and
        // swapuv puts them right.
        const char* filter = "";
    } formats[] = {
        {Bmp24},
        {Bmp32},
        {Bmp565},
        {Bmp555},
        {Jpeg},
        {Yuy2, "yuyv422"},
        {Iyuv, "yuv420p"},
        {Yv12, "yuv420p", "-vf swapuv"},
        {Rgb555, "rgb555le"},
        {Rgb565, "rgb565le"},
        {Rgb24, "bgr24"},
        {Rgb32, "bgr0"},
        {Swapped555, "bgr555le"},
        {Swapped565, "bgr565le"},
        {Swapped24, "rgb24"},
        {Swapped32, "rgb0"},
    };
    for (const Packet& packet : {Mpeg4Cards(kSize, 1)[0], JpegCard(kSize, kTestCard, "444")}) {
        Must(channel.Decode(packet));
        for (const auto& [format, raw, filter] : formats)
            EXPECT_TRUE(ReadBack(channel.Snapshot(AvSyncSnapshotMode(format)), kSize, raw, filter).Shows(kTestCard))
                << int(format);
    }
}

TEST_F(Snapshots, BitmapRowsArePaddedWhenAFrameIsSmallerThanItsDecoder)
{
    Must(channel.Decode(JpegCard(kSize)));
    Packet odd = JpegCard({70, 46});
    odd.info.frameType = 1; // so that it is not measured, and refused, first
    Must(channel.Decode(odd));
    const Bytes bitmap = channel.Snapshot(AvSyncSnapshotMode(AvSyncSnapshotKind::Bmp24));
    // Headers take 14 + 40 = 54 bytes. A row has 70 * 3 = 210 bytes, padded to 212 as bitmap rows
    // are multiples of 4.
    EXPECT_EQ(bitmap.size(), 54u + 212 * 46);
    EXPECT_TRUE(ReadBack(bitmap, {70, 46}).Shows(kTestCard));
}

TEST_F(Snapshots, RegionsAreCutOutOrRefused)
{
    Must(channel.Decode(JpegCard({2560, 2240}, kTestCard, "422")));
    // Centered on (1280, 1120), where the four colors meet, so the cut-out is a small test card
    // with quarters of 50 by 30.
    const TAvSyncSnapshotRegion centre{.x = 1230, .y = 1090, .width = 100, .height = 60};
    EXPECT_TRUE(ReadBack(channel.Snapshot(AvSyncSnapshotMode(Jpeg), &centre), {100, 60}).Shows(kTestCard));
    EXPECT_TRUE(ReadBack(channel.Snapshot(AvSyncSnapshotMode(Iyuv), &centre), {100, 60}, "yuv420p").Shows(kTestCard));
    // The last two columns and rows, ending exactly at 2560 and 2240: touching the edge is
    // allowed.
    const TAvSyncSnapshotRegion corner{.x = 2558, .y = 2238, .width = 2, .height = 2};
    EXPECT_TRUE(ReadBack(channel.Snapshot(AvSyncSnapshotMode(Jpeg), &corner), {2, 2}).Shows(Plain(kYellow)));

    TAvSyncPicture picture;
    EXPECT_EQ(AvSync_GetSnapshotRegion(channel.handle, &picture, AvSyncSnapshotMode(Bmp24), &centre),
              kAvSyncErrModeRefused);
    // In order: an odd x, a negative x, no width, a right edge at 2554 + 8 = 2562, a width that
    // overflows 32 bits once x is added, and a structure size of 16 where five 32-bit fields need
    // 20.
    for (const TAvSyncSnapshotRegion& bad : {TAvSyncSnapshotRegion{20, 1, 0, 8, 8},
                                             {20, -2, 0, 8, 8},
                                             {20, 0, 0, 0, 8},
                                             {20, 2554, 0, 8, 8},
                                             {20, 4, 0, INT32_MAX - 1, 8},
                                             {16, 0, 0, 8, 8}})
        EXPECT_EQ(AvSync_GetSnapshotRegion(channel.handle, &picture, AvSyncSnapshotMode(Jpeg), &bad), kErrBadArgument);
}

TEST_F(Snapshots, RespectTheCallersBuffer)
{
    const uint32_t modes[] = {AvSyncSnapshotMode(AvSyncSnapshotKind::AsReceived), AvSyncSnapshotMode(Jpeg),
                              AvSyncSnapshotMode(Bmp565)};
    TAvSyncPicture picture;
    for (const uint32_t mode : modes)
        EXPECT_EQ(AvSync_GetSnapshot(channel.handle, &picture, mode), kFailed);
    // There is still no picture, yet the answer differs from the one above: the missing buffer is
    // noticed first.
    EXPECT_EQ(AvSync_GetSnapshot(channel.handle, &picture, modes[0] | kAvSyncSnapshotCallerBuffer), kErrBadArgument);

    for (const Packet& packet : {JpegCard(kSize), Mpeg4Cards(kSize, 1)[0]}) {
        Must(channel.Decode(packet));
        for (const uint32_t mode : modes) {
            const Bytes expected = channel.Snapshot(mode);
            // One byte too few must be refused, while spare room is fine.
            Bytes tooSmall(expected.size() - 1), enough(expected.size() + 8);
            picture = {static_cast<uint32_t>(tooSmall.size()), 0, 0, tooSmall.data()};
            EXPECT_EQ(AvSync_GetSnapshot(channel.handle, &picture, mode | kAvSyncSnapshotCallerBuffer),
                      kAvSyncErrBufferTooSmall);
            picture = {static_cast<uint32_t>(enough.size()), 0, 0, enough.data()};
            EXPECT_EQ(AvSync_GetSnapshot(channel.handle, &picture, mode | kAvSyncSnapshotCallerBuffer), kOk);
            // The call must have set size to the bytes written, which cuts off the 8 spare ones
            // before the comparison.
            enough.resize(picture.size);
            EXPECT_EQ(enough, expected);
            EXPECT_EQ(picture.width, 72u);
        }
    }
}

} // namespace
} // namespace korvane::test
