/*
 * Pins the plain kernels and the post filters to exact sample values, and checks the fast kernel
 * sets by comparing them with the plain ones. The expected numbers here therefore vouch for the
 * fast sets only through that comparison.
 */
#include "codecs/video/common/kernels.h"
#include "codecs/video/common/post_filter.h"
#include "codecs/video/kernel_harness.h"
#include "support/files.h"

#include <gtest/gtest.h>

namespace korvane::test {
namespace {

using namespace video;

TEST(Kernels, FastSetsMatchPlain)
{
    // Without this, a processor with no fast set would pass the loop below with nothing checked.
    EXPECT_FALSE(FastKernelSets().empty());
    for (const KernelReport& report : CheckKernels(1000, 1)) {
        EXPECT_TRUE(report.identical) << report.name;
        std::printf("%-38s plain %6.0f ns, fast %6.0f ns\n", report.name.c_str(), report.plainNanoseconds,
                    report.fastNanoseconds);
    }
}

TEST(Kernels, InverseDctAndQuantisationSaturate)
{
    // A lone DC gives a flat block of DC / 8: 1024 becomes 128, 2624 would be 328 and stops at
    // 255, and -2000 stops at 0. The samples start at 7, so one left unwritten shows.
    for (const auto& [dc, sample] : {std::pair{1024, 128}, {2624, 255}, {-2000, 0}}) {
        CoefficientBlock block{{static_cast<int16_t>(dc)}};
        Bytes samples(64, 7);
        kPlainKernels.idctPut(block, samples.data(), 8);
        EXPECT_EQ(samples, Bytes(64, static_cast<uint8_t>(sample)));
    }
    CoefficientBlock block{{5, 1, -1, 2, 2000, -2000}};
    kPlainKernels.dequantiseAc(block, 10);
    // At quantiser 10 a level of 1 becomes (2 * 1 + 1) * 10 - 1 = 29 and 2 becomes 49, with the
    // sign kept. Large levels stop at 2047 and -2048, zero stays zero, and the DC is not touched.
    EXPECT_EQ(std::vector(block.at, block.at + 7), (std::vector<int16_t>{5, 29, -29, 49, 2047, -2048, 0}));
}

TEST(PostFilter, DeblocksAcrossBothKindsOfEdge)
{
    const Bytes step = {100, 100, 100, 100, 100, 104, 104, 104, 104, 104}, cliff = {0, 0, 0, 0, 0, 60, 60, 60, 60, 60};
    const struct {
        Bytes line;
        int quantiser;
        Bytes expected;
    } cases[] = {
        {step, 4, {100, 100, 101, 101, 102, 103, 103, 104, 104, 104}},
        {step, 2, step},
        {cliff, 10, cliff},
        {{10, 20, 10, 20, 10, 40, 50, 40, 50, 40}, 16, {10, 20, 10, 20, 12, 38, 50, 40, 50, 40}},
        {{40, 50, 40, 50, 40, 10, 20, 10, 20, 10}, 16, {40, 50, 40, 50, 38, 12, 20, 10, 20, 10}},
    };
    for (const auto& c : cases) {
        for (const bool column : {false, true}) {
            Bytes samples(16);
            // Starting at 3 puts the jump in the middle of each line between samples 7 and 8, on
            // the edge between two blocks.
            std::ranges::copy(c.line, samples.begin() + 3);
            // The same 16 bytes serve as one row or, with a stride of 1, as one column, so both
            // directions must give equal results.
            PostFilter_Deblock(column ? Plane{samples.data(), 1, 1, 16} : Plane{samples.data(), 16, 16, 1},
                               c.quantiser);
            EXPECT_EQ(Bytes(samples.begin() + 3, samples.begin() + 13), c.expected);
        }
    }
}

TEST(PostFilter, DeringsFlatAreasButNotEdgesOrThePicturesRim)
{
    constexpr int kSize = 48, kLuma = kSize * kSize;
    Bytes source(kLuma * 3 / 2, 100), filtered(source.size());
    const auto view = [](Bytes& bytes) {
        return Picture{{{&bytes[0], kSize, kSize, kSize},
                        {&bytes[kLuma], kSize / 2, kSize / 2, kSize / 2},
                        {&bytes[kLuma * 5 / 4], kSize / 2, kSize / 2, kSize / 2}}};
    };
    const Plane in = view(source)[0], out = view(filtered)[0];
    *in.At(20, 20) = 112; // a speck in a flat macroblock
    *in.At(8, 20) = 112;  // and one in the first column of a block, in a macroblock at the rim
    Plane{in.At(36, 16), kSize, 12, 16}.Fill(200);
    *in.At(44, 20) = 190; // ringing beside a strong edge

    PostFilter_Dering(view(source), view(filtered), 10);
    // The speck drops from 112 to 107 and its neighbours rise to 102. Below, the sample at the rim
    // stays at 112, the jump from 100 to 200 stays sharp, and the ringing moves from 190 to 195.
    EXPECT_EQ(Bytes(out.At(18, 20), out.At(23, 20)), (Bytes{100, 102, 107, 102, 100}));
    EXPECT_EQ(*out.At(8, 20), 112);
    EXPECT_EQ(Bytes(out.At(35, 20), out.At(37, 20)), (Bytes{100, 200}));
    EXPECT_EQ(*out.At(44, 20), 195);

    // The output still holds the stronger result, so equality with the source requires each
    // changed sample to be written again.
    PostFilter_Dering(view(source), view(filtered), 1);
    EXPECT_EQ(filtered, source);
}

} // namespace
} // namespace korvane::test
