// JPEG marker codes (ITU-T T.81 Table B.1): the byte that follows the 0xFF.
#pragma once

#include <cstdint>

namespace korvane::jpeg {

inline constexpr uint8_t kMarkerPrefix = 0xFF;

enum Marker : uint8_t {
    kSof0 = 0xC0,
    kDht = 0xC4,
    kJpg = 0xC8,
    kDac = 0xCC,
    kSof15 = 0xCF,
    kRst0 = 0xD0,
    kRst7 = 0xD7,
    kSoi = 0xD8,
    kEoi = 0xD9,
    kSos = 0xDA,
    kDqt = 0xDB,
    kDri = 0xDD,
    kApp0 = 0xE0,
    kApp2 = 0xE2,
    kApp15 = 0xEF,
};

// SOF0 to SOF15: a frame header of any coding process.
constexpr bool IsFrameHeader(uint8_t marker)
{
    return marker >= kSof0 && marker <= kSof15 && marker != kDht && marker != kJpg && marker != kDac;
}

} // namespace korvane::jpeg
