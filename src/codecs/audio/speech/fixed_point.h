// The saturating fixed-point arithmetic of the speech codecs. G.729, AMR and G.722.1 are defined down to the last bit
// in terms of these operations, so none of them may be "improved". There is no state: whoever needs to know of a
// saturation is told by the result.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace korvane::speech {

inline constexpr int16_t kMax16 = std::numeric_limits<int16_t>::max();
inline constexpr int16_t kMin16 = std::numeric_limits<int16_t>::min();
inline constexpr int32_t kMax32 = std::numeric_limits<int32_t>::max();
inline constexpr int32_t kMin32 = std::numeric_limits<int32_t>::min();

template <class Integer>
constexpr int16_t Sat16(Integer value)
{
    return static_cast<int16_t>(std::clamp<Integer>(value, kMin16, kMax16));
}

constexpr int32_t Sat32(int64_t value)
{
    return static_cast<int32_t>(std::clamp<int64_t>(value, kMin32, kMax32));
}

constexpr int16_t Add(int16_t a, int16_t b)
{
    return Sat16(a + b);
}

constexpr int16_t Sub(int16_t a, int16_t b)
{
    return Sat16(a - b);
}

// a x b with b in Q15, rounded down.
constexpr int16_t Mul(int16_t a, int16_t b)
{
    return Sat16(a * b >> 15);
}

constexpr int16_t MulRounded(int16_t a, int16_t b)
{
    return Sat16((a * b + (1 << 14)) >> 15);
}

// A negative count shifts right.
constexpr int32_t ShiftLeft(int32_t value, int count)
{
    return count <= 0 ? value >> std::min(-count, 31) : Sat32(int64_t{value} << std::min(count, 31));
}

// A negative count shifts left, saturating.
constexpr int32_t ShiftRight(int32_t value, int count)
{
    return ShiftLeft(value, -count);
}

constexpr int32_t ShiftRightRounded(int32_t value, int count)
{
    if (count > 31)
        return 0;
    return count <= 0 ? ShiftRight(value, count) : (value >> count) + (value >> (count - 1) & 1);
}

constexpr int16_t High(int32_t value)
{
    return static_cast<int16_t>(value >> 16);
}

constexpr int16_t RoundHigh(int32_t value)
{
    return Sat16(((value >> 15) + 1) >> 1);
}

// The left shifts that a value can take without overflow; 0 for 0.
constexpr int Headroom32(int32_t value)
{
    return value == 0 ? 0 : std::countl_zero(static_cast<uint32_t>(value < 0 ? ~value : value)) - 1;
}

constexpr int Headroom16(int16_t value)
{
    return value == 0 ? 0 : Headroom32(value) - 16;
}

// 32 x 16 bits, the second factor in Q15. The lowest bit of the first is lost, as in the standards.
constexpr int32_t MulWide(int32_t a, int16_t b)
{
    return Sat32((int64_t{a >> 1} * b >> 15) * 2);
}

// 32 x 32 bits in Q31, without the product of the two low halves.
constexpr int32_t MulWideWide(int32_t a, int32_t b)
{
    const int32_t aLow = a >> 1 & kMax16;
    const int32_t bLow = b >> 1 & kMax16;
    return Sat32(2 * (int64_t{High(a)} * High(b) + (High(a) * bLow >> 15) + (aLow * High(b) >> 15)));
}

// Prints what is wrong with the operands and answers with the nearest fraction.
int16_t ReportBadDivision(int16_t numerator, int16_t denominator);

// A Q15 fraction, for 0 <= numerator <= denominator.
inline int16_t Divide(int16_t numerator, int16_t denominator)
{
    if (numerator < 0 || numerator > denominator || denominator == 0) [[unlikely]]
        return ReportBadDivision(numerator, denominator);
    return Sat16((numerator << 15) / denominator);
}

// A sum of doubled products that saturates at every term, and remembers having done so.
struct Accumulator {
    int32_t sum = 0;
    bool saturated = false;

    constexpr void AddProduct(int32_t a, int32_t b)
    {
        const int64_t exact = sum + 2 * int64_t{a} * b;
        sum = Sat32(exact);
        saturated |= sum != exact;
    }
};

// The largest magnitude.
inline int32_t Peak(const int16_t* samples, int count)
{
    int16_t low = 0;
    int16_t high = 0;
    for (int i = 0; i < count; ++i) {
        low = std::min(low, samples[i]);
        high = std::max(high, samples[i]);
    }
    return std::max<int32_t>(high, -low);
}

// The plain sum of products modulo 2^32, in a form that compilers vectorise. For callers that know it fits.
inline int32_t WrappingSumOfProducts(const int16_t* a, const int16_t* b, int count)
{
    uint32_t sum = 0;
    for (int i = 0; i < count; ++i)
        sum += static_cast<uint32_t>(a[i] * b[i]);
    return static_cast<int32_t>(sum);
}

// Sums of products below this cannot saturate when doubled.
inline constexpr int64_t kSafeSum = (1 << 30) - (1 << 15);

inline Accumulator Correlate(const int16_t* a, const int16_t* b, int count)
{
    if (int64_t{Peak(a, count) * Peak(b, count)} * count < kSafeSum)
        return {2 * WrappingSumOfProducts(a, b, count)};
    Accumulator total;
    for (int i = 0; i < count; ++i)
        total.AddProduct(a[i], b[i]);
    return total;
}

// Twice the sum of the products.
inline int32_t Dot(const int16_t* a, const int16_t* b, int count)
{
    return Correlate(a, b, count).sum;
}

// Twice the sum of the squares of the samples, each first shifted right.
inline int32_t Energy(const int16_t* samples, int count, int shift = 0)
{
    uint64_t sum = 0;
    for (int i = 0; i < count; ++i) {
        const auto sample = static_cast<int16_t>(samples[i] >> shift);
        sum += static_cast<uint32_t>(sample * sample);
    }
    return Sat32(static_cast<int64_t>(2 * sum));
}

// Reads a table at index bits 25 and up of `normalised`, less `firstIndex`, interpolating with the next 15 bits. The
// result has 16 more fractional bits than the table.
constexpr int32_t InterpolateTable(const int16_t* table, int32_t normalised, int firstIndex)
{
    const int index = (normalised >> 25) - firstIndex;
    return table[index] * 65536 + 2 * (table[index + 1] - table[index]) * (normalised >> 10 & kMax16);
}

// The base-2 logarithm in Q16; 0 for anything not positive.
int32_t Log2(int32_t value);

// The Q15 fraction of such a logarithm; High() gives its whole part.
constexpr int16_t Fraction(int32_t logarithm)
{
    return static_cast<int16_t>(logarithm >> 1 & kMax16);
}

int32_t Pow2(int exponent, int16_t fraction);

// About 2^30 / sqrt(value).
int32_t InverseSqrt(int32_t value);

// The linear congruential generator of G.729 and AMR.
constexpr int16_t NextRandom(int16_t& seed)
{
    seed = static_cast<int16_t>(seed * 31821 + 13849);
    return seed;
}

// Moves a history one place towards its end and puts `value` at its front.
template <class History, class Value>
constexpr void PushFront(History& history, const Value& value)
{
    std::copy_backward(history.begin(), history.end() - 1, history.end());
    history.front() = value;
}

} // namespace korvane::speech
