/*
 * Builds Huffman decoding tables from JPEG's counts and symbols, and decodes blocks with them.
 * Build enters short codes in a quick table and keeps limits for each length, with which Search
 * finds the rest. DecodeBlock looks up one symbol after another, reads the value behind it and
 * stores the dequantised coefficient in natural order. A step of 0 carries a bad code from
 * Describe or Search up to DecodeBlock, which then fails.
 */
#include "codecs/video/jpeg/huffman.h"

#include "codecs/video/common/scans.h"
#include "codecs/video/common/sized_value.h"

namespace korvane::jpeg {
namespace {

using Symbol = HuffmanTable::Symbol;

constexpr size_t kMostDcSymbols = 16;
constexpr unsigned kLargestDcSize = 11;

Symbol Describe(HuffmanTable::Kind kind, uint8_t symbol, uint32_t length)
{
    if (kind == HuffmanTable::Kind::Dc && symbol > kLargestDcSize)
        return {};
    const auto size = static_cast<uint8_t>(symbol % 16);
    // The zeros and the coefficient behind them, so that adding the step lands on the coefficient.
    const auto step = static_cast<uint8_t>(symbol == kEndOfBlock ? HuffmanTable::kEndStep : symbol / 16 + 1);
    return {static_cast<uint8_t>(length + size), static_cast<uint8_t>(length), size, step};
}

// The value behind the code at the top of the window.
int ValueOf(Symbol symbol, uint32_t window)
{
    return video::SizedValue(window << symbol.codeBits, symbol.valueBits);
}

} // namespace

bool HuffmanTable::Build(Kind kind, ByteView counts, ByteView symbols)
{
    defined_ = false;
    if (symbols.empty() || symbols.size() > (kind == Kind::Dc ? kMostDcSymbols : kAcSymbols))
        return false;
    quick_.fill({});
    limit_.fill(0);
    defined_ = ForEachCode(counts, [&](uint32_t rank, uint32_t code, uint32_t length) {
        const Symbol symbol = byRank_[rank] = Describe(kind, symbols[rank], length);
        // The first 16-bit value too large for this length, raised by each further code: with 00,
        // 01 and 10 as the codes of two bits it ends at 3 << 14 = 49152. A length without codes
        // keeps 0 and never matches.
        limit_[length] = (code + 1) << (kLongestCode - length);
        rankOffset_[length] = rank - code;
        // Once such a symbol is shifted out, the window still has kQuickBits for looking up the
        // next. Other codes leave their entries empty and go through Search.
        if (length <= kQuickBits && symbol.totalBits <= BitReader::kQuickWindowBits - kQuickBits)
            std::fill_n(&quick_[code << (kQuickBits - length)], 1u << (kQuickBits - length), symbol);
    });
    return defined_;
}

Symbol HuffmanTable::Search(uint32_t window) const
{
    const uint32_t top = window >> kLongestCode;
    for (unsigned length = 1; length <= kLongestCode; ++length) {
        // Aligned to the left, shorter codes come before longer ones, so the first limit above the
        // window gives the length.
        if (top < limit_[length])
            return byRank_[rankOffset_[length] + (top >> (kLongestCode - length))];
    }
    return {};
}

bool DecodeBlock(BitReader& reader, BlockCoding& coding, CoefficientBlock& block)
{
    BitReader in = reader;
    // Each symbol is looked up in `ahead`, the rest of the previous window, while the new window is still being loaded.
    uint32_t window = in.QuickWindow(), ahead = window;
    const auto next = [&](const HuffmanTable& table, int& value) __attribute__((always_inline))
    {
        Symbol symbol = table.Quick(ahead);
        if (symbol.totalBits != 0) [[likely]] {
            value = ValueOf(symbol, window);
            ahead = window << symbol.totalBits;
            in.Skip(symbol.totalBits);
            window = in.QuickWindow();
        } else {
            symbol = table.Search(window);
            // A long code together with its value can exceed the quick window, so the value is
            // taken from Window.
            value = ValueOf(symbol, in.Window());
            in.Skip(symbol.totalBits);
            ahead = window = in.QuickWindow();
        }
        return symbol.step;
    };

    int value = 0;
    if (next(*coding.dc, value) == 0)
        return false;
    const uint8_t* quantisers = coding.quantisers->data();
    coding.predictor = static_cast<int16_t>(coding.predictor + value);
    // Puts back the level shift that JPEG takes from the samples before the transform.
    block.at[0] = static_cast<int16_t>(coding.predictor * quantisers[0] + kDcLevelShift);

    const HuffmanTable& ac = *coding.ac;
    unsigned index = 0;
    for (;;) {
        const unsigned step = next(ac, value);
        index += step;
        if (step == 0 || index > 63)
            break;
        block.at[video::kZigzagScan[index]] = static_cast<int16_t>(value * quantisers[index]);
        if (index == 63)
            break;
    }
    reader = in;
    // The loop goes on from 62 at most, and a run adds up to 16. kEndStep must therefore lie above
    // 78, or an overrun would pass for the end of the block.
    return index == 63 || index >= HuffmanTable::kEndStep;
}

} // namespace korvane::jpeg
