// JPEG Huffman tables (ITU-T T.81 Annex C) and the decoding of one block with them (§F.2.2).
#pragma once

#include <array>

#include "codecs/video/common/kernels.h"
#include "foundation/base/bytes.h"
#include "foundation/bits/bit_reader.h"

namespace korvane::jpeg {

inline constexpr size_t kLongestCode = 16;
inline constexpr size_t kDcSymbols = 12;
inline constexpr size_t kAcSymbols = 162;
inline constexpr uint8_t kEndOfBlock = 0x00;
inline constexpr uint8_t kSixteenZeros = 0xF0;
// Samples are coded around 128, which is this much of a DC coefficient.
inline constexpr int kDcLevelShift = 1024;

// 64 quantisers in zigzag order.
using QuantisationTable = std::array<uint8_t, 64>;

// Calls `visit(rank, code, length)` for each canonical code. False when the counts ask for more codes than there are.
template <class Visit>
constexpr bool ForEachCode(std::span<const uint8_t> counts, Visit visit)
{
    uint32_t code = 0, rank = 0;
    for (uint32_t length = 1; length <= counts.size(); ++length, code *= 2) {
        if (code + counts[length - 1] > 1u << length)
            return false;
        for (int i = 0; i < counts[length - 1]; ++i)
            visit(rank++, code++, length);
    }
    return true;
}

class HuffmanTable {
public:
    enum class Kind { Dc, Ac };

    struct Symbol {
        uint8_t totalBits = 0; // of the code and the value behind it; 0 for no symbol
        uint8_t codeBits = 0;
        uint8_t valueBits = 0;
        uint8_t step = 0; // the run of zeros plus one, or kEndStep
    };
    static constexpr unsigned kQuickBits = 10;
    static constexpr uint8_t kEndStep = 128;

    // False, leaving the table undefined, when it has no codes or too many.
    bool Build(Kind kind, ByteView counts, ByteView symbols);
    bool Defined() const { return defined_; }

    // Knows the symbols that are short enough to leave another lookup's worth of a quick window.
    Symbol Quick(uint32_t window) const { return quick_[window >> (32 - kQuickBits)]; }
    // Knows all.
    Symbol Search(uint32_t window) const;

private:
    std::array<Symbol, 1 << kQuickBits> quick_;
    std::array<Symbol, kAcSymbols> byRank_;
    // For each length: the first left-aligned 16-bit value beyond its codes, and a code's rank less its value.
    std::array<uint32_t, kLongestCode + 1> limit_;
    std::array<uint32_t, kLongestCode + 1> rankOffset_;
    bool defined_ = false;
};

// What one component's blocks are decoded with.
struct BlockCoding {
    const HuffmanTable* dc = nullptr;
    const HuffmanTable* ac = nullptr;
    const QuantisationTable* quantisers = nullptr;
    int16_t predictor = 0;
};

// Stores the dequantised, level-shifted coefficients into a zeroed block. False for an invalid code or run.
bool DecodeBlock(BitReader& in, BlockCoding& coding, CoefficientBlock& block);

} // namespace korvane::jpeg
