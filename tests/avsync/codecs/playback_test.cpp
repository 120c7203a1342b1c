// Each audio codec through the engine and DirectSound, heard at the sound server.
#include "avsync/support/desktop_win32.h"

#include <gtest/gtest.h>

#include "clips.h"
#include "support/hearing.h"

namespace korvane::test {
namespace {

Pcm FirstSecond(const Clip& clip)
{
    Pcm start;
    for (size_t i = 0; i < kHearingRate; ++i)
        start.push_back(clip.samples.at(i * clip.sampleRate / kHearingRate));
    return start;
}

TEST(CodecPlayback, EveryCodecIsHeard)
{
    TestWindow window{{40, 60, 200, 180}};
    Engine engine{MakeWindowsPlatform(), window.handle, kAvSyncGdi};
    for (const Clip& clip : EveryCodec()) {
        Channel channel{engine, {.window = window.handle}};
        channel.Start(Mode::Audio);
        const Pcm snippet = Snippet(FirstSecond(clip));
        const auto frameMs = static_cast<uint32_t>(1000 * (clip.samples.size() / clip.frames.size()) / clip.sampleRate);
        uint32_t ms = 0;

        // A busy machine may tear the sound just there, so the clip is played until it has come through.
        const auto playAndListen = [&] {
            WriteText("heard", "");
            Peer recorder{
                "parec -d @DEFAULT_MONITOR@ --format=s16le --rate=8000 --channels=1 --latency-msec=50 >>heard"};
            const auto start = std::chrono::steady_clock::now();
            for (uint32_t i = 0; i * frameMs < 1500; ++i) {
                Must(channel.Offer(AudioPacket(clip.codec, clip.sampleRate, {clip.frames.at(i)}, ms += frameMs)));
                while (std::chrono::steady_clock::now() < start + i * frameMs * 1ms)
                    Sleep(5);
            }
            recorder.Kill();
            return Contains(ReadPcm("heard"), snippet);
        };
        EXPECT_TRUE(WaitUntil(playAndListen, 2 * kPatience)) << clip.name;
    }
}

} // namespace
} // namespace korvane::test
