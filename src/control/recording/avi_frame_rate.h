// The compressors that automatic AVI settings try, and the frame rate that the processor can afford with each.
#pragma once

#include "avirec/avirec_types.h"

namespace korvane {

enum class PictureSizeClass { Double, Normal, Half };

PictureSizeClass SizeClassOf(uint32_t width);

struct AutoCompressor {
    using Costs = std::array<int64_t, 3>; // cycles for one frame, by PictureSizeClass

    uint32_t handler;
    uint32_t quality;
    Costs costs;
    Costs amdCosts;

    AviCompressor Choice() const;
};

// In the order of preference. Uncompressed recording is reckoned like the first.
std::span<const AutoCompressor> AutoCompressors();

struct AviWorkload {
    int64_t cyclesPerSecond = 0;
    bool amd = false;
    bool deblocking = false;
    bool scaledDisplay = false;
    PictureSizeClass sizeClass = PictureSizeClass::Normal;
};

// 1 to 30, and at most 10 for large pictures. A `configured` rate other than 0 takes the place of the estimate.
uint32_t AutoFrameRate(const AutoCompressor& compressor, const AviWorkload& load, int32_t configured);

} // namespace korvane
