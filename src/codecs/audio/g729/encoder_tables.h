// The tables of ITU-T G.729 with Annexes A and B that only the encoder uses.
#pragma once

#include <cstdint>

namespace korvane::g729 {

// A plane among the four features' distances from the background. A frame on its `side` is voice.
struct VoiceBoundary {
    int32_t crossings;
    int32_t offset;
    int32_t shift;
    int32_t distortion;
    int32_t energy;
    int32_t lowEnergy;
    int32_t side;
};

// Weights of a running mean and of the new value, Q15.
struct BlendRate {
    int16_t keep;
    int16_t take;
};

struct BackgroundRates {
    BlendRate energy;
    BlendRate crossings;
    BlendRate lsf;
};

// clang-format off

// Window on the autocorrelations of lags 1 to 12, Q31.
inline constexpr int32_t kLagWindow[12] = {
    2144886016, 2137753344, 2125918208, 2109458944, 2088484096, 2063131264, 2033565312, 1999976832, 1962580096,
    1921610624, 1877322904, 1829987576,
};

// The cosines between which the LSP polynomials' roots are sought, Q15.
inline constexpr int16_t kRootSearchGrid[51] = {
    32760, 32703, 32509, 32187, 31738, 31164, 30466, 29649, 28714, 27666, 26509, 25248, 23886, 22431, 20887, 19260,
    17557, 15786, 13951, 12062, 10125, 8149, 6140, 4106, 2057, 0, -2057, -4106, -6140, -8149, -10125, -12062, -13951,
    -15786, -17557, -19260, -20887, -22431, -23886, -25248, -26509, -27666, -28714, -29649, -30466, -31164, -31738,
    -32187, -32509, -32703, -32760,
};

// The order of the tracks in each pass of the pulse search.
inline constexpr uint8_t kPulseSearchOrder[4][4] = {
    {2, 3, 0, 1}, {3, 0, 1, 2}, {2, 4, 0, 1}, {4, 0, 1, 2},
};

// The lines along which the rows of the two gain codebooks lie, in 16 and in 32 bits.
inline constexpr int16_t kPreselectionSlopes[2][2] = {
    {31881, 26416}, {31548, 27816},
};

inline constexpr int32_t kPreselectionSlopesWide[2][2] = {
    {2089405952, 1731217536}, {2067549984, 1822990272},
};

// Borders between the candidate windows of the first (Q14) and the second (Q15) gain codebook.
inline constexpr int16_t kFirstGainThresholds[4] = {
    10808, 12374, 19778, 32567,
};

inline constexpr int16_t kSecondGainThresholds[8] = {
    14087, 16188, 20274, 21321, 23525, 25232, 27873, 30542,
};

// The past subframe (0 is the latest) that lies a given distance back in the excitation.
inline constexpr uint8_t kTamingZones[153] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,
    2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3,
};

// Autocorrelation of the voice detector's low-band filter, Q15.
inline constexpr int16_t kLowBandCorrelation[13] = {
    7869, 7011, 4838, 2299, 321, -660, -782, -484, -164, 3, 39, 21, 4,
};

// 32 / (32 - n) as a Q15 factor and a left shift, n being the silent frames among the first 32.
inline constexpr int16_t kStartUpScales[33][2] = {
    {32767, 0}, {16913, 1}, {17476, 1}, {18079, 1}, {18725, 1}, {19418, 1}, {20165, 1}, {20972, 1}, {21845, 1},
    {22795, 1}, {23831, 1}, {24966, 1}, {26214, 1}, {27594, 1}, {29127, 1}, {30840, 1}, {32767, 1}, {17476, 2},
    {18725, 2}, {20165, 2}, {21845, 2}, {23831, 2}, {26214, 2}, {29127, 2}, {32767, 2}, {18725, 3}, {21845, 3},
    {26214, 3}, {32767, 3}, {21845, 4}, {32767, 4}, {32767, 5}, {0, 0},
};

inline constexpr VoiceBoundary kVoiceBoundaries[14] = {
    {-29360, -467288064, 8, 65536, 0, 0, 1}, {38130, -318603264, 7, 65536, 0, 0, 1},
    {40960, 268435456, 2, 0, 65536, 0, -1}, {-32768, 322109440, 2, 0, 65536, 0, -1}, {0, 63082496, 0, 0, 65534, 0, -1},
    {0, 2558464, 0, -56320, 1024, 0, -1}, {0, -1932736, 0, 65534, 0, 0, 1}, {-40960, 375816192, 2, 0, 65536, 0, -1},
    {47662, 258670592, 2, 0, 65536, 0, -1}, {0, 71135232, 0, 0, 65534, 0, -1}, {0, 1625280, 0, -44800, 0, 512, -1},
    {0, -15339008, 0, 0, -60854, 65536, 1}, {0, 28761088, 0, 0, -46812, 65536, -1},
    {0, 60397568, 0, 0, 49152, 32768, -1},
};

// By the number of updates so far: below 20, 30, 40, 50, 60, and more.
inline constexpr BackgroundRates kBackgroundRates[6] = {
    {{24576, 8192}, {26214, 6554}, {19661, 13017}},
    {{31130, 1638}, {30147, 2621}, {21299, 11469}},
    {{31785, 983}, {30802, 1966}, {22938, 9830}},
    {{32440, 328}, {31457, 1311}, {24576, 8192}},
    {{32604, 164}, {32440, 328}, {24576, 8192}},
    {{32604, 164}, {32702, 66}, {24576, 8192}},
};

// Weight of each noise predictor's first-stage distances, Q15.
inline constexpr int16_t kSidModeFactors[2] = {
    8644, 16572,
};

// clang-format on

} // namespace korvane::g729
