/*
 * Rebuilds, predicts and copies blocks of samples in portable code, and chooses between that and
 * the vector versions. Coefficients pass through dequantisation, a row transform and a column
 * transform before they reach the picture, either replacing its samples or adding to a prediction
 * already there. Callers reach all of it through a table of functions, so the choice made for the
 * processor stays invisible to them.
 */
#include "codecs/video/common/kernels.h"

#include <algorithm>
#include <array>
#include <span>

#include "foundation/cpu/cpu_detect.h"

namespace korvane::video {
namespace {

// One 8-point inverse DCT. The sums are unsigned because hostile coefficients make them wrap.
template <int Shift>
std::array<int, 8> InverseDct(const int16_t* in, int step)
{
    uint32_t x[8];
    for (int i = 0; i < 8; ++i)
        x[i] = static_cast<uint32_t>(in[i * step]);
    // Added to a0 and a1 alone, the rounding still reaches all eight outputs once, because each
    // even term contains exactly one of the two.
    constexpr uint32_t kRounding = 1u << (Shift - 1);
    const uint32_t a0 = kC4 * (x[0] + x[4]) + kRounding, a1 = kC4 * (x[0] - x[4]) + kRounding;
    const uint32_t t0 = kC2 * x[2] + kC6 * x[6], t1 = kC6 * x[2] - kC2 * x[6];
    const uint32_t p = kD1 * x[1] - kD3 * x[3] - kD5 * x[5] + kD7 * x[7];
    const uint32_t q = kD7 * x[1] + kD5 * x[3] - kD3 * x[5] - kD1 * x[7];
    const uint32_t even[] = {a0 + t0, a1 + t1, a1 - t1, a0 - t0};
    const uint32_t odd[] = {kC1 * x[1] + kC3 * x[3] + kC5 * x[5] + kC7 * x[7], p + q, p - q,
                            kC7 * x[1] - kC5 * x[3] + kC3 * x[5] - kC1 * x[7]};
    std::array<int, 8> out;
    for (int i = 0; i < 4; ++i) {
        // The cast back to signed comes before the shift, which would otherwise fill negative
        // results with zeros from the top.
        out[i] = static_cast<int32_t>(even[i] + odd[i]) >> Shift;
        out[7 - i] = static_cast<int32_t>(even[i] - odd[i]) >> Shift;
    }
    return out;
}

template <bool Add>
void Idct(CoefficientBlock& block, uint8_t* destination, ptrdiff_t stride)
{
    for (int16_t* row = block.at; row != std::end(block.at); row += 8) {
        // The rows are stored back as 16 bits for the column pass to read, so they are clamped
        // rather than cut off.
        std::ranges::transform(InverseDct<kRowShift>(row, 1), row,
                               [](int value) { return static_cast<int16_t>(std::clamp(value, INT16_MIN, INT16_MAX)); });
    }
    for (int x = 0; x < 8; ++x) {
        const auto column = InverseDct<kColumnShift>(block.at + x, 8);
        for (int y = 0; y < 8; ++y) {
            uint8_t& sample = destination[y * stride + x];
            sample = static_cast<uint8_t>(std::clamp(column[y] + (Add ? sample : 0), 0, 255));
        }
    }
    // Hands the block back zeroed, so the next user need only store the coefficients that are not
    // 0.
    block = {};
}

// The first coefficient is passed over and must arrive already scaled.
void DequantiseAc(CoefficientBlock& block, int quantiser)
{
    for (int16_t& level : std::span{block.at}.subspan(1))
        level = Dequantise(level, quantiser);
}

void DequantisePut(CoefficientBlock& block, int quantiser, uint8_t* destination, ptrdiff_t stride)
{
    DequantiseAc(block, quantiser);
    Idct<false>(block, destination, stride);
}

// Samples 10 and 11 with HalfX sum to 42: Rounding 0 adds 2 and gives 11, Rounding 1 adds nothing
// and gives 10. A half flag reads one column or row beyond Size, which the source must provide.
template <int Size, int Rounding, int HalfX, int HalfY>
void Predict(uint8_t* destination, const uint8_t* source, ptrdiff_t stride)
{
    // With one half flag each sample counts twice, which makes this the two-sample average.
    constexpr int kBias = HalfX && HalfY ? 2 - Rounding : 2 - 2 * Rounding;
    for (int y = 0; y < Size; ++y, destination += stride, source += stride) {
        const uint8_t* below = source + HalfY * stride;
        for (int x = 0; x < Size; ++x)
            destination[x] =
                static_cast<uint8_t>((source[x] + source[x + HalfX] + below[x] + below[x + HalfX] + kBias) / 4);
    }
}

// Stops before the first 0xFF and returns the number of bytes copied, which is `size` if there is
// none: 12 34 FF 00 gives 2.
size_t CopyToMarker(uint8_t* destination, const uint8_t* source, size_t size)
{
    return static_cast<size_t>(std::copy(source, std::find(source, source + size, 0xFF), destination) - destination);
}

void CopyRows(uint8_t* destination, ptrdiff_t pitch, const uint8_t* source, ptrdiff_t stride, int width, int height)
{
    for (int y = 0; y < height; ++y)
        std::copy_n(source + y * stride, width, destination + y * pitch);
}

} // namespace

// The predictors are indexed by Rounding, then by HalfX + 2 * HalfY. Whole-sample copies come out
// the same under either rounding, so both rows share one function.
const VideoKernels kPlainKernels = {
    .idctPut = Idct<false>,
    .idctAdd = Idct<true>,
    .dequantiseAc = DequantiseAc,
    .dequantisePut = DequantisePut,
    .predict16 = {{Predict<16, 0, 0, 0>, Predict<16, 0, 1, 0>, Predict<16, 0, 0, 1>, Predict<16, 0, 1, 1>},
                  {Predict<16, 0, 0, 0>, Predict<16, 1, 1, 0>, Predict<16, 1, 0, 1>, Predict<16, 1, 1, 1>}},
    .predict8 = {{Predict<8, 0, 0, 0>, Predict<8, 0, 1, 0>, Predict<8, 0, 0, 1>, Predict<8, 0, 1, 1>},
                 {Predict<8, 0, 0, 0>, Predict<8, 1, 1, 0>, Predict<8, 1, 0, 1>, Predict<8, 1, 1, 1>}},
    .copyToMarker = CopyToMarker,
    .copyRows = CopyRows,
};

std::span<const KernelSet> FastKernelSets()
{
    static const KernelSet kAll[] = {{"SSE2", kSse2Kernels}, {"SSSE3", kSsse3Kernels}, {"AVX2", kAvx2Kernels}};
    static const size_t count = [] {
        const TCpuFeatures& cpu = CpuDetect_GetFeatures();
        // Each level counts only if the ones below it are present, as the result is a prefix of
        // kAll. BestKernels relies on that order when it takes the last entry.
        return !cpu.sse2 ? 0 : !cpu.ssse3 ? 1 : !cpu.avx2 ? 2 : 3;
    }();
    return std::span{kAll}.first(count);
}

const VideoKernels& BestKernels()
{
    const auto sets = FastKernelSets();
    return sets.empty() ? kPlainKernels : sets.back().kernels;
}

} // namespace korvane::video
