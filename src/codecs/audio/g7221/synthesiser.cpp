// The inverse transform of G.722.1, declared in spectrum.h: a type-IV DCT in the Recommendation's own 16-bit
// factorisation, whose every rounding shows in the output, then windowing and overlap.
#include "codecs/audio/g7221/spectrum.h"
#include "codecs/audio/g7221/tables.h"
#include "codecs/audio/speech/fixed_point.h"

namespace korvane::g7221 {
namespace {

using namespace speech;

constexpr int kHalf = kFrame / 2;
constexpr int kCoreSize = std::size(kDctCore);

// A butterfly on each pair of neighbours, halved: sums go to the front, differences to the back in
// reverse. The dither from the table steers the rounding. As both terms are 16 bits wide, the
// halved result fits the cast.
Block SplitWithDither(const Block& x)
{
    Block y;
    for (int j = 0; j < kHalf; ++j) {
        y[j] = static_cast<int16_t>((Add(x[2 * j], kDctDither[2 * j]) + x[2 * j + 1]) >> 1);
        y[kFrame - 1 - j] = static_cast<int16_t>((Add(x[2 * j], kDctDither[2 * j + 1]) - x[2 * j + 1]) >> 1);
    }
    return y;
}

// The same butterfly, saturating instead of halving, within blocks of the given length: for a
// length of 4, a, b, c, d become a + b, c + d, c - d, a - b.
Block Split(const Block& x, int length)
{
    Block y;
    for (int start = 0; start < kFrame; start += length) {
        for (int j = 0; j < length / 2; ++j) {
            y[start + j] = Add(x[start + 2 * j], x[start + 2 * j + 1]);
            y[start + length - 1 - j] = Sub(x[start + 2 * j], x[start + 2 * j + 1]);
        }
    }
    return y;
}

Block TransformCores(const Block& x)
{
    constexpr int kSafePeak = kSafeSum / kMax16 / kCoreSize;
    Block y;
    for (int start = 0; start < kFrame; start += kCoreSize) {
        // A block this quiet cannot overflow a plain sum, so it does without the accumulator.
        const bool safe = Peak(&x[start], kCoreSize) < kSafePeak;
        for (int k = 0; k < kCoreSize; ++k) {
            Accumulator total;
            for (int i = 0; i < kCoreSize; ++i) {
                if (safe)
                    total.sum += 2 * x[start + i] * kDctCore[i][k];
                else
                    total.AddProduct(x[start + i], kDctCore[i][k]);
            }
            y[start + k] = RoundHigh(total.sum);
        }
    }
    return y;
}

// Joins the two halves of a block into one transform of twice the size, the odd entries of the
// second half changing sign. The factors are Q14: 16384 stands for 1, and adding 8192 rounds to
// nearest.
template <int Half>
Block Rotate(const Block& x, const int16_t (&angles)[Half][2])
{
    const auto round = [](int32_t sum) { return Sat16((sum + 8192) >> 14); };
    Block y;
    for (int start = 0; start < kFrame; start += 2 * Half) {
        for (int j = 0; j < Half; ++j) {
            const auto [cosine, minusSine] = angles[j];
            const int32_t a = x[start + j];
            const int32_t b = j % 2 == 0 ? x[start + Half + j] : -x[start + Half + j];
            y[start + j] = round(cosine * a - minusSine * b);
            y[start + 2 * Half - 1 - j] = round(minusSine * a + cosine * b);
        }
    }
    return y;
}

Block InverseDct(const Block& coefficients)
{
    Block block = SplitWithDither(coefficients);
    for (int length = kHalf; length > kCoreSize; length /= 2)
        block = Split(block, length);
    block = Rotate(TransformCores(block), kRotation20);
    block = Rotate(block, kRotation40);
    block = Rotate(block, kRotation80);
    block = Rotate(block, kRotation160);
    return Rotate(block, kRotation320);
}

} // namespace

void Synthesiser::Synthesize(const Spectrum& spectrum, int16_t* output)
{
    Block fresh = InverseDct(spectrum.coefficients);
    // Undoes the scaling before the overlap is stored, so that two frames with different shifts
    // add up at one scale.
    for (int i = 0; i < kFrame; ++i)
        fresh[i] = Sat16(ShiftRight(Add(fresh[i], kSynthesisBias[i]), spectrum.magnitudeShift));

    // The codec is a 14-bit one.
    const auto finish = [](int32_t sum) { return static_cast<int16_t>(Sat16((sum + 4096) >> 13) & ~3); };
    const int16_t* const window = kSynthesisWindow;
    for (int i = 0; i < kHalf; ++i) {
        // Both halves of the output combine the lower half of the new block with the upper half of
        // the previous one.
        output[i] = finish(window[i] * fresh[kHalf - 1 - i] + window[kFrame - 1 - i] * overlap_[i]);
        output[kHalf + i] = finish(window[kHalf + i] * fresh[i] - window[kHalf - 1 - i] * overlap_[kHalf - 1 - i]);
    }
    // Has to follow the loop, which reads the old overlap from both ends.
    std::copy(fresh.begin() + kHalf, fresh.end(), overlap_.begin());
}

} // namespace korvane::g7221
