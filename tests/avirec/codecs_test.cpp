// What the recorder does with Windows' compressors, converters and drawing.
#include "avirec/recorder.h"
#include "avsync/support/media.h"
#include "support/pitch.h"
#include "support/recording/judge.h"

#include <gmock/gmock.h>

#include <windows.h>

#include <vfw.h>

namespace korvane::test {
namespace {

constexpr uint32_t kStandIn = RiffCode("iv32");
constexpr std::string_view kPrivateData = "more than four bytes of its own";

// Turns 24-bit pictures up to 1000 pixels wide into 8-bit grey, which ffmpeg reads as "Y800".
LRESULT CALLBACK GreyCompressor(DWORD_PTR, HDRVR, UINT message, LPARAM first, LPARAM second)
{
    const auto* input = reinterpret_cast<const BITMAPINFOHEADER*>(first);
    auto* output = reinterpret_cast<BITMAPINFOHEADER*>(second);
    switch (message) {
    case ICM_COMPRESS_QUERY:
    case ICM_COMPRESS_BEGIN: return input->biBitCount == 24 && input->biWidth <= 1000 ? ICERR_OK : ICERR_BADFORMAT;
    case ICM_COMPRESS_GET_SIZE: return input->biWidth * input->biHeight;
    case ICM_COMPRESS_GET_FORMAT:
        if (!output)
            return sizeof *output + kPrivateData.size();
        *output = *input;
        output->biSize += kPrivateData.size();
        output->biBitCount = 8;
        output->biCompression = RiffCode("Y800");
        kPrivateData.copy(reinterpret_cast<char*>(output + 1), kPrivateData.size());
        return ICERR_OK;
    case ICM_COMPRESS: {
        const auto& job = *reinterpret_cast<const ICCOMPRESS*>(first);
        job.lpbiOutput->biSizeImage = job.lpbiInput->biWidth * job.lpbiInput->biHeight;
        for (size_t pixel = 0; pixel < job.lpbiOutput->biSizeImage; ++pixel)
            static_cast<uint8_t*>(job.lpOutput)[pixel] = static_cast<const uint8_t*>(job.lpInput)[3 * pixel];
        *job.lpdwFlags = job.dwFlags & ICCOMPRESS_KEYFRAME ? AVIIF_KEYFRAME : 0;
        return ICERR_OK;
    }
    }
    return message < DRV_USER ? 1 : ICERR_UNSUPPORTED;
}

// One letter for each entry of the index: K for a key frame.
std::string KeyFrames(const std::string& path)
{
    const std::string file = ReadText(path);
    std::string keys;
    for (size_t entry = file.rfind("idx1") + 8; entry < file.size(); entry += 16)
        keys += file[entry + 4] & AVIIF_KEYFRAME ? 'K' : '-';
    return keys;
}

TEST(AviCompressor, AnInstalledOneCompressesFromTheNextFileOn)
{
    Recorder recorder;
    const AviCompressor choice{kAviVideoCompressorType, kStandIn, 3};
    EXPECT_EQ(AviRec_SettingsSetVideoCompressor(recorder.settings, &choice), kFailed);
    ASSERT_TRUE(
        ICInstall(ICTYPE_VIDEO, kStandIn, reinterpret_cast<LPARAM>(GreyCompressor), nullptr, ICINSTALL_FUNCTION));
    ASSERT_EQ(AviRec_SettingsSetVideoCompressor(recorder.settings, &choice), kOk);

    ASSERT_EQ(recorder.Start(StartParam("grey.avi")), kOk);
    const AviCompressor none{kAviVideoCompressorType, kAviNoCompression};
    ASSERT_EQ(AviRec_SetVideoCompressor(recorder.session, &none), kOk);
    for (const uint32_t ms : {0, 100, 200, 400, 500})
        ASSERT_EQ(recorder.Grey(ms, 200), kOk);
    ASSERT_EQ(recorder.Start(StartParam("plain.avi")), kOk);
    ASSERT_EQ(recorder.Grey(0), kOk);

    // This compressor's pictures are scaled down; what is still too wide for it stays uncompressed.
    ASSERT_EQ(AviRec_SetVideoCompressor(recorder.session, &choice), kOk);
    for (const auto& [name, width, height] : {std::tuple{"scaled.avi", 1280, 960}, {"refused.avi", 1600, 16}}) {
        ASSERT_EQ(recorder.Start(StartParam(name)), kOk);
        ASSERT_EQ(recorder.Picture(0, width, height, Bytes(width * height * 3, 90)), kOk);
    }
    ASSERT_EQ(recorder.Stop(), kOk);

    for (const char* name : {"grey.avi", "plain.avi", "scaled.avi", "refused.avi"}) {
        EXPECT_EQ(Complaints(name), "");
        const bool compressed = name[0] == 'g' || name[0] == 's';
        EXPECT_EQ(ReadText(name).find(kPrivateData) != std::string::npos, compressed) << name;
    }
    EXPECT_EQ(KeyFrames("grey.avi"), "K---K-");
    EXPECT_TRUE(ReadImage("-i grey.avi", {32, 24}).Shows(Plain({200, 200, 200})));
    EXPECT_TRUE(ReadImage("-i scaled.avi", {960, 480}).Shows(Plain({90, 90, 90})));
}

TEST(AviCanvas, PicturesOfOtherSizesAndDepthsAreScaledAndDrawnOn)
{
    std::vector<uint32_t> announced;
    std::vector<int> drawnYears; // of the local time that the drawing gets
    Recorder recorder{{.onPictureWritten =
                           [](void* list, const AviRecPictureWritten& picture) {
                               static_cast<std::vector<uint32_t>*>(list)->push_back(picture.milliseconds);
                           },
                       .onDraw =
                           [](void* years, const AviRecDrawInfo* info) {
                               PatBlt(info->dc, 0, 0, info->width / 2, info->height / 2, WHITENESS);
                               static_cast<std::vector<int>*>(years)->push_back(
                                   info->localTime ? info->localTime->tm_year + 1900 : 0);
                               return kOk;
                           },
                       .notifyContext = &announced,
                       .drawContext = &drawnYears,
                       .localTime = true}};
    TAviRecStartParam start = StartParam("scaled.avi");
    start.flags = kAviRecFormatFromAudio;
    start.video = {130, 98};
    ASSERT_EQ(recorder.Start(start), kOk);
    const std::string card =
        Output("ffmpeg -v error " + CardSource({64, 48}) + " -frames:v 1 -vf vflip -pix_fmt bgra -f rawvideo -");
    for (const uint32_t ms : {10, 20, 110})
        ASSERT_EQ(recorder.Picture(ms, 64, 48, AsBytes(card)), kOk);
    ASSERT_EQ(recorder.Stop(), kOk);

    EXPECT_THAT(announced, testing::ElementsAre(10, 110));
    EXPECT_THAT(drawnYears, testing::ElementsAre(2023, 2023));
    EXPECT_EQ(Complaints("scaled.avi"), "");
    EXPECT_TRUE(ReadImage("-i scaled.avi", {130, 98}).Shows({kWhite, kGreen, kBlue, kYellow}));
}

TEST(AviSound, IsStoredInTheChosenFormatOrElseAsItCame)
{
    const struct {
        AviAudioFormat format;
        uint32_t sourceRate;
        const char* codec;
        int storedRate;
    } cases[] = {
        {{}, 8000, "pcm_s16le", 44100},
        {{WAVE_FORMAT_ALAW, 1, 8000, 8000, 1, 8}, 8000, "pcm_alaw", 8000},
        {{WAVE_FORMAT_IMA_ADPCM, 1, 8000, 4055, 256, 4, 2, {0xF9, 0x01}}, 8000, "adpcm_ima_wav", 8000},
        {{0x7777, 1, 8000, 8000, 1, 8}, 24000, "pcm_s16le", 24000},
    };
    for (const auto& [format, sourceRate, codec, storedRate] : cases) {
        SCOPED_TRACE(format.tag);
        Recorder recorder;
        ASSERT_EQ(AviRec_SetAudioFormat(recorder.session, &format), kOk);
        ASSERT_EQ(recorder.Start(StartParam("tone.avi")), kOk);
        ASSERT_EQ(recorder.PlayTone(0, 4100, sourceRate), kOk);
        ASSERT_EQ(recorder.Stop(), kOk);

        EXPECT_EQ(SoundAviComplaints("tone.avi"), "");
        const StreamFacts sound = AudioFacts("tone.avi");
        EXPECT_EQ(sound.codec, codec);
        EXPECT_EQ(sound.sampleRate, storedRate);
        EXPECT_NEAR(static_cast<double>(SoundOf("tone.avi").size()) / storedRate, 4.1, 0.064); // a block of ADPCM
        EXPECT_NEAR(PitchOf("ffmpeg -v error -i tone.avi -ac 1 -ar 8000 -f wav -"), 440, 5);
    }
}

} // namespace
} // namespace korvane::test
