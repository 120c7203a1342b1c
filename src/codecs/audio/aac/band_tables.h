// The sampling rates of AAC and their scale factor bands: ISO/IEC 14496-3 clauses 1.6.3 and 4.5.4.
#pragma once

#include <cstdint>
#include <span>

namespace korvane::aac {

// `edges` holds the first line of each band, then the end of the last one.
struct BandLayout {
    // Strictly ascending, from 0 to the window's 1024 or 128 lines. Band b runs from edges[b] up
    // to, but not including, edges[b + 1]. Each width is a multiple of four, which Dequantise
    // relies on.
    std::span<const uint16_t> edges;
    int maxTnsBands;

    // The last entry only closes the final band: the 50 entries of kLongBands48000 make 49 bands.
    // An empty span would give -1.
    constexpr int Count() const { return static_cast<int>(edges.size()) - 1; }
};

// Rates may share their edges and still differ in the TNS limit: 48000 and 44100 Hz both use
// kLongBands48000, with limits of 40 and 42.
struct SamplingRate {
    uint32_t hertz;
    BandLayout longBands;
    BandLayout shortBands;
};

// clang-format off

inline constexpr uint16_t kLongBands96000[42] = {
    0, 4, 8, 12, 16, 20, 24, 28, 32, 36, 40, 44, 48, 52, 56, 64, 72, 80, 88, 96, 108, 120, 132, 144, 156, 172, 188, 212,
    240, 276, 320, 384, 448, 512, 576, 640, 704, 768, 832, 896, 960, 1024,
};

inline constexpr uint16_t kShortBands96000[13] = {
    0, 4, 8, 12, 16, 20, 24, 32, 40, 48, 64, 92, 128,
};

inline constexpr uint16_t kLongBands64000[48] = {
    0, 4, 8, 12, 16, 20, 24, 28, 32, 36, 40, 44, 48, 52, 56, 64, 72, 80, 88, 100, 112, 124, 140, 156, 172, 192, 216,
    240, 268, 304, 344, 384, 424, 464, 504, 544, 584, 624, 664, 704, 744, 784, 824, 864, 904, 944, 984, 1024,
};

inline constexpr uint16_t kLongBands48000[50] = {
    0, 4, 8, 12, 16, 20, 24, 28, 32, 36, 40, 48, 56, 64, 72, 80, 88, 96, 108, 120, 132, 144, 160, 176, 196, 216, 240,
    264, 292, 320, 352, 384, 416, 448, 480, 512, 544, 576, 608, 640, 672, 704, 736, 768, 800, 832, 864, 896, 928, 1024,
};

inline constexpr uint16_t kShortBands48000[15] = {
    0, 4, 8, 12, 16, 20, 28, 36, 44, 56, 68, 80, 96, 112, 128,
};

inline constexpr uint16_t kLongBands32000[52] = {
    0, 4, 8, 12, 16, 20, 24, 28, 32, 36, 40, 48, 56, 64, 72, 80, 88, 96, 108, 120, 132, 144, 160, 176, 196, 216, 240,
    264, 292, 320, 352, 384, 416, 448, 480, 512, 544, 576, 608, 640, 672, 704, 736, 768, 800, 832, 864, 896, 928, 960,
    992, 1024,
};

inline constexpr uint16_t kLongBands24000[48] = {
    0, 4, 8, 12, 16, 20, 24, 28, 32, 36, 40, 44, 52, 60, 68, 76, 84, 92, 100, 108, 116, 124, 136, 148, 160, 172, 188,
    204, 220, 240, 260, 284, 308, 336, 364, 396, 432, 468, 508, 552, 600, 652, 704, 768, 832, 896, 960, 1024,
};

inline constexpr uint16_t kShortBands24000[16] = {
    0, 4, 8, 12, 16, 20, 24, 28, 36, 44, 52, 64, 76, 92, 108, 128,
};

inline constexpr uint16_t kLongBands16000[44] = {
    0, 8, 16, 24, 32, 40, 48, 56, 64, 72, 80, 88, 100, 112, 124, 136, 148, 160, 172, 184, 196, 212, 228, 244, 260, 280,
    300, 320, 344, 368, 396, 424, 456, 492, 532, 572, 616, 664, 716, 772, 832, 896, 960, 1024,
};

inline constexpr uint16_t kShortBands16000[16] = {
    0, 4, 8, 12, 16, 20, 24, 28, 32, 40, 48, 60, 72, 88, 108, 128,
};

// A line is about 3.9 Hz wide here (4000 / 1024), against 23.4 Hz at 48000, so even the lowest
// bands take 12 lines.
inline constexpr uint16_t kLongBands8000[41] = {
    0, 12, 24, 36, 48, 60, 72, 84, 96, 108, 120, 132, 144, 156, 172, 188, 204, 220, 236, 252, 268, 288, 308, 328, 348,
    372, 396, 420, 448, 476, 508, 544, 580, 620, 664, 712, 764, 820, 880, 944, 1024,
};

inline constexpr uint16_t kShortBands8000[16] = {
    0, 4, 8, 12, 16, 20, 24, 28, 36, 44, 52, 60, 72, 88, 108, 128,
};

// By sampling frequency index.
inline constexpr SamplingRate kSamplingRates[12] = {
    {96000, {kLongBands96000, 31}, {kShortBands96000, 9}}, {88200, {kLongBands96000, 31}, {kShortBands96000, 9}},
    {64000, {kLongBands64000, 34}, {kShortBands96000, 10}}, {48000, {kLongBands48000, 40}, {kShortBands48000, 14}},
    {44100, {kLongBands48000, 42}, {kShortBands48000, 14}}, {32000, {kLongBands32000, 51}, {kShortBands48000, 14}},
    {24000, {kLongBands24000, 46}, {kShortBands24000, 14}}, {22050, {kLongBands24000, 46}, {kShortBands24000, 14}},
    {16000, {kLongBands16000, 42}, {kShortBands16000, 14}}, {12000, {kLongBands16000, 42}, {kShortBands16000, 14}},
    {11025, {kLongBands16000, 42}, {kShortBands16000, 14}}, {8000, {kLongBands8000, 39}, {kShortBands8000, 14}},
};

// clang-format on

} // namespace korvane::aac
