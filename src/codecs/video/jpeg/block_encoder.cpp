/*
 * Turns blocks of 8x8 samples into JPEG's coded data. ComponentCoder::Encode transforms and
 * quantises a block and gives the values, with the zeros before them, to a HuffmanEncoder, which
 * counts the symbols and writes their codes through StreamWriter. Bits gather there until there
 * are 32, and Marker sends out the remainder. OrderByFrequency reassigns the codes from the
 * counts, after which a decoder needs the new Symbols.
 */
#include "codecs/video/jpeg/block_encoder.h"

#include <cstdlib>

#include "codecs/video/common/scans.h"
#include "foundation/probe/jpeg_markers.h"

namespace korvane::jpeg {

using namespace video;

namespace {

constexpr unsigned kLongestRun = 15;
constexpr unsigned kLargestAcSize = 10;

// Transforms the eight columns at once, in a form that the compiler turns into vector code.
template <int Shift>
CoefficientBlock ForwardDctOfColumns(const CoefficientBlock& in)
{
    CoefficientBlock out;
    for (int x = 0; x < 8; ++x) {
        // Pairing mirrored rows leaves four inputs for an output instead of eight: the sums make
        // the even outputs, the gaps the odd ones. Both are cut to 16 bits, so the input must
        // leave room for the addition.
        const auto sum = [&](int y) { return static_cast<int16_t>(in.at[8 * y + x] + in.at[8 * (7 - y) + x]); };
        const auto gap = [&](int y) { return static_cast<int16_t>(in.at[8 * y + x] - in.at[8 * (7 - y) + x]); };
        // Adds half the divisor before shifting, to round to the nearest: with a Shift of 4, 24
        // gives (24 + 8) >> 4 = 2.
        const auto set = [&](int y, int value) {
            out.at[8 * y + x] = static_cast<int16_t>((value + (1 << (Shift - 1))) >> Shift);
        };
        const int16_t s0 = sum(0), s1 = sum(1), s2 = sum(2), s3 = sum(3);
        const int16_t d0 = gap(0), d1 = gap(1), d2 = gap(2), d3 = gap(3);
        set(0, kC4 * (s0 + s1 + s2 + s3));
        set(1, kC1 * d0 + kC3 * d1 + kC5 * d2 + kC7 * d3);
        set(2, kC2 * (s0 - s3) + kC6 * (s1 - s2));
        set(3, kC3 * d0 - kC7 * d1 - kC1 * d2 - kC5 * d3);
        set(4, kC4 * (s0 - s1 - s2 + s3));
        set(5, kC5 * d0 - kC1 * d1 + kC7 * d2 + kC3 * d3);
        set(6, kC6 * (s0 - s3) - kC2 * (s1 - s2));
        set(7, kC7 * d0 - kC5 * d1 + kC3 * d2 - kC1 * d3);
    }
    return out;
}

CoefficientBlock Transposed(const CoefficientBlock& in)
{
    CoefficientBlock out;
    for (int y = 0; y < 8; ++y) {
#pragma GCC unroll 8
        for (int x = 0; x < 8; ++x)
            out.at[8 * x + y] = in.at[8 * y + x];
    }
    return out;
}

} // namespace

void StreamWriter::Marker(uint8_t code)
{
    // The gathered bits must go out before the marker, since Number writes straight to the engine
    // and would overtake them. For the same reason Number and Bytes belong behind a Marker, not
    // behind Bits.
    ok_ = ok_ && !Failed(PBEngine_PutBits(engine_, pendingBits_, static_cast<uint32_t>(pending_))) &&
          !Failed(PBEngine_Flush(engine_));
    pendingBits_ = 0;
    Number(2, uint32_t{kMarkerPrefix} << 8 | code);
}

void StreamWriter::Segment(uint8_t code, size_t payload)
{
    Marker(code);
    // The length counts its own two bytes: a payload of 65 gives 67, and more than 65533 would not
    // fit the field.
    Number(2, static_cast<uint32_t>(payload + 2));
}

void StreamWriter::Bytes(ByteView bytes)
{
    ok_ = ok_ && !Failed(PBEngine_PutBuffer(engine_, bytes.data(), static_cast<uint32_t>(bytes.size())));
}

void Quantiser::Build(std::span<const uint8_t, 64> base, uint32_t scale)
{
    // Both arrays are in zigzag order, as Apply expects. Adding 25 rounds to the nearest: a base
    // of 11 at a scale of 25 gives 300 / 50 = 6.
    for (size_t i = 0; i < table_.size(); ++i) {
        // At least 2, so that the reciprocal fits 16 bits.
        table_[i] =
            static_cast<uint8_t>(std::clamp<uint64_t>((uint64_t{base[kZigzagScan[i]]} * scale + 25) / 50, 2, 255));
        // Lets Apply multiply instead of divide. For 16 the reciprocal is 4096, so a coefficient
        // of 40 is 2.5 steps, which Apply rounds away from zero to 3, and -40 to -3.
        reciprocals_[i] = static_cast<uint16_t>((65536 + table_[i] / 2) / table_[i]);
    }
}

HuffmanEncoder::HuffmanEncoder(ByteView counts, ByteView symbols) : counts_(counts), size_(symbols.size())
{
    // The symbols are copied because OrderByFrequency rewrites them. The counts remain a view of
    // the caller's bytes, which must outlive the encoder.
    std::ranges::copy(symbols, symbols_.begin());
    AssignCodes();
}

void HuffmanEncoder::AssignCodes()
{
    ForEachCode(counts_, [this](uint32_t rank, uint32_t code, uint32_t length) {
        codes_[symbols_[rank]] = {static_cast<uint16_t>(code), static_cast<uint8_t>(length)};
    });
}

void HuffmanEncoder::Put(StreamWriter& out, unsigned run, int value)
{
    const auto size = static_cast<unsigned>(std::bit_width(static_cast<unsigned>(std::abs(value))));
    const unsigned symbol = 16 * run + size;
    ++frequencies_[symbol];
    // A negative value is written less one and cut to its size, so the first bit tells the sign: 5
    // is 101 and -5 is 010.
    const uint32_t bits = static_cast<uint32_t>(value < 0 ? value - 1 : value) & ((1u << size) - 1);
    out.Bits(codes_[symbol].length + size, uint32_t{codes_[symbol].bits} << size | bits);
}

void HuffmanEncoder::OrderByFrequency()
{
    // Starts again from a fixed order, so that the result depends on the frequencies and not on an
    // earlier sort. Behind symbol 0 the AC list has ten sizes for each run: i = 24 gives run 2 and
    // size 4, symbol 36.
    for (size_t i = 0; i < size_; ++i) {
        const bool runAndSize = size_ == kAcSymbols && i != 0;
        symbols_[i] =
            static_cast<uint8_t>(runAndSize ? (i - 1) / kLargestAcSize * 16 + (i - 1) % kLargestAcSize + 1 : i);
    }
    if (size_ == kAcSymbols)
        symbols_.back() = kSixteenZeros;
    Sort(0, static_cast<int>(size_) - 1);
    AssignCodes();
}

// Our own quicksort, because the order it gives equally frequent symbols shows in the stream.
void HuffmanEncoder::Sort(int low, int high)
{
    uint8_t* symbols = symbols_.data();
    while (low < high) {
        // Puts the most frequent first, where the codes are shortest. Equals may change places:
        // symbols A to D with frequencies 5, 9, 5, 2 end as B, C, A, D.
        const uint32_t pivot = frequencies_[symbols[low]];
        int i = low, j = high;
        while (i < j) {
            while (i < high && frequencies_[symbols[i]] >= pivot)
                ++i;
            while (frequencies_[symbols[j]] < pivot)
                --j;
            if (i < j)
                std::swap(symbols[i], symbols[j]);
        }
        std::swap(symbols[low], symbols[j]);
        Sort(low, j - 1);
        low = j + 1;
    }
}

void ComponentCoder::Encode(StreamWriter& out, CoefficientBlock& block, int& predictor)
{
    // The first transposition makes the first pass work on rows; the second restores the natural
    // order for the pass over the columns.
    block = ForwardDctOfColumns<kColumnShift>(Transposed(ForwardDctOfColumns<kRowShift>(Transposed(block))));
    // Taking a constant from all samples would change the DC coefficient alone, so the level shift
    // is applied here, once.
    const int level = quantiser.Apply(block.at[0] - kDcLevelShift, 0);
    dc.Put(out, 0, level - predictor);
    predictor = level;

    unsigned run = 0;
    for (size_t i = 1; i < std::size(block.at); ++i) {
        const int value = quantiser.Apply(block.at[kZigzagScan[i]], i);
        if (value == 0) {
            ++run;
            continue;
        }
        // A symbol holds a run of 15 at most, so 35 zeros become two symbols for sixteen zeros and
        // a run of 3. Zeros at the end of the block do not get here: one end-of-block code covers
        // them, and it is left out if the last coefficient is not zero.
        for (; run > kLongestRun; run -= kLongestRun + 1)
            ac.Put(out, kLongestRun, 0);
        ac.Put(out, run, value);
        run = 0;
    }
    if (run != 0)
        ac.Put(out, 0, 0); // end of block
}

} // namespace korvane::jpeg
