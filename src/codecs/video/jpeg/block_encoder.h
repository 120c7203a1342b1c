// The JPEG encoder's work on one block: forward DCT, quantisation and Huffman coding (ITU-T T.81 §F.1).
#pragma once

#include "codecs/video/jpeg/huffman.h"
#include "foundation/bits/pb_engine.h"

namespace korvane::jpeg {

// Gathers bits into whole words for a PB Engine, and remembers a failure, so that a picture is checked once.
class StreamWriter {
public:
    explicit StreamWriter(HPBEngine engine) : engine_(engine) {}

    // `value` has no bits above `count`, which is at most 32.
    void Bits(unsigned count, uint32_t value)
    {
        pending_ = pending_ << count | value;
        pendingBits_ += count;
        if (pendingBits_ >= 32) {
            pendingBits_ -= 32;
            ok_ = ok_ && !Failed(PBEngine_PutBits(engine_, 32, static_cast<uint32_t>(pending_ >> pendingBits_)));
        }
    }

    // Ends coded data, padding it with ones, and writes the marker.
    void Marker(uint8_t code);
    // A marker and the length field for `payload` more bytes.
    void Segment(uint8_t code, size_t payload);
    void Number(unsigned bytes, uint32_t value) { ok_ = ok_ && !Failed(PBEngine_PutBytes(engine_, bytes, value)); }
    void Bytes(ByteView bytes);
    bool Ok() const { return ok_; }

private:
    HPBEngine engine_;
    uint64_t pending_ = 0;
    unsigned pendingBits_ = 0;
    bool ok_ = true;
};

class Quantiser {
public:
    // `base` is in natural order; a `scale` of 50 leaves it as it is.
    void Build(std::span<const uint8_t, 64> base, uint32_t scale);
    const QuantisationTable& Table() const { return table_; }

    int Apply(int coefficient, size_t zigzagIndex) const
    {
        return (coefficient * reciprocals_[zigzagIndex] + 32767 + (coefficient >= 0)) >> 16;
    }

private:
    QuantisationTable table_;
    std::array<uint16_t, 64> reciprocals_;
};

// The code lengths are fixed; which symbol has which code may follow the symbols' frequencies.
class HuffmanEncoder {
public:
    HuffmanEncoder(ByteView counts, ByteView symbols);

    // Writes the symbol for `value` behind `run` zeros, and the value.
    void Put(StreamWriter& out, unsigned run, int value);
    void ForgetFrequencies() { frequencies_.fill(0); }
    void OrderByFrequency();

    ByteView Counts() const { return counts_; }
    ByteView Symbols() const { return {symbols_.data(), size_}; }

private:
    struct Code {
        uint16_t bits;
        uint8_t length;
    };

    void AssignCodes();
    void Sort(int low, int high);

    ByteView counts_;
    size_t size_;
    std::array<uint8_t, kAcSymbols> symbols_; // by rank
    std::array<Code, 256> codes_{};           // by symbol
    std::array<uint32_t, 256> frequencies_{};
};

// The tables for luma, or for chroma.
struct ComponentCoder {
    Quantiser quantiser;
    HuffmanEncoder dc;
    HuffmanEncoder ac;

    // `block` holds samples.
    void Encode(StreamWriter& out, CoefficientBlock& block, int& predictor);
};

} // namespace korvane::jpeg
