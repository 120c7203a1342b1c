/*
 * Runs samples through a fresh Resampler block by block and checks the joined output against
 * worked values and against the same input cut into blocks of 7 frames.
 */
#include "avirec/resampler.h"

#include "avirec/recorder.h"

#include <gmock/gmock.h>

namespace korvane::test {
namespace {

using Samples = std::vector<int16_t>;

Samples Converted(const TResamplerSetup& setup, const Samples& input, size_t blockFrames = 100000)
{
    Resampler resampler{setup};
    Samples all, block;
    for (std::span<const int16_t> rest = input; !rest.empty();) {
        // Counts in whole frames, so no block ends between the channels of one frame.
        const size_t count = std::min(rest.size(), blockFrames * setup.channels);
        resampler.Convert(rest.first(count), block);
        all.insert(all.end(), block.begin(), block.end());
        rest = rest.subspan(count);
    }
    return all;
}

TEST(Resampler, InterpolatesAndSmooths)
{
    EXPECT_EQ(Converted({16000, 8000}, {1, 2, 3, -32768, 5, 6}), (Samples{0, 2, -32767}));
    // Interpolation starts from silence: the left channel, 100 then 300, comes out as 0, 50, 100,
    // 200.
    EXPECT_EQ(Converted({8000, 16000, 2}, {100, -100, 300, 32767}), (Samples{0, 0, 50, -50, 100, -100, 200, 16333}));
    // The pulse of 512 spreads over six samples that add up to 512 again, so smoothing keeps the
    // level.
    EXPECT_EQ(Converted({8000, 8000, 1, true}, {512, 0, 0, 0, 0, 0, 0, 0}), (Samples{0, 0, 60, 89, 107, 107, 89, 60}));
}

TEST(Resampler, NeitherDriftsNorDependsOnWhereBlocksEnd)
{
    for (const TResamplerSetup setup : {TResamplerSetup{8000, 44100}, {48000, 16000, 2}, {44100, 96000}}) {
        const Samples second = Tone(440, setup.inputRate, setup.inputRate, setup.channels);
        const Samples whole = Converted(setup, second);
        EXPECT_EQ(whole.size(), setup.outputRate * setup.channels);
        EXPECT_NEAR(std::ranges::max(whole), 16000, 100);
        EXPECT_EQ(Converted(setup, second, 7), whole);
    }
}

} // namespace
} // namespace korvane::test
