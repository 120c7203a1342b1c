#include "codecs/audio/g711/g711_decoder.h"

#include <array>

namespace korvane {
namespace {

constexpr unsigned kSignBit = 0x80;
constexpr unsigned kSegmentShift = 4;
constexpr unsigned kSegmentMask = 0x07;
constexpr unsigned kMantissaMask = 0x0F;

// G.711 table 2: a mu-law code is sent inverted; its segment s and mantissa m stand for the magnitude
// ((2m + 33) << s) - 33 in units of the 14-bit range, and a set sign bit (after inversion) is negative.
constexpr int16_t ExpandMuLaw(uint8_t sent)
{
    constexpr int kBias = 33;
    constexpr int kScale = 4; // from 14 to 16 bits
    const unsigned code = ~sent & 0xFFu;
    const unsigned segment = code >> kSegmentShift & kSegmentMask;
    const int magnitude = ((2 * static_cast<int>(code & kMantissaMask) + kBias) << segment) - kBias;
    return static_cast<int16_t>((code & kSignBit ? -magnitude : magnitude) * kScale);
}

// G.711 table 1: an A-law code is sent with its even bits inverted; segment 0 stands for the magnitude 2m + 1, segment
// s > 0 for (2m + 33) << (s - 1), in units of the 13-bit range; a set sign bit is positive.
constexpr int16_t ExpandALaw(uint8_t sent)
{
    constexpr unsigned kEvenBits = 0x55;
    constexpr int kScale = 8; // from 13 to 16 bits
    const unsigned code = sent ^ kEvenBits;
    const unsigned segment = code >> kSegmentShift & kSegmentMask;
    const int step = 2 * static_cast<int>(code & kMantissaMask);
    const int magnitude = segment == 0 ? step + 1 : (step + 33) << (segment - 1);
    return static_cast<int16_t>((code & kSignBit ? magnitude : -magnitude) * kScale);
}

template <int16_t (*Expand)(uint8_t)>
constexpr std::array<int16_t, 256> TableOf()
{
    std::array<int16_t, 256> table{};
    for (unsigned code = 0; code < table.size(); ++code)
        table[code] = Expand(static_cast<uint8_t>(code));
    return table;
}

constexpr auto kMuLaw = TableOf<ExpandMuLaw>();
constexpr auto kALaw = TableOf<ExpandALaw>();

// The standard's end points.
static_assert(kMuLaw[0x80] == 32124 && kMuLaw[0x00] == -32124 && kMuLaw[0xFF] == 0 && kMuLaw[0x7F] == 0);
static_assert(kALaw[0xAA] == 32256 && kALaw[0x2A] == -32256 && kALaw[0xD5] == 8 && kALaw[0x55] == -8);

} // namespace

int16_t G711_Expand(G711Law law, uint8_t code)
{
    return (law == G711Law::MuLaw ? kMuLaw : kALaw)[code];
}

void G711_ExpandFrame(G711Law law, ByteView codes, std::span<int16_t> samples)
{
    const std::array<int16_t, 256>& table = law == G711Law::MuLaw ? kMuLaw : kALaw;
    for (size_t i = 0; i < codes.size() && i < samples.size(); ++i)
        samples[i] = table[codes[i]];
}

} // namespace korvane
