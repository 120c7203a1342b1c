// Variable-length codes as the standards list them, and the lookup tables that the compiler builds from the lists.
#pragma once

#include <array>
#include <optional>

#include "foundation/bits/bit_reader.h"

namespace korvane::video {

struct ValueCode {
    uint16_t bits;
    uint8_t length;
    int8_t value;
};

// A run of zeros and the coefficient behind it.
struct RunLevel {
    int last; // 1: the block ends here
    int run;
    int level;
};

struct CoefficientCode {
    uint16_t bits;
    uint8_t length;
    RunLevel event;
};

struct ReversibleCode {
    uint16_t bits;
    uint8_t length;
    RunLevel intra;
    RunLevel inter;
};

// The value of an MCBPC code.
constexpr int8_t Mcbpc(int type, int chromaPattern)
{
    return static_cast<int8_t>(4 * type + chromaPattern);
}
inline constexpr int8_t kMcbpcStuffing = -1;

// In all these codes only the ones that begin with four zeros are long, so two small tables do the work of a large one.
// An entry with a length of 0 stands for no code.
template <class Entry, unsigned ShortBits, unsigned LongBits>
class VlcTable {
public:
    constexpr void Add(uint32_t bits, unsigned length, Entry entry)
    {
        const uint32_t window = bits << (32 - length);
        if (IsLong(window))
            std::fill_n(long_.data() + (window >> (32 - LongBits)), 1u << (LongBits - length), entry);
        // A code that begins with the zeros but fits the first table is entered there too, so that a loop that looks
        // there first needs the second table for the longest codes alone.
        if (!IsLong(window) || length <= ShortBits)
            std::fill_n(short_.data() + (window >> (32 - ShortBits)), 1u << (ShortBits - length), entry);
    }

    // Finds every code of up to ShortBits bits; a longer one, or none, has a length of 0.
    constexpr const Entry& Short(uint32_t window) const { return short_[window >> (32 - ShortBits)]; }
    constexpr const Entry& Find(uint32_t window) const
    {
        return IsLong(window) ? long_[window >> (32 - LongBits)] : Short(window);
    }

private:
    static constexpr unsigned kLeadingZeros = 4;
    static constexpr bool IsLong(uint32_t window) { return window >> (32 - kLeadingZeros) == 0; }

    std::array<Entry, 1 << ShortBits> short_{};
    std::array<Entry, 1 << (LongBits - kLeadingZeros)> long_{};
};

template <unsigned ShortBits, unsigned LongBits>
class ValueTable {
public:
    constexpr explicit ValueTable(std::span<const ValueCode> codes)
    {
        for (const ValueCode& code : codes)
            table_.Add(code.bits, code.length, {code.value, code.length});
    }

    std::optional<int> Read(BitReader& in) const
    {
        const Entry entry = table_.Find(in.QuickWindow());
        in.Skip(entry.length);
        return entry.length != 0 ? std::optional<int>{entry.value} : std::nullopt;
    }

private:
    struct Entry {
        int8_t value = 0;
        uint8_t length = 0;
    };
    VlcTable<Entry, ShortBits, LongBits> table_;
};

} // namespace korvane::video
