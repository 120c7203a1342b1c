// Views of 8-bit sample planes. They own nothing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace korvane::video {

inline constexpr int kBlockSize = 8;
inline constexpr int kMacroblockSize = 16;

// Needs a value of zero or more and a positive divisor: 17 over 16 gives 32 / 16 = 2, and 16 gives
// 1.
constexpr int DivideUp(int value, int divisor)
{
    return (value + divisor - 1) / divisor;
}

constexpr int RoundUp(int value, int unit)
{
    return DivideUp(value, unit) * unit;
}

struct Plane {
    uint8_t* samples = nullptr;
    ptrdiff_t stride = 0;
    int width = 0;
    int height = 0;

    // Does no bounds check, so filters may reach neighbours outside a block view through the same
    // stride. A const Plane still gives writable samples.
    uint8_t* At(int x, int y) const { return samples + y * stride + x; }

    // Goes row by row, so bytes between width and stride stay untouched on both sides.
    void CopyTo(uint8_t* destination, ptrdiff_t pitch) const
    {
        for (int y = 0; y < height; ++y)
            std::memcpy(destination + y * pitch, At(0, y), static_cast<size_t>(width));
    }

    void Fill(uint8_t value) const
    {
        for (int y = 0; y < height; ++y)
            std::memset(At(0, y), value, static_cast<size_t>(width));
    }
};

// Y, U and V.
using Picture = std::array<Plane, 3>;

inline constexpr uint8_t kNeutralChroma = 128;

} // namespace korvane::video
