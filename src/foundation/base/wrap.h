// Arithmetic that is meant to wrap, under names that say so. Everything else that overflows is a fault for UBSan.
#pragma once

#include <cstdint>

namespace korvane {

constexpr int32_t WrapAdd(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

constexpr int32_t WrapSub(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

constexpr int32_t WrapMul(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

// How far `later` is ahead of `earlier` on a wrapping counter (ticks, RTP time stamps); negative when it is behind.
constexpr int32_t Distance32(uint32_t later, uint32_t earlier)
{
    return static_cast<int32_t>(later - earlier);
}

// The same for 16-bit sequence numbers.
constexpr int16_t Distance16(uint16_t later, uint16_t earlier)
{
    return static_cast<int16_t>(later - earlier);
}

} // namespace korvane
