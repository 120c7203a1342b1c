// DirectSound, heard at the sound server.
#include "avsync/support/desktop_win32.h"
#include "support/platform.h"

#include <gtest/gtest.h>

#include <atomic>

namespace korvane::test {
namespace {

constexpr uint32_t kRate = 16000;
constexpr uint32_t kFrameMs = 64;

struct Speaker : testing::Test {
    TestWindow window{{40, 60, 200, 180}};
};

TEST_F(Speaker, PlaysAToneAlsoAfterMutingAndAfterLosingItsDevice)
{
    HAvSync handle = nullptr;
    AvSync_RegisterAll();
    ASSERT_EQ(AvSync_Initial(&handle, nullptr, nullptr, window.handle, AudioFocus::Global, 0, kAvSyncVersion,
                             kAvSyncGdi | kAvSyncTimerPeriod),
              kOk);
    Must(AvSync_Release(&handle));

    Engine engine{MakeWindowsPlatform(), window.handle, kAvSyncGdi};
    Channel channel{engine, {.window = window.handle}};
    channel.Start(Mode::Audio);
    WriteText("heard", "");
    const char* record = "parec -d @DEFAULT_MONITOR@ --format=s16le --rate=8000 --channels=1 --latency-msec=50 >>heard";
    std::optional<Peer> recorder{record};

    // Each phase has a tone of its own, so that one recording tells them apart.
    uint32_t ms = 0;
    const auto play = [&](int hertz) {
        for (const Bytes& frame : AacTone(hertz, kRate, 1, 1)) {
            Must(channel.Offer(AudioPacket(CodecId::Aac, kRate, {frame}, ms += kFrameMs)));
            Sleep(kFrameMs);
        }
        return ToneLevel(ReadBytes("heard"), hertz, 8000) > 0.3;
    };
    EXPECT_TRUE(WaitUntil([&] { return play(600); }));
    EXPECT_EQ(channel.Count<AvSyncFirstSound>(), 1);
    channel.Configure({.mask = kAvSyncConfigAudioOn, .audioOn = false});
    play(1400);
    channel.Configure({.mask = kAvSyncConfigAudioOn, .audioOn = true});
    EXPECT_TRUE(WaitUntil([&] { return play(2200); }));
    EXPECT_LT(ToneLevel(ReadBytes("heard"), 1400, 8000), 0.05);

    // Taking the only sink away ends its streams for good, the recorder's too.
    Output("pactl unload-module module-null-sink && pactl load-module module-null-sink");
    recorder.emplace(record);
    EXPECT_TRUE(WaitUntil([&] { return play(3000); }));
    EXPECT_GT(channel.Count<AvSyncSoundStopped>(), 0);
}

TEST_F(Speaker, PlayersKeepToTheirStatesAndRanges)
{
    struct Source final : SoundSource {
        void Refill(ByteSpan) override { ++refills; }
        void Interrupted() override {}
        bool Runs()
        {
            return WaitUntil([this, before = refills.load()] { return refills > before + 2; });
        }
        std::atomic<int> refills{0};
    } source;
    std::unique_ptr<SoundOutput> output;
    std::unique_ptr<SoundPlayer> player;
    ASSERT_EQ(AvSync_AudioOutputOpen(window.handle, output), kOk);
    EXPECT_EQ(output->CreatePlayer({640, AudioFocus{4}, 1, 8000, &source}, player), kErrBadArgument);
    ASSERT_EQ(output->CreatePlayer({640, AudioFocus::Global, 1, 8000, &source}, player), kOk);
    EXPECT_EQ(player->SetVolume(1), kSoundErrBadVolume);
    EXPECT_EQ(player->SetPan(-5001), kSoundErrBadPan);
    EXPECT_EQ(player->SetFrequency(99), kSoundErrBadFrequency);
    EXPECT_EQ(player->Stop(), kSoundAlreadyStopped);
    EXPECT_EQ(player->Start(), kOk);
    EXPECT_EQ(player->Start(), kSoundAlreadyPlaying);

    EXPECT_EQ(AvSync_AudioOutputClose(output), kSoundErrPlayersOpen);
    EXPECT_TRUE(source.Runs());
    EXPECT_EQ(player->Pause(true), kOk);
    EXPECT_TRUE(source.Runs());
    EXPECT_EQ(player->Hold(), kOk);
    EXPECT_EQ(player->Hold(), kSoundAlreadyHeld);
    EXPECT_FALSE(player->Broken());

    // A stream that keeps changing its format must not use up the device for everybody.
    for (uint32_t i = 0; i < kMaxSoundPlayers; ++i)
        ASSERT_EQ(output->CreatePlayer({640, AudioFocus::Global, 1, 9000 + i, &source}, player), kOk) << i;
    player.reset();
    EXPECT_EQ(AvSync_AudioOutputClose(output), kOk);
}

// Whatever the sound server plays for this program: every open DirectSound device keeps one stream there.
size_t ServerStreams()
{
    return std::stoul(Output("pactl list short sink-inputs | wc -l"));
}

TEST_F(Speaker, HoldsTheDeviceAndItsThreadOnlyWhileAPlayerNeedsThem)
{
    struct Silence final : SoundSource {
        void Refill(ByteSpan half) override { std::ranges::fill(half, uint8_t{0}); }
        void Interrupted() override {}
    } silence;
    std::unique_ptr<SoundOutput> output;
    std::unique_ptr<SoundPlayer> player;
    // Trying the device leaves the threads of Wine's sound driver behind, once; the device's own thread waits for the
    // first player to start, and ends a while after the last one stops.
    ASSERT_EQ(AvSync_AudioOutputOpen(window.handle, output), kOk);
    EXPECT_EQ(AvSync_AudioOutputClose(output), kOk);
    const int threads = ThreadCount();
    ASSERT_EQ(AvSync_AudioOutputOpen(window.handle, output), kOk);
    EXPECT_TRUE(WaitUntil([&] { return ThreadCount() == threads; }));
    EXPECT_TRUE(WaitUntil([] { return ServerStreams() == 0; }));

    for (const uint32_t rate : {8000, 16000}) {
        ASSERT_EQ(output->CreatePlayer({640, AudioFocus::Global, 1, rate, &silence}, player), kOk);
        EXPECT_EQ(player->Start(), kOk);
        EXPECT_TRUE(WaitUntil([] { return ServerStreams() > 0; })) << rate;
        player.reset();
        EXPECT_TRUE(WaitUntil([] { return ServerStreams() == 0; })) << rate;
        EXPECT_TRUE(WaitUntil([&] { return ThreadCount() == threads; })) << rate;
    }
    EXPECT_EQ(AvSync_AudioOutputClose(output), kOk);
}

} // namespace
} // namespace korvane::test
