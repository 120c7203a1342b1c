// The decoders of AAC's Huffman codebooks, built at compile time. The codes are complete: any bits are a code word.
#pragma once

#include <algorithm>
#include <array>
#include <span>

#include "codecs/audio/aac/codebook_tables.h"

namespace korvane::aac {

class HuffmanCode {
public:
    constexpr explicit HuffmanCode(std::span<const Codeword> codewords) : codewords_(codewords)
    {
        // Backwards, so that the first of the long code words that share a prefix is the one that stays.
        for (size_t i = codewords.size(); i-- > 0;) {
            const uint32_t first = LeftAligned(codewords[i]) >> (32 - kPrefixBits);
            const int spare = std::max(0, kPrefixBits - codewords[i].length);
            std::fill_n(firstWithPrefix_.begin() + first, 1 << spare, static_cast<uint16_t>(i));
        }
    }

    // The code word at the top of `window`.
    const Codeword& Match(uint32_t window) const
    {
        const Codeword* match = &codewords_[firstWithPrefix_[window >> (32 - kPrefixBits)]];
        if (match->length > kPrefixBits) [[unlikely]] {
            while (window >> (32 - match->length) != match->bits)
                ++match;
        }
        return *match;
    }

private:
    static constexpr int kPrefixBits = 10;

    static constexpr uint32_t LeftAligned(const Codeword& codeword) { return codeword.bits << (32 - codeword.length); }

    std::span<const Codeword> codewords_;
    std::array<uint16_t, 1 << kPrefixBits> firstWithPrefix_{};
};

inline constexpr HuffmanCode kScaleFactorCode(kScaleFactorCodewords);

// By codebook number, less one.
inline constexpr HuffmanCode kSpectralCodes[] = {
    HuffmanCode(kSpectralCodewords1),  HuffmanCode(kSpectralCodewords2),  HuffmanCode(kSpectralCodewords3),
    HuffmanCode(kSpectralCodewords4),  HuffmanCode(kSpectralCodewords5),  HuffmanCode(kSpectralCodewords6),
    HuffmanCode(kSpectralCodewords7),  HuffmanCode(kSpectralCodewords8),  HuffmanCode(kSpectralCodewords9),
    HuffmanCode(kSpectralCodewords10), HuffmanCode(kSpectralCodewords11),
};

} // namespace korvane::aac
