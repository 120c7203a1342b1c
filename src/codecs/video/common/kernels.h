// The pixel and coefficient kernels of all decoders. The plain set defines the results; the SSE2, SSSE3 and AVX2 sets
// match it bit for bit on any input, and the processor's best is chosen at run time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace korvane {

// 8 x 8 coefficients in natural order. The transforms leave it zeroed, so readers only store what is coded.
struct alignas(16) CoefficientBlock {
    int16_t at[64];
};

struct VideoKernels {
    using Transform = void (*)(CoefficientBlock& block, uint8_t* destination, ptrdiff_t stride);
    using Predictor = void (*)(uint8_t* destination, const uint8_t* source, ptrdiff_t stride);

    Transform idctPut; // stores the saturated inverse DCT
    Transform idctAdd; // adds it to the prediction
    // H.263 inverse quantisation of all levels but the DC.
    void (*dequantiseAc)(CoefficientBlock& block, int quantiser);
    // dequantiseAc, then idctPut.
    void (*dequantisePut)(CoefficientBlock& block, int quantiser, uint8_t* destination, ptrdiff_t stride);
    // Half-sample prediction, by [rounding control][horizontal half + 2 x vertical half].
    Predictor predict16[2][4];
    Predictor predict8[2][4];
    // Copies the bytes in front of the first 0xFF and counts them. May also fill the rest of the `size` bytes.
    size_t (*copyToMarker)(uint8_t* destination, const uint8_t* source, size_t size);
    // Copies `height` rows of `width` bytes, and nothing beside them.
    void (*copyRows)(uint8_t* destination, ptrdiff_t pitch, const uint8_t* source, ptrdiff_t stride, int width,
                     int height);
};

namespace video {

extern const VideoKernels kPlainKernels;
extern const VideoKernels kSse2Kernels;
extern const VideoKernels kSsse3Kernels;
extern const VideoKernels kAvx2Kernels;

struct KernelSet {
    const char* name;
    const VideoKernels& kernels;
};

// The sets beyond the plain one that this processor can run, the best last.
std::span<const KernelSet> FastKernelSets();
const VideoKernels& BestKernels();

// kCk = 2^15 cos(k pi / 16), and kDk is that over the square root of 2.
inline constexpr int kC1 = 32138, kC2 = 30274, kC3 = 27246, kC4 = 23170, kC5 = 18205, kC6 = 12540, kC7 = 6393;
inline constexpr int kD1 = 22725, kD3 = 19266, kD5 = 12873, kD7 = 4520;
// The shifts after the DCT's pass over the rows and its pass over the columns.
inline constexpr int kRowShift = 13, kColumnShift = 19;

inline constexpr int kLargestCoefficient = 2047;

constexpr int16_t Dequantise(int level, int quantiser)
{
    if (level == 0)
        return 0;
    const int value = 2 * quantiser * level + (level > 0 ? 1 : -1) * ((quantiser - 1) | 1);
    return static_cast<int16_t>(value > kLargestCoefficient    ? kLargestCoefficient
                                : value < ~kLargestCoefficient ? ~kLargestCoefficient
                                                               : value);
}

} // namespace video
} // namespace korvane
