/*
 * Holds the decoder to stored samples bit for bit, then loses, spoils and cuts frames to see that
 * it conceals the gap and recovers. The fixture plays twenty intact frames first, so its tests all
 * start from the same decoder state. `output` holds just the latest frame, and is compared with
 * the same frame of `intact`. Frames must go in by rising index, since each one also depends on
 * what the decoder kept from the one before.
 */
#include <gtest/gtest.h>

#include "codecs/audio/g7221/g7221_decoder.h"
#include "signals.h"

namespace korvane::test {
namespace {

constexpr size_t kFrame = kG7221FrameSamples;

TEST(G7221, DecodesTheVectorsExactly)
{
    const Pcm low = DecodeAll(AudioFormat::G7221At24k, Vector("g7221-24k.bit"));
    const Pcm high = DecodeEach(AudioFormat::G7221At32k, SplitEvery(Vector("g7221-32k.bit"), 80));
    EXPECT_EQ(Difference(low, ReadPcm(VectorPath("g7221-24k.pcm"))), "");
    EXPECT_EQ(Difference(high, ReadPcm(VectorPath("g7221-32k.pcm"))), "");
}

// Created for the other rate and the other byte order, as the options must be able to override both.
class G7221Frames : public testing::Test {
protected:
    static constexpr size_t kLoud = 20;

    void SetUp() override
    {
        const TG7221DecInitOptions creation = {.noSwap = 1, .output = output.data(), .bitRate = kG7221LowBitRate};
        ASSERT_EQ(G7221Dec_Initial(&decoder, &creation), kOk);
        for (Bytes& frame : frames) {
            for (size_t i = 0; i < frame.size(); i += 2)
                std::swap(frame[i], frame[i + 1]);
        }
        DecodeRange(0, kLoud);
        ASSERT_EQ(Difference(output, Frames(intact, kFrame, kLoud - 1)), "");
    }

    void TearDown() override { IgnoreResult(G7221Dec_Release(&decoder)); }

    Result Decode(const Bytes& frame, bool erased = false)
    {
        // The erasure flag goes with each frame, so a loss marked for one frame is withdrawn by
        // the next intact one.
        const TG7221DecOptions options = {.flags = kG7221FlagInput | kG7221FlagBitRate | kG7221FlagErasure,
                                          .input = frame.data(),
                                          .inputLength = static_cast<uint32_t>(frame.size()),
                                          .bitRate = kG7221HighBitRate,
                                          .erased = erased};
        EXPECT_EQ(G7221Dec_SetOptions(decoder, &options), kOk);
        return G7221Dec_OneFrame(decoder, &info);
    }

    void DecodeRange(size_t first, size_t end)
    {
        for (size_t i = first; i < end; ++i)
            ASSERT_EQ(Decode(frames[i]), kOk);
    }

    // Only the noise fill stays out of step.
    void ExpectRecoveryFrom(size_t frame)
    {
        // The transform overlaps neighbouring frames, so the first frame after a loss is still
        // mixed with the concealed one. Only the second is compared.
        DecodeRange(frame, frame + 2);
        EXPECT_GT(SnrDecibels(output, Frames(intact, kFrame, frame + 1)), 20);
    }

    void ExpectConcealment(const std::function<Result(const Bytes&)>& lose)
    {
        const double before = Rms(output);
        for (size_t i = 0; i < 3; ++i) {
            // The first lost frame repeats the last spectrum, the second still carries its
            // overlap, and the third has nothing left to play.
            EXPECT_EQ(lose(frames[kLoud + i]), kOk);
            EXPECT_TRUE(i == 2 ? Rms(output) < 10 : Rms(output) > before / 3) << i << ": " << Rms(output);
        }
        ExpectRecoveryFrom(kLoud + 3);
    }

    std::vector<Bytes> frames = SplitEvery(Vector("g7221-32k.bit"), 80);
    const Pcm intact = ReadPcm(VectorPath("g7221-32k.pcm"));
    // Parentheses make this a buffer of kFrame samples; braces would make a single sample. The
    // decoder keeps its address from creation on, so it must not be resized.
    Pcm output = Pcm(kFrame);
    HG7221Dec decoder = nullptr;
    TG7221DecFrameInfo info;
};

TEST_F(G7221Frames, AnErasureRepeatsOneFrameAndThenFallsSilent)
{
    ExpectConcealment([&](const Bytes& frame) { return Decode(frame, true); });
}

TEST_F(G7221Frames, ImpossiblePowersCountAsAnErasure)
{
    ExpectConcealment([&](Bytes frame) {
        frame[0] &= 0x07; // the first region's power, from which the others fall out of range
        return Decode(frame);
    });
}

TEST_F(G7221Frames, ACutFrameIsReportedAndPlayedAsFarAsItGoes)
{
    frames[kLoud].resize(61);
    EXPECT_EQ(Decode(frames[kLoud]), kG7221InputEnded);
    EXPECT_EQ(info.samples, kFrame);
    EXPECT_GT(SnrDecibels(output, Frames(intact, kFrame, kLoud)), 10);
    // This single byte takes the place of frame kLoud + 1, so recovery starts at the one after it.
    EXPECT_EQ(Decode({0x55}), kG7221InputEnded);
    ExpectRecoveryFrom(kLoud + 2);
}

} // namespace
} // namespace korvane::test
