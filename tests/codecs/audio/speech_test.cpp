// The shared filters take a short cut unless their sums could saturate. No vector is loud enough to leave it, so here
// they are held against the standards' term-by-term arithmetic, at every loudness.
#include <gtest/gtest.h>

#include <random>

#include "codecs/audio/speech/celp.h"
#include "codecs/audio/speech/tables.h"

namespace korvane::speech {
namespace {

// A sum that is clamped to 32 bits after every step, as the order of the terms matters once one of
// them saturates. `overflow` stays set from the first clamp on. From 0, adding -32768 times -32768
// gives 2147483648, which becomes 2147483647.
struct StandardSum {
    int64_t value = 0;
    bool overflow = false;

    void Set(int64_t exact)
    {
        value = std::clamp<int64_t>(exact, INT32_MIN, INT32_MAX);
        overflow = overflow || value != exact;
    }
    void Add(int a, int b) { Set(value + 2LL * a * b); }
    // Scales, rounds and keeps the upper half, changing the sum itself. With a shift of 3, 4096
    // times 100 gives 819200, then 6553600, and after rounding 100.
    int16_t Round(int shift)
    {
        Set(value << shift);
        Set(value + 0x8000);
        return static_cast<int16_t>(value >> 16);
    }
};

TEST(SpeechArithmetic, TheFiltersSaturateAsTheStandardsDo)
{
    std::minstd_rand random;
    const auto within = [&](int limit) {
        return static_cast<int16_t>(static_cast<int>(random() % (2 * limit)) - limit);
    };
    int overflows = 0;
    constexpr int kRounds = 2000;
    // The loudness changes every round and the filter's size every eight, so all 64 pairs occur.
    // Every third round uses only the two extremes.
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE(round);
        // The longest lag is 143 and the filter reaches 9 samples further, so 152 past samples are
        // needed.
        constexpr int kPast = 160;
        std::array<int16_t, kPast + kSubframe> signal;
        const int loudness = 256 << round % 8;
        for (int16_t& sample : signal)
            sample = round % 3 == 0 ? Sat16(within(2) < 0 ? -loudness : loudness) : within(loudness);
        int16_t* const x = &signal[kPast];
        Lpc a = kFlatFilter;
        std::generate(a.begin() + 1, a.end(), [&] { return within(256 << round / 8 % 8); });

        FilterMemory memory;
        std::copy_n(x - kOrder, kOrder, memory.begin());
        Subframe residual, synthesis;
        Residual(a, x, residual.data());
        const bool saturated = Synthesize(a, x, synthesis.data(), memory);
        // The copy holds the past outputs and, from kPast on, the input. Each y[kPast + n] is read
        // as input at k = 0 before its output replaces it.
        auto y = signal;
        bool overflow = false;
        StandardSum dot;
        for (int n = 0; n < kSubframe; ++n) {
            StandardSum forward, backward;
            for (int k = 0; k <= kOrder; ++k) {
                forward.Add(a[k], x[n - k]);
                backward.Add(k == 0 ? a[k] : -a[k], y[kPast + n - k]);
            }
            ASSERT_EQ(residual[n], forward.Round(3));
            ASSERT_EQ(synthesis[n], y[kPast + n] = backward.Round(3));
            // Read after Round, which can saturate too.
            overflow = overflow || backward.overflow;
            dot.Add(x[n], signal[n]);
        }
        ASSERT_EQ(saturated, overflow);
        ASSERT_EQ(Dot(x, signal.data(), kSubframe), dot.value);
        overflows += overflow;

        const int lag = 18 + round % 126, phase = round % 4;
        // Overwrites x, so the checks of the filters must come first. With a lag of at least 18
        // the newest sample read is x[n - 8], which is already final.
        RepeatExcitation(x, {lag, -phase});
        for (int n = 0; n < kSubframe; ++n) {
            StandardSum sum;
            for (int i = 0; i < 10; ++i) {
                sum.Add(x[n - lag - i], kInterpolationFilter[phase + 6 * i]);
                sum.Add(x[n - lag + 1 + i], kInterpolationFilter[6 - phase + 6 * i]);
            }
            ASSERT_EQ(x[n], sum.Round(0));
        }
    }
    // Between 200 and 1800 rounds must saturate, so that both the short cut and the full
    // arithmetic are exercised.
    EXPECT_GT(overflows, kRounds / 10);
    EXPECT_LT(overflows, kRounds * 9 / 10);
}

TEST(SpeechArithmetic, ABadDivisionIsReportedAndSurvived)
{
    testing::internal::CaptureStdout();
    const int16_t results[] = {Divide(1, 2), Divide(5, 5), Divide(-1, 2), Divide(3, 2), Divide(0, 0)};
    const std::string printed = testing::internal::GetCapturedStdout();
    // One half is 16384 in 15 fractional bits, while 5 / 5 would be 32768 and is held at the
    // maximum without a message.
    EXPECT_EQ(std::to_array(results), (std::array<int16_t, 5>{16384, kMax16, 0, kMax16, kMax16}));
    EXPECT_EQ(printed, "Division Error var1=-1  var2=2\nDivision Error var1=3  var2=2\nDivision by 0, Fatal error \n");
}

} // namespace
} // namespace korvane::speech
