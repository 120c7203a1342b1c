/*
 * Shifts a positive value up until its top bits index a table, interpolates there and puts the
 * exponent back; Pow2 starts from an exponent and a fraction instead.
 */
#include "codecs/audio/speech/fixed_point.h"

#include <cstdio>

#include "codecs/audio/speech/tables.h"

namespace korvane::speech {

int16_t ReportBadDivision(int16_t numerator, int16_t denominator)
{
    if (numerator == 0 && denominator == 0)
        std::printf("Division by 0, Fatal error \n");
    else
        std::printf("Division Error var1=%d  var2=%d\n", numerator, denominator);
    return numerator < 0 || denominator < 0 ? int16_t{0} : kMax16;
}

int32_t Log2(int32_t value)
{
    if (value <= 0)
        return 0;
    const int shift = Headroom32(value);
    return (30 - shift) * 65536 + 2 * High(InterpolateTable(kLog2Table, value << shift, 32));
}

int32_t Pow2(int exponent, int16_t fraction)
{
    return ShiftRightRounded(InterpolateTable(kPow2Table, fraction << 15, 0), 30 - exponent);
}

int32_t InverseSqrt(int32_t value)
{
    if (value <= 0)
        return kMax32 / 2;
    const int shift = Headroom32(value);
    const int exponent = 30 - shift;
    // Halving for even exponents only makes the table indices run from 0 to 47. Values 1 and 4
    // both land on index 0 and differ only in the final shift, 1 against 2.
    const int32_t mantissa = (value << shift) >> (exponent % 2 == 0 ? 1 : 0);
    return InterpolateTable(kInverseSqrtTable, mantissa, 16) >> (exponent / 2 + 1);
}

} // namespace korvane::speech
