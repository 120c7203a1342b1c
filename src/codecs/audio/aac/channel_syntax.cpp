// The syntax of one channel and its inverse quantisation: ISO/IEC 14496-3 clauses 4.4.2.7 and 4.6.1 to 4.6.3.
#include <cmath>
#include <numbers>

#include "codecs/audio/aac/channel.h"
#include "codecs/audio/aac/huffman.h"

namespace korvane::aac {
namespace {

using QuantisedLines = std::array<int16_t, kLongLines>;

// What ReadEscape yields at most: eight ones give 16 << 8 = 4096, plus twelve bits of up to 4095.
constexpr int kLargestEscape = 8191;
constexpr int kMaxPulses = 4;
constexpr int kLargestPulse = 15;

// Signed, so that differences such as `band - ReadInt(...)` in ReadTns can go below zero instead
// of wrapping.
int ReadInt(BitReader& in, unsigned width)
{
    return static_cast<int>(in.Read(width));
}

bool HasLines(uint8_t codebook)
{
    return codebook != kZeroBand && codebook <= kEscapeCodebook;
}

// Runs of bands share a codebook. Must come before ReadScales and the spectral lines, which both
// depend on the codebooks stored here.
bool ReadSections(BitReader& in, Channel& channel)
{
    const WindowLayout& layout = channel.layout;
    const unsigned lengthBits = layout.Short() ? 3 : 5;
    for (int group = 0; group < layout.groups; ++group) {
        for (int band = 0; band < layout.usedBands;) {
            const auto codebook = static_cast<uint8_t>(in.Read(4));
            int end = band;
            int part = 0;
            // A length field of all ones means that another follows: in a long window, 31 and then
            // 4 make 35 bands. Passing usedBands ends the loop early.
            do
                end += part = ReadInt(in, lengthBits);
            while (part == (1 << lengthBits) - 1 && end <= layout.usedBands);
            // An empty section leaves `band` where it was, so in.Ok() is needed here to keep
            // exhausted input from repeating the outer loop without end. The reserved codebook is
            // refused only if it covers a band.
            if (end > layout.usedBands || !in.Ok() || (codebook == kReservedCodebook && end > band))
                return false;
            for (; band < end; ++band)
                channel.codebooks[group][band] = codebook;
        }
    }
    return true;
}

// Three chains of differences, one for each kind of band.
bool ReadScales(BitReader& in, int globalGain, Channel& channel)
{
    int scaleFactor = globalGain;
    int noiseEnergy = globalGain - 90;
    int intensityPosition = 0;
    bool firstNoise = true;
    // A visitor cannot stop ForEachBand, so failure is remembered and the remaining bands are
    // still read.
    bool valid = true;
    const auto readDifference = [&] {
        const Codeword& codeword = kScaleFactorCode.Match(in.QuickWindow());
        in.Skip(codeword.length);
        return codeword.values[0];
    };
    channel.layout.ForEachBand([&](int group, int band) {
        const uint8_t codebook = channel.codebooks[group][band];
        int scale = 0;
        if (HasLines(codebook)) {
            // The running value is updated and stored at once: a global gain of 120 with
            // differences -3 and +2 gives 117, then 119.
            scale = scaleFactor += readDifference();
            valid = valid && scale >= 0 && scale <= 255;
        } else if (codebook == kNoiseBand) {
            // Only the first noise band of the channel, not of each group, has a plain 9-bit
            // offset of -256 to 255; later ones use the Huffman code.
            scale = noiseEnergy += firstNoise ? ReadInt(in, 9) - 256 : readDifference();
            firstNoise = false;
        } else if (codebook != kZeroBand) {
            // Just the two intensity codebooks get here, as ReadSections has refused the reserved
            // one. Their chain starts at 0, whatever the global gain.
            scale = intensityPosition += readDifference();
        }
        channel.scales[group][band] = static_cast<int16_t>(scale);
    });
    return valid;
}

// A few lines that would not have fitted their band's codebook.
struct Pulses {
    // Stays 0 when the stream has no pulses, which lets ReadChannel call AddTo regardless.
    int count = 0;
    std::array<int, kMaxPulses> lines{};
    std::array<int, kMaxPulses> amplitudes{};

