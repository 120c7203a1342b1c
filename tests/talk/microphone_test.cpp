// DirectSoundCapture, with the monitor of the sandbox's sound output as the microphone.
#include <gtest/gtest.h>

#include <atomic>

#include "support/pitch.h"
#include "talk/audio_capture.h"

namespace korvane::test {
namespace {

TEST(Microphone, RecordsAToneIntoAWaveFile)
{
    // The tone lasts 120 seconds, well beyond the wait below, so the recording does not run into
    // silence.
    const Peer tone{"sox -n -r 48000 -b 16 -t raw - synth 120 sine 440 vol 0.5 | pacat --rate=48000 --channels=1"};
    std::atomic<uint32_t> recorded{0};
    // The lambda captures nothing and reaches the counter through the context pointer. The counter
    // is atomic because this thread polls it while the recording goes on.
    const CaptureCallback count = [](void* total, const CaptureEvent& event) {
        if (const auto* done = std::get_if<CaptureBlockDone>(&event))
            *static_cast<std::atomic<uint32_t>*>(total) = done->fileBytes;
    };
    HAudioCaptureDevice device = nullptr;
    HAudioCapture capture = nullptr;
    ASSERT_EQ(AudioCapture_Create(&device, kAudioCaptureVersion), kOk);
    ASSERT_EQ(AudioCapture_Open(device, &capture,
                                {CaptureMode::File, 1, 8000, 16, "tone.wav", CaptureFileKind::Wave,
                                 CaptureFileMoment::Open, count, &recorded}),
              kOk);
    ASSERT_EQ(AudioCapture_Start(capture), kOk);
    // One second is 8000 samples of 2 bytes, so 48000 bytes are three seconds of sound.
    EXPECT_TRUE(WaitUntil([&] { return recorded >= 48000; }, 6 * kPatience)); // a starved recorder loses most of it
    EXPECT_EQ(AudioCapture_Close(&capture), kOk);
    IgnoreResult(AudioCapture_Release(&device));

    // The file is examined after the close, when its header is final. The duration is counted in
    // samples, hence half the bytes, and a warning from ffprobe would spoil the comparison too.
    EXPECT_EQ(Output("ffprobe -v warning -show_entries stream=codec_name,sample_rate,channels,duration_ts -of csv=p=0 "
                     "tone.wav 2>&1"),
              "pcm_s16le,8000,1," + std::to_string(recorded / 2) + "\n");
    EXPECT_NEAR(PitchOf("cat tone.wav"), 440, 5);
}

TEST(WaveFile, OpensAResourceWhenThereIsNoSuchFile)
{
    CWaveFile wave;
    // The name belongs to no file here, so the 4 bytes of sound must come from the resource.
    ASSERT_EQ(wave.Open("BEEP", nullptr, WaveMode::Read), kOk);
    EXPECT_EQ(wave.GetSize(), 4u);
}

} // namespace
} // namespace korvane::test
