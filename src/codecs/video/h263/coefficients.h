// The run-level coding of a block's transform coefficients, which H.263 and MPEG-4 share up to their escapes.
#pragma once

#include "codecs/video/common/kernels.h"
#include "codecs/video/h263/vlc.h"

namespace korvane::video {

class CoefficientTable {
public:
    // The largest level that has a code of its own.
    static constexpr int kLargestLevel = 27;
    static constexpr int kLastStep = 128;
    // With the sign bit.
    static constexpr unsigned kLongestCodeBits = 13;

    // A code together with its sign bit. The escape has no entry.
    struct alignas(4) Entry {
        uint8_t length = 0;
        uint8_t step = 0; // the run plus one, plus kLastStep at the block's end
        int16_t level = 0;

        constexpr RunLevel Event() const { return {step / kLastStep, step % kLastStep - 1, level}; }
    };

    // The escape code has an entry of length 0 with this step, so that the loop over codes tells it from no code
    // without a second lookup.
    static constexpr uint8_t kEscapeStep = 0xFF;
    static constexpr uint32_t kEscapeCode = 0b0000011;
    static constexpr unsigned kEscapeBits = 7;

private:
    template <class Table>
    static constexpr void Add(Table& table, uint32_t bits, unsigned length, uint32_t sign, const RunLevel& event,
                              int moreRun, int moreLevel)
    {
        const auto step = static_cast<uint8_t>(event.last * kLastStep + event.run + moreRun + 1);
        const int level = event.level + moreLevel;
        table.Add(2u * bits + sign, length + 1u,
                  {static_cast<uint8_t>(length + 1), step, static_cast<int16_t>(sign ? -level : level)});
    }

public:
    constexpr explicit CoefficientTable(std::span<const CoefficientCode> codes)
    {
        for (const auto& [bits, length, event] : codes) {
            uint8_t& level = largestLevel[event.last][event.run];
            level = std::max(level, static_cast<uint8_t>(event.level));
            uint8_t& run = longestRun[event.last][event.level];
            run = std::max(run, static_cast<uint8_t>(event.run));
        }
        for (const auto& [bits, length, event] : codes) {
            const int moreLevel = largestLevel[event.last][event.run];
            const int moreRun = longestRun[event.last][event.level] + 1;
            for (const uint32_t sign : {0u, 1u}) {
                Add(lookup, bits, length, sign, event, 0, 0);
                Add(withLargerLevel, bits, length, sign, event, 0, moreLevel);
                Add(withLongerRun, bits, length, sign, event, moreRun, 0);
            }
        }
        lookup.Add(kEscapeCode, kEscapeBits, {0, kEscapeStep, 0});
    }

    // The first lookup finds codes of up to twelve bits with their sign, so that only the few longer ones and the
    // escape leave the loop's straight path; behind an escape a smaller table does.
    VlcTable<Entry, 12, kLongestCodeBits> lookup;
    using Lookup = VlcTable<Entry, 11, kLongestCodeBits>;
    // What a code means behind the escape's two modes that add to its level or to its run.
    Lookup withLargerLevel;
    Lookup withLongerRun;
    uint8_t largestLevel[2][64] = {};              // by last and run
    uint8_t longestRun[2][kLargestLevel + 1] = {}; // by last and level
};

// The only two tables, which ReadCoefficients knows: reached by their addresses, they spare its loop a register.
extern const CoefficientTable kInterCoefficients;
extern const CoefficientTable kIntraCoefficients;

// What follows the escape code.
enum class Escapes {
    H263,  // a fixed-length code
    Mpeg4, // a listed code with a larger level or run, or a fixed-length code
};

struct BlockSyntax {
    const CoefficientTable& table;
    Escapes escapes;
};

// The quantiser that leaves levels as they are.
inline constexpr int kRawLevels = 0;

constexpr int16_t ValueOfLevel(int level, int quantiser)
{
    return quantiser == kRawLevels ? static_cast<int16_t>(level) : Dequantise(level, quantiser);
}

inline constexpr int kLastScanIndex = 63;

// Reads a block's coefficients from scan position `first` on, and stores them dequantised.
bool ReadCoefficients(BitReader& in, const BlockSyntax& syntax, const uint8_t* scan, int first, int quantiser,
                      CoefficientBlock& block);

} // namespace korvane::video
