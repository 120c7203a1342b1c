// A macroblock's record, the grid of them, and the header fields that H.263 and MPEG-4 code alike.
#pragma once

#include <algorithm>

#include "foundation/bits/bit_reader.h"

namespace korvane::video {

inline constexpr int kLumaBlocks = 4;
inline constexpr int kBlocks = 6; // then U and V

// In half samples.
struct MotionVector {
    int16_t x = 0;
    int16_t y = 0;
};

enum class MacroblockType : uint8_t { Inter, InterQuant, Inter4V, Intra, IntraQuant };

struct Macroblock {
    static constexpr int32_t kBorderSegment = -1;

    // The video packet or group of blocks. Nothing is predicted from a macroblock of another one.
    int32_t segment = kBorderSegment;
    MotionVector vectors[kLumaBlocks];
    MacroblockType type = MacroblockType::Inter;
    bool coded = false;
    uint8_t pattern = 0; // which blocks have coefficients; bit 5 is the first block
    uint8_t quantiser = 0;
    bool acPrediction = false;
    bool dcCodedApart = false;           // with the DC size code, rather than as a coefficient
    int16_t dcDifferences[kBlocks] = {}; // read ahead under data partitioning

    bool IsIntra() const { return type >= MacroblockType::Intra; }
    bool HasCoefficients(int block) const { return (pattern & (0x20 >> block)) != 0; }
};

// The picture's records with a border to the left, to the right and above, so that every one has all its neighbours.
class MacroblockGrid {
public:
    static size_t Cells(int columns, int rows) { return static_cast<size_t>((columns + 2) * (rows + 1)); }

    explicit MacroblockGrid(Macroblock* cells) : cells_(cells) {}

    void Reset(int columns, int rows)
    {
        stride_ = columns + 2;
        std::fill_n(cells_, Cells(columns, rows), Macroblock{});
    }

    Macroblock& At(int column, int row) const { return cells_[(row + 1) * stride_ + column + 1]; }
    const Macroblock& Neighbour(const Macroblock& of, int right, int down) const
    {
        return (&of)[down * stride_ + right];
    }

private:
    Macroblock* cells_;
    int stride_ = 0;
};

enum class TypeCode { Read, Stuffing, Invalid };

// Reads not_coded in a predicted picture. When it is set, the macroblock repeats the reference's.
inline bool ReadNotCoded(BitReader& in, Macroblock& macroblock)
{
    if (in.Peek(1) == 0)
        return false;
    in.Skip(1);
    macroblock.coded = false;
    macroblock.type = MacroblockType::Inter;
    macroblock.pattern = 0;
    std::ranges::fill(macroblock.vectors, MotionVector{});
    return true;
}

// Reads not_coded, in a predicted picture, and MCBPC. Clears the vectors.
TypeCode ReadTypeOrStuffing(BitReader& in, bool predicted, Macroblock& macroblock);
// The same, passing over stuffing.
bool ReadType(BitReader& in, bool predicted, Macroblock& macroblock);
bool ReadLumaPattern(BitReader& in, Macroblock& macroblock);
// Applies DQUANT, where the type has one, to the running quantiser, and records the result.
inline void ReadQuantiser(BitReader& in, Macroblock& macroblock, int& quantiser)
{
    constexpr int kLargestQuantiser = 31;
    static constexpr int kChanges[] = {-1, -2, 1, 2};
    if (macroblock.type == MacroblockType::InterQuant || macroblock.type == MacroblockType::IntraQuant)
        quantiser = std::clamp(quantiser + kChanges[in.Read(2)], 1, kLargestQuantiser);
    macroblock.quantiser = static_cast<uint8_t>(quantiser);
}
// Reads the differences, if the type has any, and turns them into vectors.
bool ReadVectors(BitReader& in, const MacroblockGrid& grid, Macroblock& macroblock, unsigned fcode);

} // namespace korvane::video
