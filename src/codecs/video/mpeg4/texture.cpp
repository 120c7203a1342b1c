/*
 * Turns the coefficient bits of a macroblock into blocks and hands them to the Reconstructor.
 * Inter blocks are only read, while intra blocks are also predicted from the edges of blocks to
 * the left and above. Those edges, a DC with the first row and column of levels, are stored for
 * each intra block as it is decoded, so macroblocks must come in raster order and blocks in index
 * order.
 */
#include "codecs/video/mpeg4/texture.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "codecs/video/common/scans.h"
#include "codecs/video/common/sized_value.h"
#include "codecs/video/h263/coefficients.h"
#include "codecs/video/mpeg4/code_words.h"

namespace korvane::video {
namespace {

constexpr ValueTable<4, 12> kLumaDcSize{kLumaDcSizeCodes};
constexpr ValueTable<4, 12> kChromaDcSize{kChromaDcSizeCodes};

constexpr int kLargestDcSize = 9;
// What an unavailable macroblock offers its neighbours.
constexpr IntraEdges kMissingEdges{1024, {}, {}};
// One entry for each block, so that kAdjacent can index it like a real macroblock. The zero rows
// and columns make AC prediction add nothing.
constexpr MacroblockEdges kMissingMacroblock{kMissingEdges, kMissingEdges, kMissingEdges,
                                             kMissingEdges, kMissingEdges, kMissingEdges};

constexpr BlockSyntax kIntraSyntax{kIntraCoefficients, Escapes::Mpeg4};
constexpr BlockSyntax kInterSyntax{kInterCoefficients, Escapes::Mpeg4};

// For each value of the next bits, one more than the index of the reversible code they begin with.
constexpr unsigned kLongestReversibleCode = 15;
constexpr auto kReversibleLookup = [] {
    std::array<uint8_t, 1 << kLongestReversibleCode> lookup{};
    uint8_t number = 0;
    for (const ReversibleCode& code : kReversibleCodes) {
        const unsigned spare = kLongestReversibleCode - code.length;
        // A code of 4 bits leaves 11 spare and fills 2048 entries. Numbers start at 1, which
        // leaves 0 to mean that no code matches.
        std::fill_n(lookup.data() + (code.bits << spare), 1 << spare, ++number);
    }
    return lookup;
}();

std::optional<RunLevel> ReadReversibleCode(BitReader& in, bool intra)
{
    RunLevel event{};
    if (const size_t number = kReversibleLookup[in.Peek(kLongestReversibleCode)]) {
        const ReversibleCode& code = kReversibleCodes[number - 1];
        in.Skip(code.length);
        event = intra ? code.intra : code.inter;
    } else {
        // The escape reads the same from both ends.
        if (!in.Accept(5, 0b00001))
            return std::nullopt;
        // The braces guarantee evaluation from left to right, so the last flag is read before the
        // run.
        event = {in.Flag(), static_cast<int>(in.Read(6)), 0};
        const bool marker = in.Flag();
        event.level = static_cast<int>(in.Read(11));
        if (!marker || !in.Accept(5, 0b10000))
            return std::nullopt;
    }
    // The sign follows table codes and escapes alike.
    if (in.Flag())
        event.level = -event.level;
    return event;
}

// ISO/IEC 14496-2 Table 7-1.
int DcScaler(int quantiser, int block)
{
    if (quantiser <= 4)
        return 8;
    if (block >= kLumaBlocks)
        return quantiser <= 24 ? (quantiser + 13) / 2 : quantiser - 6;
    // Quantiser 10 gives 18 for luma and 11 for chroma; 31 gives 46, the largest scaler, and 25.
    return quantiser <= 8 ? 2 * quantiser : quantiser <= 24 ? quantiser + 8 : 2 * quantiser - 16;
}

// The quotient of a predicted DC, whose magnitude is below 2^12, and its scaler, toward zero: a multiplication by a
// reciprocal of 18 bits takes the place of a division, which costs a 32-bit processor some thirty cycles.
constexpr int kLargestScaler = 46, kReciprocalBits = 18;
constexpr auto kScalerReciprocals = [] {
    std::array<uint32_t, kLargestScaler + 1> reciprocals{};
    // Rounding up keeps exact multiples from falling short: for 46 the entry is 5699, and 1012
    // comes out as 22, where 5698 would give 21.
    for (uint32_t scaler = 1; scaler < reciprocals.size(); ++scaler)
        reciprocals[scaler] = ((1u << kReciprocalBits) + scaler - 1) / scaler;
    return reciprocals;
}();

constexpr int DivideByScaler(int value, int scaler)
{
    // A magnitude below 2^12 times an entry of at most 2^18 stays below 2^30, so 32 bits hold the
    // product.
    const auto quotient = static_cast<int>(static_cast<uint32_t>(value < 0 ? -value : value) *
                                               kScalerReciprocals[static_cast<size_t>(scaler)] >>
                                           kReciprocalBits);
    return value < 0 ? -quotient : quotient;
}

// The quotient's magnitude only grows with the value's, so it is right wherever it is right at both ends of each step.
static_assert([] {
    // A stored DC can reach one more than kLargestCoefficient on the negative side; half a scaler
    // is added for rounding.
    constexpr int kLargestValue = kLargestCoefficient + 1 + kLargestScaler / 2;
    // DcScaler returns nothing below 8.
    for (int scaler = 8; scaler <= kLargestScaler; ++scaler) {
        for (int low = 0; low <= kLargestValue; low += scaler) {
            for (const int value : {low, low + scaler - 1, -low, -(low + scaler - 1)}) {
                if (DivideByScaler(value, scaler) != value / scaler)
                    return false;
            }
        }
    }
    return true;
}());

// Adds a neighbour's edge, brought to this block's quantiser, to every `step`th coefficient.
void AddPrediction(CoefficientBlock& block, int step, const int16_t* edge, int theirQuantiser, int quantiser)
{
    for (int i = 1; i < kBlockSize; ++i) {
        int level = edge[i];
        // Rounds to the nearest level, halves away from zero: 7 at quantiser 8 becomes 62 / 12 = 5
        // at quantiser 12, and -7 becomes -5. The DC is left out, being predicted in scaled form.
        if (theirQuantiser != quantiser)
            level = (level * theirQuantiser + (level > 0 ? quantiser / 2 : -(quantiser / 2))) / quantiser;
        block.at[i * step] = static_cast<int16_t>(block.at[i * step] + level);
    }
}

enum Side : uint8_t { kOwn, kLeft, kAboveLeft, kAbove, kSides };

// For each block: the blocks to its left, above to its left, and above it.
constexpr struct {
    // A kOwn entry names a block of lower index, whose edges are already stored when this one is
    // decoded.
    Side macroblock;
    uint8_t block;
} kAdjacent[kBlocks][3] = {
    {{kLeft, 1}, {kAboveLeft, 3}, {kAbove, 2}}, {{kOwn, 0}, {kAbove, 2}, {kAbove, 3}},
    {{kLeft, 3}, {kLeft, 1}, {kOwn, 0}},        {{kOwn, 2}, {kOwn, 0}, {kOwn, 1}},
    {{kLeft, 4}, {kAboveLeft, 4}, {kAbove, 4}}, {{kLeft, 5}, {kAboveLeft, 5}, {kAbove, 5}},
};

[[gnu::always_inline]] inline bool ReadDc(BitReader& in, int block, int16_t& difference)
{
    const auto size = (block < kLumaBlocks ? kLumaDcSize : kChromaDcSize).Read(in);
    if (!size || *size > kLargestDcSize)
        return false;
    difference = static_cast<int16_t>(SizedValue(in.QuickWindow(), static_cast<unsigned>(*size)));
    in.Skip(static_cast<unsigned>(*size));
    // A difference of the largest size is followed by a marker bit, which must be set.
    return *size < kLargestDcSize || in.Flag();
}

} // namespace

bool ReadDcDifference(BitReader& in, int block, int16_t& difference)
{
    return ReadDc(in, block, difference);
}

bool TextureDecoder::ReadBlock(bool intra, const uint8_t* scan, int first, int quantiser, CoefficientBlock& block)
{
    if (!reversible_)
        return ReadCoefficients(in_, intra ? kIntraSyntax : kInterSyntax, scan, first, quantiser, block);
    // Starts one short, since each event moves on by its run plus one: from first = 1, runs of 0
    // and 2 land on 1 and 4. Running past the last index fails the block.
    for (int index = first - 1;;) {
        const auto event = ReadReversibleCode(in_, intra);
        if (!event || (index += event->run + 1) > kLastScanIndex)
            return false;
        block.at[scan[index]] = ValueOfLevel(event->level, quantiser);
        if (event->last)
            return true;
    }
}

bool TextureDecoder::Decode(int column, int row)
{
    const Macroblock& macroblock = picture_.Seek(column, row);
    if (!macroblock.coded) {
        picture_.CopyReference();
        return true;
    }
    if (macroblock.IsIntra())
        return DecodeIntra(macroblock, column, row);
    // Nothing is predicted here, so levels are scaled as they are read, and the DC is read like
    // the rest.
    return picture_.DecodeInter(macroblock, [&](CoefficientBlock& block) {
        return ReadBlock(false, kZigzagScan, 0, macroblock.quantiser, block);
    });
}

bool TextureDecoder::DecodeIntra(const Macroblock& macroblock, int column, int row)
{
    static constexpr int kRight[kSides] = {0, -1, -1, 0}, kDown[kSides] = {0, 0, -1, -1};
    MacroblockEdges& own = EdgesAt(column, row);
    Sides sides = {{{own.data(), macroblock.quantiser}}};
    for (int side = kLeft; side < kSides; ++side) {
        const Macroblock& other = picture_.Grid().Neighbour(macroblock, kRight[side], kDown[side]);
        // A neighbour counts only if it is intra and in the same packet. Otherwise the default
        // edges come with this macroblock's own quantiser, so they are never rescaled.
        const bool available = other.IsIntra() && other.segment == macroblock.segment;
        sides[side] = available ? Source{EdgesAt(column + kRight[side], row + kDown[side]).data(), other.quantiser}
                                : Source{kMissingMacroblock.data(), macroblock.quantiser};
    }

    // Each block knows its neighbours when it is compiled.
    const bool decoded = [&]<int... Index>(std::integer_sequence<int, Index...>)
    {
        // The fold runs from block 0 to block 5 and stops at the first failure; later blocks need
        // the edges of earlier ones.
        return (DecodeIntraBlock<Index>(macroblock, sides, own[Index]) && ...);
    }
    (std::make_integer_sequence<int, kBlocks>{});
    if (!decoded)
        return false;
    picture_.StoreIntra(macroblock.quantiser);
    return true;
}

template <int Index>
bool TextureDecoder::DecodeIntraBlock(const Macroblock& macroblock, const Sides& sides, IntraEdges& edges)
{
    constexpr int index = Index;
    const auto adjacent = [&](int which) {
        const auto& [side, block] = kAdjacent[index][which];
        return Source{sides[side].edges + block, sides[side].quantiser};
    };
    const Source left = adjacent(0), aboveLeft = adjacent(1), above = adjacent(2);
    // The prediction goes along the smaller change in DC. With left 1000, above left 1000 and
    // above 600, the difference of 0 is less than 400, so it comes from above; a tie goes to the
    // left.
    const bool fromAbove =
        std::abs(left.edges->dc - aboveLeft.edges->dc) < std::abs(aboveLeft.edges->dc - above.edges->dc);
    const Source& source = fromAbove ? above : left;

    CoefficientBlock& block = picture_.Block(index);
    if (macroblock.dcCodedApart) {
        if (partitioned_)
            block.at[0] = macroblock.dcDifferences[index];
        else if (!ReadDc(in_, index, block.at[0]))
            return false;
    }
    static constexpr const uint8_t* kScans[] = {kZigzagScan, kAlternateVerticalScan, kAlternateHorizontalScan};
    // The index is 0 without AC prediction, 1 when predicting from the left and 2 from above.
    const uint8_t* scan = kScans[macroblock.acPrediction << fromAbove];
    // Levels stay unscaled because the neighbour's levels are added to them first. If the DC is
    // coded apart the scan starts at 1, otherwise the DC is its first coefficient.
    if (macroblock.HasCoefficients(index) && !ReadBlock(true, scan, macroblock.dcCodedApart, kRawLevels, block))
        return false;

    if (macroblock.acPrediction) {
        AddPrediction(block, fromAbove ? 1 : kBlockSize, fromAbove ? source.edges->firstRow : source.edges->firstColumn,
                      source.quantiser, macroblock.quantiser);
    }
    // Like every coefficient, the DC saturates; later blocks are predicted from what it became.
    const int scaler = DcScaler(macroblock.quantiser, index);
    // With scaler 18, a prediction of 1024 gives 1033 / 18 = 57; a difference of -3 makes it 54,
    // stored as 972.
    edges.dc =
        static_cast<int16_t>(std::clamp((DivideByScaler(source.edges->dc + scaler / 2, scaler) + block.at[0]) * scaler,
                                        ~kLargestCoefficient, kLargestCoefficient));
    // The edges are stored even without AC prediction, since a later block may ask for them. They
    // are levels at this macroblock's quantiser, which is why a Source carries one along.
    std::memcpy(edges.firstRow, block.at, sizeof edges.firstRow); // its unused first entry too
#pragma GCC unroll 7
    for (int i = 1; i < kBlockSize; ++i)
        edges.firstColumn[i] = block.at[i * kBlockSize];
    // From here the block holds a scaled DC beside unscaled levels; StoreIntra is given the
    // quantiser for them.
    block.at[0] = edges.dc;
    return true;
}

} // namespace korvane::video
