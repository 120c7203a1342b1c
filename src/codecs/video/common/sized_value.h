// The way JPEG codes its coefficients and MPEG-4 its DC differences: a size, then a value of that many bits.
#pragma once

#include <cstdint>

namespace korvane::video {

// The value in the top `size` (0 to 30) bits of the window. A leading zero makes it negative.
constexpr int SizedValue(uint32_t window, unsigned size)
{
    const int negative = ~static_cast<int32_t>(window) >> 31;
    const auto magnitude = static_cast<int>((window ^ static_cast<uint32_t>(negative)) / 2 >> (31 - size));
    return (magnitude ^ negative) - negative;
}

} // namespace korvane::video
