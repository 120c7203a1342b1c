// MPEG-4 texture: the coefficient codes, plain and reversible, and intra DC and AC prediction (ISO/IEC 14496-2 §7.4).
#pragma once

#include "codecs/video/h263/reconstructor.h"

namespace korvane::video {

// What later blocks predict from.
struct IntraEdges {
    int16_t dc;
    // Quantised. Entry 0 of both is unused.
    int16_t firstRow[kBlockSize];
    int16_t firstColumn[kBlockSize];
};

using MacroblockEdges = std::array<IntraEdges, kBlocks>;

// Reads a DC difference that is coded apart.
bool ReadDcDifference(BitReader& in, int block, int16_t& difference);

class TextureDecoder {
public:
    // Two rows of macroblocks are kept, with a spare entry in front of each.
    static size_t EdgeEntries(int columns) { return 2 * static_cast<size_t>(columns + 1); }

    TextureDecoder(BitReader& in, Reconstructor& picture, MacroblockEdges* edges, bool partitioned, bool reversible)
        : in_(in), picture_(picture), edges_(edges), partitioned_(partitioned), reversible_(reversible)
    {}

    // Reads the blocks of the macroblock whose header has been read, and reconstructs it.
    bool Decode(int column, int row);

private:
    struct Source {
        const IntraEdges* edges;
        int quantiser;
    };

    // The macroblock itself, and its neighbours to the left, above to the left and above.
    using Sides = std::array<Source, 4>;

    bool DecodeIntra(const Macroblock& macroblock, int column, int row);
    template <int Index>
    bool DecodeIntraBlock(const Macroblock& macroblock, const Sides& sides, IntraEdges& edges);
    bool ReadBlock(bool intra, const uint8_t* scan, int first, int quantiser, CoefficientBlock& block);
    MacroblockEdges& EdgesAt(int column, int row) const
    {
        return edges_[(row & 1) * (picture_.Columns() + 1) + column + 1];
    }

    BitReader& in_;
    Reconstructor& picture_;
    MacroblockEdges* edges_;
    bool partitioned_;
    bool reversible_;
};

} // namespace korvane::video