    bool Read(BitReader& in, const WindowLayout& layout)
    {
        count = ReadInt(in, 2) + 1;
        const int band = ReadInt(in, 6);
        if (layout.Short() || band >= layout.bands->Count())
            return false;
        int line = layout.bands->edges[band];
        for (int i = 0; i < count; ++i) {
            lines[i] = line += ReadInt(in, 5);
            amplitudes[i] = ReadInt(in, 4);
        }
        // Lines never descend, so checking the last one covers them all.
        return line < kLongLines;
    }

    void AddTo(QuantisedLines& quantised) const
    {
        for (int i = 0; i < count; ++i) {
            int16_t& value = quantised[lines[i]];
            // Pulses increase the magnitude, and a zero goes negative: with amplitude 3, -5
            // becomes -8 and 0 becomes -3.
            value = static_cast<int16_t>(value > 0 ? value + amplitudes[i] : value - amplitudes[i]);
        }
    }
};

int MaxTnsOrder(const StreamFormat& format, bool shortWindows)
{
    constexpr int kShortOrder = 7;
    constexpr int kReducedOrder = 12;
    constexpr uint32_t kIndexOf32kHz = 5;
    switch (format.profile) {
    case 1: return shortWindows ? kShortOrder : TnsFilter::kMaxOrder;
    case 2:
    case 4:
        return shortWindows ? kShortOrder : format.samplingIndex > kIndexOf32kHz ? TnsFilter::kMaxOrder : kReducedOrder;
    case 3: return kReducedOrder;
    default: return 0;
    }
}

void ReadTnsCoefficients(BitReader& in, int sentOrder, unsigned resolution, TnsFilter& filter)
{
    filter.downwards = in.Flag();
    // The flag shortens the codes by one bit but leaves the step size alone, which still follows
    // from `resolution`.
    const unsigned width = resolution - in.Read(1);
    for (int i = 0; i < sentOrder; ++i) {
        // Sign extension: the shift pair turns the three bits 110 into -2.
        const int code = static_cast<int32_t>(in.Read(width) << (32 - width)) >> (32 - width);
        // The half step keeps every reflection coefficient within -1 and 1, as a stable lattice
        // filter needs. With resolution 4, code 7 gives sin(7 / 7.5 * pi / 2), about 0.995.
        const float steps = static_cast<float>(1 << (resolution - 1)) + (code < 0 ? 0.5f : -0.5f);
        // Coefficients beyond the permitted order are dropped, but still read to keep the position
        // in the stream.
        if (i < filter.order)
            filter.reflections[i] = std::sin(static_cast<float>(code) * std::numbers::pi_v<float> / 2 / steps);
    }
}

// A long window has up to three filters, a short one at most one. They are sent from the top band down.
void ReadTns(BitReader& in, const StreamFormat& format, Channel& channel)
{
    const WindowLayout& layout = channel.layout;
    const bool isShort = layout.Short();
    const int highestBand = std::min(layout.bands->maxTnsBands, layout.usedBands);
    for (int window = 0; window < layout.Windows(); ++window) {
        // Clamping can put both ends of a filter on the same line, which leaves it an empty range.
        const auto lineOf = [&](int band) {
            return window * kShortLines + layout.bands->edges[std::min(band, highestBand)];
        };
        const int filters = ReadInt(in, isShort ? 1 : 2);
        const unsigned resolution = filters > 0 ? 3 + in.Read(1) : 0;
        int band = layout.bands->Count();
        for (int i = 0; i < filters; ++i) {
            TnsFilter& filter = channel.tnsFilters[channel.tnsFilterCount++];
            filter.endLine = lineOf(band);
            band = std::max(0, band - ReadInt(in, isShort ? 4 : 6));
            filter.firstLine = lineOf(band);
            const int order = ReadInt(in, isShort ? 3 : 5);
            filter.order = std::min(order, MaxTnsOrder(format, isShort));
            if (order > 0)
                ReadTnsCoefficients(in, order, resolution, filter);
        }
    }
}

// Replaces the largest magnitude of the escape codebook by the one that follows.
bool ReadEscape(BitReader& in, int16_t& value)
{
    constexpr int kMarker = 16;
    if (std::abs(value) != kMarker)
        return true;
    // The number of leading ones sets the size: 110 followed by 000101 gives (16 << 2) + 5 = 69.
    // The extra bit skipped below is the zero that ends the ones.
    const auto ones = static_cast<unsigned>(std::countl_one(in.QuickWindow()));
    if (ones > 8) // beyond kLargestEscape
        return false;
    in.Skip(ones + 1);
    const int magnitude = (kMarker << ones) + ReadInt(in, ones + 4);
    value = static_cast<int16_t>(value < 0 ? -magnitude : magnitude);
    return true;
}

enum class Signs { InCodeword, Following, FollowingWithEscapes };

// Decodes `count` lines, which must be a multiple of Dimension or the last code word would write
// past them.
template <int Dimension, Signs Kind>
bool ReadLines(BitReader& reader, const HuffmanCode& code, int16_t* lines, int count)
{
    // All reading is done on this copy, so every way out has to pass the assignment back to
    // `reader`.
    BitReader in = reader;
    bool valid = true;
    for (int16_t* const end = lines + count; lines < end; lines += Dimension) {
        // The longest code word and its signs fit the quick window.
        uint32_t window = in.QuickWindow();
        const Codeword& codeword = code.Match(window);
        unsigned used = codeword.length;
        for (int i = 0; i < Dimension; ++i) {
            int value = codeword.values[i];
            if constexpr (Kind != Signs::InCodeword) {
                // The sign bit becomes 0 or -1, and the XOR and subtraction negate on -1: 5 turns
                // into -6, then -5. A zero has no sign bit; it uses none up and stays 0 either
                // way.
                const int sign = static_cast<int32_t>(window << used) >> 31;
                used += value != 0;
                value = (value ^ sign) - sign;
            }
            lines[i] = static_cast<int16_t>(value);
        }
        in.Skip(used);
        if constexpr (Kind == Signs::FollowingWithEscapes)
            valid = valid && ReadEscape(in, lines[0]) && ReadEscape(in, lines[1]);
    }
    reader = in;
    return valid;
}

bool ReadLines(BitReader& in, uint8_t codebook, int16_t* lines, int count)
{
    // Needs a codebook from 1 to 11, which ForEachCodedRun ensures through HasLines.
    const HuffmanCode& code = kSpectralCodes[codebook - 1];
    if (codebook <= 2)
        return ReadLines<4, Signs::InCodeword>(in, code, lines, count);
    if (codebook <= 4)
        return ReadLines<4, Signs::Following>(in, code, lines, count);
    if (codebook <= 6)
        return ReadLines<2, Signs::InCodeword>(in, code, lines, count);
    if (codebook < kEscapeCodebook)
        return ReadLines<2, Signs::Following>(in, code, lines, count);
    return ReadLines<2, Signs::FollowingWithEscapes>(in, code, lines, count);
}

// Calls `visit(group, band, firstLine, width)` for every run of lines that is in the bit stream, in its order.
template <class Visitor>
void ForEachCodedRun(const Channel& channel, Visitor visit)
{
    channel.layout.ForEachBand([&](int group, int band) {
        if (HasLines(channel.codebooks[group][band]))
            channel.layout.ForEachWindow(group, band, [&](int first, int width) { visit(group, band, first, width); });
    });
}

// q |q|^(1/3), around a pointer to the entry for 0.
const float* ExpansionTable()
{
    // All four pulses may land on one line that already holds the largest escape: 8191 + 4 * 15 =
    // 8251.
    constexpr int kLargest = kLargestEscape + kMaxPulses * kLargestPulse;
    // Built on the first call and only read afterwards; C++ makes this initialisation thread-safe.
    static const struct Table {
        std::array<float, 2 * kLargest + 1> values;

        Table()
        {
            for (int q = -kLargest; q <= kLargest; ++q)
                values[kLargest + q] = static_cast<float>(q * std::cbrt(std::abs(q)));
        }
    } table;
    return &table.values[kLargest];
}

void Dequantise(const QuantisedLines& quantised, Channel& channel)
{
    constexpr int kUnitScaleFactor = 100;
    const float* const expanded = ExpansionTable();
    // Bands without coded lines and lines above usedBands are not visited below, so they have to
    // be cleared here.
    channel.spectrum.fill(0);
    ForEachCodedRun(channel, [&](int group, int band, int first, int width) {
        // Four scale factor steps double the amplitude: 108 gives 2^(8 / 4) = 4.
        const float step = QuarterOctaves(channel.scales[group][band] - kUnitScaleFactor);
        for (int line = first; line < first + width; line += 4) { // every band is a multiple of four wide
            for (int i = line; i < line + 4; ++i)
                channel.spectrum[i] = expanded[quantised[i]] * step;
        }
    });
    for (float& line : channel.spectrum)
        line = Limited(line);
}

} // namespace

float QuarterOctaves(int quarters)
{
    constexpr float kQuarters[] = {1.0f, 1.18920712f, 1.41421356f, 1.68179283f};
    constexpr int kRange = 200; // 2^50: times any line, still finite
    constexpr int kExponentBias = 127;
    constexpr int kMantissaBits = 23;
    quarters = std::clamp(quarters, -kRange, kRange);
    // The mask and the arithmetic shift round down for negative arguments too: -1 gives index 3
    // and exponent -1, so 1.6818 / 2 = 0.8409. The clamp keeps the biased exponent between 77 and
    // 177.
    return kQuarters[quarters & 3] * std::bit_cast<float>(((quarters >> 2) + kExponentBias) << kMantissaBits);
}

bool ReadWindowLayout(BitReader& in, const StreamFormat& format, WindowLayout& layout)
{
    constexpr uint32_t kProfileWithoutPredictorBit = 4;
    // The index is not checked here: it must be below 12, the size of the table.
    const SamplingRate& rate = kSamplingRates[format.samplingIndex];
    in.Skip(1); // reserved
    // The grouping below counts up from the defaults of one group and edges 0 and 1, so nothing of
    // an earlier frame may remain.
    layout = {};
    layout.sequence = static_cast<WindowSequence>(in.Read(2));
    layout.shape = static_cast<WindowShape>(in.Read(1));
    layout.bands = layout.Short() ? &rate.shortBands : &rate.longBands;
    layout.usedBands = ReadInt(in, layout.Short() ? 4 : 6);
    if (layout.Short()) {
        for (uint8_t window = 1; window < kShortWindows; ++window) {
            // A set flag adds the window to the current group, a clear one opens a new group.
            // Flags 1, 1, 0, 1, 1, 1, 1 give two groups with edges 0, 3, 8.
            layout.groups += in.Flag() ? 0 : 1;
            layout.groupEdges[layout.groups] = window + 1;
        }
    } else if (format.profile != kProfileWithoutPredictorBit && in.Flag()) {
        return false; // prediction is no part of the low-complexity profile
    }
    // Later indexing of the edges and of PerBand arrays rests on this bound, so a layout that was
    // refused must not be used.
    return layout.usedBands <= layout.bands->Count();
}

bool ReadChannel(BitReader& in, const StreamFormat& format, const WindowLayout* commonLayout, Channel& channel)
{
    const int globalGain = ReadInt(in, 8);
    if (commonLayout)
        channel.layout = *commonLayout;
    else if (!ReadWindowLayout(in, format, channel.layout))
        return false;
    if (!ReadSections(in, channel) || !ReadScales(in, globalGain, channel))
        return false;

    Pulses pulses;
    if (in.Flag() && !pulses.Read(in, channel.layout))
        return false;
    channel.tnsFilterCount = 0;
    if (in.Flag())
        ReadTns(in, format, channel);
    if (in.Flag())
        return false; // gain control

    // Zeroed, because a pulse may fall on a line that no code word sets. Dequantise ignores such a
    // line if its band is not coded.
    QuantisedLines quantised{};
    bool valid = true;
    ForEachCodedRun(channel, [&](int group, int band, int first, int width) {
        valid = valid && ReadLines(in, channel.codebooks[group][band], &quantised[first], width);
    });
    // Pulses precede the lines in the stream but can only be added once those are decoded, and
    // before the non-linear expansion.
    pulses.AddTo(quantised);
    Dequantise(quantised, channel);
    return valid;
}

} // namespace korvane::aac
