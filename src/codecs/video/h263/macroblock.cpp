/*
 * Reads the header fields of one macroblock from the bit stream into its record and rebuilds its
 * motion vectors from coded differences. The type has to be read first, because it sets the chroma
 * half of the pattern, clears the vectors and decides how the luma pattern and vectors are read.
 * Prediction looks at neighbours through the grid, so the caller must have set the macroblock's
 * segment before it asks for vectors.
 */
#include "codecs/video/h263/macroblock.h"

#include <cstdlib>

#include "codecs/video/h263/code_words.h"

namespace korvane::video {
namespace {

constexpr ValueTable<6, 9> kIntraMcbpc{kIntraMcbpcCodes};
constexpr ValueTable<6, 9> kInterMcbpc{kInterMcbpcCodes};
constexpr ValueTable<5, 6> kCbpy{kCbpyCodes};
constexpr ValueTable<5, 13> kMotion{kMotionCodes};

int16_t Median(int16_t a, int16_t b, int16_t c)
{
    return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

MotionVector Median(MotionVector a, MotionVector b, MotionVector c)
{
    // Each component has its own median, so the result can be a vector that none of the three has:
    // (1, 5), (2, 0) and (3, 2) give (2, 2).
    return {Median(a.x, b.x, c.x), Median(a.y, b.y, c.y)};
}

// ISO/IEC 14496-2 §7.6.5. A macroblock with one vector counts as its first block.
MotionVector PredictVector(const MacroblockGrid& grid, const Macroblock& macroblock, int block)
{
    const MotionVector* own = macroblock.vectors;
    int missing = 0;
    // A neighbour in another segment, which includes the border with its -1, counts as missing and
    // enters the median as a zero vector.
    const auto from = [&](int right, int down, int index) {
        const Macroblock& neighbour = grid.Neighbour(macroblock, right, down);
        const bool available = neighbour.segment == macroblock.segment;
        missing += !available;
        return available ? neighbour.vectors[index] : MotionVector{};
    };
    if (block >= 2)
        return Median(block == 2 ? from(-1, 0, 3) : own[2], own[0], own[1]);

    const MotionVector left = block == 0 ? from(-1, 0, 1) : own[0];
    // Taken before the two lookups above add to the count.
    const bool leftMissing = missing != 0;
    const MotionVector above = from(0, -1, 2 + block), aboveRight = from(1, -1, 2);
    if (missing == 2)
        return leftMissing ? aboveRight : left;
    return Median(left, above, aboveRight);
}

bool AddDifference(BitReader& in, unsigned fcode, int16_t& component)
{
    const auto code = kMotion.Read(in);
    if (!code)
        return false;
    int difference = *code;
    if (fcode > 1 && difference != 0) {
        // With fcode 2, code 3 and an extra bit of 1 give (2 << 1) + 1 + 1 = 6; code -3 gives -6.
        const int size = ((std::abs(difference) - 1) << (fcode - 1)) + static_cast<int>(in.Read(fcode - 1)) + 1;
        difference = difference < 0 ? -size : size;
    }
    const int half = 16 << fcode;
    // Wraps the sum into -half to half - 1. With fcode 1, 30 + 5 = 35 becomes -29.
    component = static_cast<int16_t>(((component + difference + half) & (2 * half - 1)) - half);
    return true;
}

} // namespace

TypeCode ReadTypeOrStuffing(BitReader& in, bool predicted, Macroblock& macroblock)
{
    if (predicted && ReadNotCoded(in, macroblock))
        return TypeCode::Read;
    // ReadNotCoded leaves a zero bit unread, so it is passed over here.
    in.Skip(predicted);
    const auto code = (predicted ? kInterMcbpc : kIntraMcbpc).Read(in);
    if (!code)
        return TypeCode::Invalid;
    if (*code == kMcbpcStuffing)
        return TypeCode::Stuffing;
    macroblock.coded = true;
    // Code 13 is 0b1101: type 3, Intra, and pattern 1, coefficients in V only.
    macroblock.type = static_cast<MacroblockType>(*code >> 2);
    macroblock.pattern = static_cast<uint8_t>(*code & 3);
    std::ranges::fill(macroblock.vectors, MotionVector{});
    return TypeCode::Read;
}

bool ReadType(BitReader& in, bool predicted, Macroblock& macroblock)
{
    TypeCode code;
    do
        code = ReadTypeOrStuffing(in, predicted, macroblock);
    while (code == TypeCode::Stuffing);
    return code == TypeCode::Read;
}

bool ReadLumaPattern(BitReader& in, Macroblock& macroblock)
{
    const auto pattern = kCbpy.Read(in);
    if (!pattern)
        return false;
    // Inter macroblocks use the complement: 12 becomes 3, which marks blocks 2 and 3.
    macroblock.pattern |= static_cast<uint8_t>((macroblock.IsIntra() ? *pattern : 15 - *pattern) << 2);
    return true;
}

bool ReadVectors(BitReader& in, const MacroblockGrid& grid, Macroblock& macroblock, unsigned fcode)
{
    if (!macroblock.coded || macroblock.IsIntra())
        return true;
    const auto read = [&](int block) {
        MotionVector vector = PredictVector(grid, macroblock, block);
        if (!AddDifference(in, fcode, vector.x) || !AddDifference(in, fcode, vector.y))
            return false;
        // Filling to the end gives a single vector to all four blocks; with four vectors, later
        // reads overwrite the rest.
        std::fill(macroblock.vectors + block, std::end(macroblock.vectors), vector);
        return true;
    };
    return read(0) && (macroblock.type != MacroblockType::Inter4V || (read(1) && read(2) && read(3)));
}

} // namespace korvane::video
