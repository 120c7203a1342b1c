/*
 * Runs plain and fast video kernels on identical random input and reports whether their results
 * agree and how long they take. AllKernels wraps each kernel in a callable that accepts any kernel
 * set, which lets one list drive both sides. CheckKernels draws an Input, gives each run its own
 * Outcome copied from it, and compares block, destination and count afterwards. An Input is never
 * modified, so the two runs start from the same state.
 */
#include "codecs/video/kernel_harness.h"

#include "codecs/video/common/kernels.h"
#include "support/bench.h"

#include <algorithm>
#include <array>
#include <functional>
#include <random>

namespace korvane::test {
namespace {

// The 18 rows leave room for 17 rows read or written from an unaligned start. The furthest
// copyRows reaches is 16 * 40 + 39 + 24 = 703 of 720 bytes.
constexpr int kStride = 40;
using Samples = std::array<uint8_t, 18 * kStride>;

struct Input {
    CoefficientBlock block{};
    Samples source, destination;
    int quantiser;
    size_t offset; // makes the addresses unaligned
    size_t length;
};

// The whole destination is compared, not just the target area, so a stray write within it also
// counts as a difference. Kernels that return no count leave it at 0.
struct Outcome {
    CoefficientBlock block;
    Samples destination;
    size_t count = 0;
};

Input RandomInput(std::mt19937& random)
{
    Input in;
    // From a lone DC over the upper rows to full blocks, and from real levels to the whole 16-bit range.
    const size_t extents[] = {1, 2, 8, 32, 33, 64};
    const size_t extent = extents[random() % std::size(extents)];
    // A shift of 13 squeezes the extremes to -4 and 3, while a shift of 0 keeps the full range.
    const int shift = static_cast<int>(random() % 14);
    for (size_t i = 0; i < extent; ++i) {
        const int16_t values[] = {
            0, 0, 0, INT16_MIN, INT16_MAX, static_cast<int16_t>(random()), static_cast<int16_t>(random())};
        in.block.at[i] = static_cast<int16_t>(values[random() % std::size(values)] >> shift);
    }
    // The destination is random too, because idctAdd builds on what is there and untouched bytes
    // must stay recognisable.
    for (Samples* samples : {&in.source, &in.destination})
        std::ranges::generate(*samples, [&] { return static_cast<uint8_t>(random()); });
    in.quantiser = static_cast<int>(1 + random() % 31);
    in.offset = random() % 16;
    in.length = random() % 300;
    return in;
}

using Call = std::function<void(const VideoKernels&, const Input&, Outcome&)>;

std::vector<std::pair<std::string, Call>> AllKernels()
{
    // The assignment in the call restores the block before each repeat and passes out.block
    // itself, so the kernel's changes to it can be compared. The destination is not restored, so
    // idctAdd keeps adding to it, equally on both sides.
    const auto transform = [](VideoKernels::Transform VideoKernels::*slot) {
        return [slot](const VideoKernels& k, const Input& in, Outcome& out) {
            (k.*slot)(out.block = in.block, &out.destination[in.offset], kStride);
        };
    };
    std::vector<std::pair<std::string, Call>> all = {
        {"idctPut", transform(&VideoKernels::idctPut)},
        {"idctAdd", transform(&VideoKernels::idctAdd)},
        {"dequantiseAc", [](auto& k, auto& in, auto& out) { k.dequantiseAc(out.block = in.block, in.quantiser); }},
        {"dequantisePut",
         [](auto& k, auto& in, auto& out) {
             k.dequantisePut(out.block = in.block, in.quantiser, &out.destination[in.offset], kStride);
         }},
        {"copyToMarker",
         [](auto& k, auto& in, auto& out) {
             out.count = k.copyToMarker(out.destination.data(), &in.source[in.offset], in.length);
             // Bytes from count up to length are blanked before the comparison, while those beyond
             // length must still match. This relies on count never exceeding length, as the
             // subtraction is unsigned.
             std::fill_n(&out.destination[out.count], in.length - out.count, 0); // may hold anything
         }},
        {"copyRows",
         [](auto& k, auto& in, auto& out) {
             // From no byte to a whole row, and rows that overlap neither end of the samples.
             const int width = static_cast<int>(in.length % (kStride - 15)), rows = 17;
             k.copyRows(&out.destination[kStride - 1 - in.offset], kStride, &in.source[in.offset], kStride, width,
                        rows);
         }},
    };
    for (int variant = 0; variant < 16; ++variant) {
        // Variant 13, for example, gives halves 1, rounding 1 and large 1, which is
        // predict16[1][1].
        const int halves = variant % 4, rounding = variant / 4 % 2, large = variant / 8;
        all.emplace_back(std::string{large ? "predict16" : "predict8"} + " halves " + std::to_string(halves) +
                             " rounding " + std::to_string(rounding),
                         [=](const VideoKernels& k, const Input& in, Outcome& out) {
                             (large ? k.predict16 : k.predict8)[rounding][halves](out.destination.data(),
                                                                                  &in.source[in.offset], kStride);
                         });
    }
    return all;
}

} // namespace

std::vector<KernelReport> CheckKernels(int inputs, int repeats)
{
    const auto kernels = AllKernels();
    std::vector<KernelReport> reports;
    for (const video::KernelSet& set : video::FastKernelSets()) {
        // The fixed seed is set anew for each set, so every set meets the same inputs and a
        // failure can be repeated.
        std::mt19937 random{7};
        std::vector<KernelReport> ofSet;
        for (const auto& kernel : kernels)
            ofSet.push_back({std::string{set.name} + " " + kernel.first});
        for (int round = 0; round < inputs; ++round) {
            const Input in = RandomInput(random);
            for (size_t i = 0; i < kernels.size(); ++i) {
                const auto run = [&](const VideoKernels& tried, double& nanoseconds) {
                    // Starting from the input's own bytes makes whatever a kernel leaves alone
                    // equal on both sides.
                    Outcome out{in.block, in.destination};
                    const double start = WallSeconds();
                    for (int repeat = 0; repeat < repeats; ++repeat)
                        kernels[i].second(tried, in, out);
                    // Each input adds its share of the mean time per call. The time includes the
                    // callable and the copying of the block, for plain and fast alike.
                    nanoseconds += (WallSeconds() - start) * 1e9 / inputs / repeats;
                    return out;
                };
                const Outcome plain = run(video::kPlainKernels, ofSet[i].plainNanoseconds);
                const Outcome fast = run(set.kernels, ofSet[i].fastNanoseconds);
                // One mismatch in any round keeps the flag false for good.
                ofSet[i].identical &= std::ranges::equal(plain.block.at, fast.block.at) &&
                                      plain.destination == fast.destination && plain.count == fast.count;
            }
        }
        reports.insert(reports.end(), ofSet.begin(), ofSet.end());
    }
    return reports;
}

} // namespace korvane::test
