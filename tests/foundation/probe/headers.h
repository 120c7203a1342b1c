// Hand-made video headers, for what no encoder here will write.
#pragma once

#include "foundation/bits/bit_string.h"

#include <bit>
#include <map>

namespace korvane::test {

// Syntax elements by name, with the values that replace the usual ones.
using Overrides = std::map<std::string, uint32_t>;

// MPEG-4 sequence, visual object and video object headers.
inline BitString SequenceHeader(std::string_view userData = {})
{
    BitString out;
    out.Put(32, 0x1B0).Put(8, 3);
    if (!userData.empty())
        out.Put(32, 0x1B2).Text(userData);
    return out.Put(32, 0x1B5).Put(1, 0).Put(4, 1).Put(1, 0).Stuff().Put(32, 0x100);
}

// By default: 176 x 144, 25 ticks a second, no error resilience.
inline BitString LayerHeader(const Overrides& overrides = {})
{
    BitString out;
    const auto field = [&](const char* name, unsigned bits, uint32_t usual) {
        const uint32_t value = overrides.contains(name) ? overrides.at(name) : usual;
        out.Put(bits, value);
        return value;
    };
    out.Put(32, 0x120).Put(1, 0).Put(8, 1).Put(1, 1);
    const bool later = field("verid", 4, 1) != 1;
    out.Put(3, 1);
    if (field("aspect", 4, 1) == 15)
        out.Put(16, 0x0101);
    out.Put(1, 1);
    field("chroma", 2, 1);
    out.Put(1, 1);
    if (field("vbv", 1, 0))
        out.Put(64, ~uint64_t{0}).Put(15, 0x7FFF);
    field("shape", 2, 0);
    out.Put(1, 1);
    const uint32_t resolution = field("resolution", 16, 25);
    out.Put(1, 1);
    if (field("fixedRate", 1, 0))
        field("fixedIncrement", std::max<unsigned>(std::bit_width(resolution - 1), 1) % 32, 1);
    out.Put(1, 1);
    field("width", 13, 176);
    field("widthMarker", 1, 1);
    field("height", 13, 144);
    out.Put(1, 1);
    field("interlaced", 1, 0);
    field("obmcDisable", 1, 1);
    field("sprite", later ? 2 : 1, 0);
    field("not8Bit", 1, 0);
    field("quantType", 1, 0);
    field("quarterSample", later, 0);
    field("complexityDisable", 1, 1);
    field("resyncDisable", 1, 1);
    field("reversible", field("partitioned", 1, 0), 0);
    field("newpred", later, 0);
    field("reducedResolution", later, 0);
    field("scalability", 1, 0);
    return out.Stuff();
}

// The servers' H.263 header, with ones wherever nothing is known. A negative `extendedSize` leaves the last group out.
inline BitString CustomH263Header(uint32_t format, int extendedSize, uint32_t temporalReference = 0,
                                  bool predicted = false, uint32_t quantiser = 5)
{
    constexpr uint64_t kOnes = ~uint64_t{0};
    BitString out;
    out.Put(22, 0x20).Put(38, kOnes).Put(8, temporalReference).Put(13, kOnes).Put(3, format).Put(1, predicted);
    out.Put(4, kOnes).Put(5, quantiser).Put(2, kOnes).Text("gate 2").Put(9, 1);
    out.Put(7, 2).Put(36, kOnes).Put(7, 1).Put(7, 100).Put(36, kOnes);
    if (extendedSize < 0)
        return out.Put(7, 0);
    return out.Put(7, 2).Put(12, kOnes).Put(3, static_cast<uint64_t>(extendedSize)).Put(21, kOnes);
}

} // namespace korvane::test
