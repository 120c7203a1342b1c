// Each audio codec through the engine and DirectSound, heard at the sound server.
#include "avsync/support/desktop_win32.h"

#include <gtest/gtest.h>

#include <cmath>

#include "clips.h"

namespace korvane::test {
namespace {

constexpr size_t kRecordingRate = 8000;
constexpr size_t kSnippet = kRecordingRate / 20;

// The loudest 50 ms between 0.4 and 0.8 s, at the recording's rate.
Pcm Snippet(const Clip& clip)
{
    Pcm start;
    for (size_t i = 0; i < kRecordingRate; ++i)
        start.push_back(clip.samples.at(i * clip.sampleRate / kRecordingRate));
    SampleView loudest = Frames(start, kSnippet, 8);
    for (size_t i = 9; i < 16; ++i)
        loudest = std::ranges::max(loudest, Frames(start, kSnippet, i), {}, Rms);
    return {loudest.begin(), loudest.end()};
}

// By its shape, which survives the resampling on the way, and by its level.
bool Contains(const Pcm& recording, const Pcm& snippet)
{
    const double wanted = std::pow(Rms(snippet), 2) * kSnippet;
    const int16_t* const expected = snippet.data();
    for (size_t at = 0; at + kSnippet <= recording.size(); ++at) {
        const int16_t* const heard = &recording[at];
        int64_t product = 0, energy = 0;
        for (size_t i = 0; i < kSnippet; ++i) {
            product += heard[i] * expected[i];
            energy += heard[i] * heard[i];
        }
        if (energy > wanted / 4 && product > 0.85 * std::sqrt(energy * wanted))
            return true;
    }
    return false;
}

TEST(CodecPlayback, EveryCodecIsHeard)
{
    TestWindow window{{40, 60, 200, 180}};
    Engine engine{MakeWindowsPlatform(), window.handle, kAvSyncGdi};
    for (const Clip& clip : EveryCodec()) {
        Channel channel{engine, {.window = window.handle}};
        channel.Start(Mode::Audio);
        const Pcm snippet = Snippet(clip);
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
