/*
 * Steps a presentation clock through made-up stream times and ticks and checks how many
 * milliseconds a picture still has to wait. The fixture reports a first picture shown at kStart
 * and kNow; a test then reports sounds, jumps and further pictures and asks through DueIn, where
 * zero means that the picture is due. No real time passes, as the ticks are handed in.
 */
#include "avsync/pacing.h"

#include <gtest/gtest.h>

namespace korvane {
namespace {

using enum AvSyncMediaMode;

// It lies 900 ms into a second, so adding as little as 100 ms carries over into the seconds.
constexpr MediaTime kStart{1700000000, 900};
constexpr uint32_t kNow = UINT32_MAX - 50; // the tick wraps during every case

struct Pacing : testing::Test {
    Pacing()
    {
        EXPECT_TRUE(clock.NoteVideoQueued(kStart));
        clock.NoteVideoJump(AudioVideo);
        clock.NotePresented(kStart, kNow);
    }

    uint32_t DueIn(uint32_t frameMs, uint32_t elapsedMs, AvSyncMediaMode mode = AudioVideo, uint32_t latencyMs = 0)
    {
        return clock.DueIn(kStart.After(frameMs), mode, kNow + elapsedMs, latencyMs);
    }

    PresentationClock clock;
};

TEST_F(Pacing, PicturesWaitForTheirSoundButNotForLong)
{
    clock.NoteSound(kStart.After(100), AudioVideo, kNow);
    EXPECT_EQ(DueIn(50, 0), 0u);
    EXPECT_EQ(DueIn(400, 0), 300u);
    EXPECT_EQ(DueIn(400, 120), 180u);
    EXPECT_EQ(DueIn(400, 120, AudioVideo, 30), 210u);
    // A picture 599 ms ahead of its sound waits; one 600 ms ahead is due at once.
    EXPECT_EQ(DueIn(699, 0), 599u);
    EXPECT_EQ(DueIn(700, 0), 0u);
    EXPECT_EQ(DueIn(400, 0, Video), 0u);
    EXPECT_EQ(clock.DueIn({UINT32_MAX, 999}, AudioVideo, kNow, 0), 0u);
    clock.NoteSilence();
    EXPECT_EQ(DueIn(400, 0), 0u);
}

TEST_F(Pacing, OwnClockFollowsTheFramesAndCutsGapsToASecond)
{
    EXPECT_EQ(DueIn(400, 100, VideoOwnClock), 300u);
    EXPECT_EQ(DueIn(3000, 1000, VideoOwnClock), 1u);
    EXPECT_EQ(DueIn(3000, 1001, VideoOwnClock), 0u);
    clock.NotePresented(kStart.After(5000), kNow + 1001);
    EXPECT_EQ(DueIn(5040, 1001, VideoOwnClock), 39u);
    EXPECT_FALSE(clock.Lags(kNow + 2023));
    EXPECT_TRUE(clock.Lags(kNow + 2024));
}

TEST_F(Pacing, AJumpInOneStreamMeansOwnClockUntilTheOtherFollows)
{
    clock.NoteSound(kStart, AudioVideo, kNow);
    EXPECT_FALSE(clock.NoteVideoQueued(kStart.After(4000)));
    clock.NoteSound(kStart.After(60000), AudioVideo, kNow);
    // The sound has jumped a minute ahead and the shown pictures have not, so the 200 ms count
    // from the last of them. Once the video has followed to 60300, the wait is its lead over the
    // sound at 60000.
    EXPECT_EQ(DueIn(200, 0), 200u);

    EXPECT_TRUE(clock.NoteVideoQueued(kStart.After(60300)));
    clock.NoteVideoJump(AudioVideo);
    EXPECT_EQ(DueIn(60300, 0), 300u);
}

TEST_F(Pacing, NeitherLeadNorLagAddsUpToAFrozenPicture)
{
    constexpr uint32_t kFrames = 10000;
    // A stream whose time runs ahead, and one picture in five minutes for longer than half of the tick's range.
    for (const auto& [stampStep, realStep] : {std::pair{1000u, 900u}, {300000u, 300000u}}) {
        clock.Reset();
        for (uint32_t i = 0; i < kFrames; ++i) {
            // In the first stream the stamps gain 100 ms a frame, 999900 ms by the last one, and
            // the wait still has to be over at this point.
            ASSERT_EQ(DueIn(i * stampStep, i * realStep + 1001, VideoOwnClock), 0u) << stampStep << ", frame " << i;
            clock.NotePresented(kStart.After(i * stampStep), kNow + i * realStep);
        }
    }
}

TEST_F(Pacing, PicturesWhoseSoundNeverComesKeepUpWithAFastCamera)
{
    // Frame 25 arrives at 999 ms instead of 1000, so over the ten minutes the camera gains almost
    // 600 ms on its stamps.
    const auto arrival = [](uint32_t frame) { return frame * 40 - frame / 25; }; // a millisecond a second
    uint32_t nowMs = 0;
    for (uint32_t frame = 1; frame < 25 * 600; ++frame) {
        nowMs = std::max(nowMs, arrival(frame));
        // The last argument says whether the next picture has already arrived by now.
        while (clock.DueIn(kStart.After(frame * 40), AudioVideo, kNow + nowMs, 0, arrival(frame + 1) <= nowMs) > 0)
            ++nowMs;
        clock.NotePresented(kStart.After(frame * 40), kNow + nowMs);
        ASSERT_LT(nowMs - arrival(frame), 80u) << frame;
    }
}

} // namespace
} // namespace korvane
