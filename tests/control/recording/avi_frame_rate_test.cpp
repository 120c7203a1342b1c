#include "control/recording/avi_frame_rate.h"

#include <gtest/gtest.h>

namespace korvane::test {
namespace {

TEST(AviFrameRate, FollowsTheProcessorWithinItsBounds)
{
    constexpr int64_t kSlow = 800'000'000, kFast = 5'000'000'000;
    const struct {
        AviWorkload load;
        int32_t configured;
        uint32_t rate;
    } cases[] = {
        {{.cyclesPerSecond = kSlow}, 0, 24},
        {{.cyclesPerSecond = kSlow, .deblocking = true}, 0, 9},
        {{.cyclesPerSecond = kSlow, .amd = true, .scaledDisplay = true}, 0, 5},
        {{.cyclesPerSecond = kSlow, .deblocking = true, .scaledDisplay = true}, 0, 1},
        {{.cyclesPerSecond = kFast}, 0, 30},
        {{.cyclesPerSecond = kFast}, 7, 7},
        {{.cyclesPerSecond = kFast, .sizeClass = SizeClassOf(353)}, 25, 10},
    };
    for (const auto& [load, configured, rate] : cases)
        EXPECT_EQ(AutoFrameRate(AutoCompressors().front(), load, configured), rate);
}

} // namespace
} // namespace korvane::test
