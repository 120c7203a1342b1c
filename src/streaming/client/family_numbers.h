// Small conversions that all server families need.
#pragma once

#include "foundation/base/text.h"

#include <algorithm>
#include <cstdint>

namespace korvane {

// A time-out option as a length of time that every wait can take.
constexpr uint32_t MillisecondsOfTimeout(uint32_t seconds)
{
    return std::min<uint32_t>(seconds, INT32_MAX / 1000) * 1000;
}

// The number that a text begins with, modulo 2^32; 0 when there is none. Servers use all 32 bits of a session number,
// and write it with or without a sign.
inline uint32_t LeadingWord32(std::string_view text)
{
    text = Trim(text);
    const bool negative = text.starts_with('-');
    if (negative || text.starts_with('+'))
        text.remove_prefix(1);
    uint32_t number = 0;
    for (; !text.empty() && IsDigit(text.front()); text.remove_prefix(1))
        number = number * 10 + static_cast<uint32_t>(text.front() - '0');
    return negative ? 0 - number : number;
}

} // namespace korvane
