#include "codecs/video/h263/coefficients.h"

#include <bit>
#include <cstring>

#include "codecs/video/h263/code_words.h"
#include "codecs/video/mpeg4/code_words.h"

namespace korvane::video {

constexpr CoefficientTable kInterCoefficients{kInterCoefficientCodes};
constexpr CoefficientTable kIntraCoefficients{kIntraCoefficientCodes};

namespace {

constexpr int kLargestLevel = CoefficientTable::kLargestLevel;

// By quantiser and level + kLargestLevel.
constexpr auto kValues = [] {
    std::array<std::array<int16_t, 2 * kLargestLevel + 1>, 32> values{};
    for (size_t quantiser = 0; quantiser < values.size(); ++quantiser) {
        for (size_t i = 0; i < values[quantiser].size(); ++i)
            values[quantiser][i] = ValueOfLevel(static_cast<int>(i) - kLargestLevel, static_cast<int>(quantiser));
    }
    return values;
}();

// An escaped coefficient; no code at all has a length of 0.
struct Escaped {
    unsigned length = 0;
    RunLevel event{};
};

// `count` bits of a window from bit `first` on, counted from the top.
constexpr int Field(uint32_t window, unsigned first, unsigned count)
{
    return static_cast<int>(window << first >> (32 - count));
}

constexpr int SignedField(uint32_t window, unsigned first, unsigned count)
{
    return static_cast<int32_t>(window << first) >> (32 - count);
}

// The longest escape with what follows it: seven bits, two of mode, then last, run, a marker, level and a marker.
constexpr unsigned kLongestEscapeBits = CoefficientTable::kEscapeBits + 23;

// `window` begins behind the escape code. Noisy pictures are full of escapes, so this avoids branches.
[[gnu::always_inline]] inline Escaped DecodeEscape(uint32_t window, const CoefficientTable& table, Escapes escapes)
{
    if (escapes == Escapes::H263)
        return {15, {Field(window, 0, 1), Field(window, 1, 6), SignedField(window, 7, 8)}};
    if (Field(window, 0, 2) == 0b11) {
        const bool markers = Field(window, 9, 1) && Field(window, 22, 1);
        return {markers ? 23u : 0, {Field(window, 2, 1), Field(window, 3, 6), SignedField(window, 10, 12)}};
    }
    const int extendsRun = Field(window, 0, 1);
    const auto modeBits = static_cast<unsigned>(1 + extendsRun);
    const CoefficientTable::Lookup& escaped = extendsRun ? table.withLongerRun : table.withLargerLevel;
    const CoefficientTable::Entry entry = escaped.Find(window << modeBits);
    return {entry.length != 0 ? modeBits + entry.length : 0, entry.Event()};
}

// A table entry as one word, loaded at once, and its fields.
uint32_t Packed(const CoefficientTable::Entry& entry)
{
    uint32_t code;
    std::memcpy(&code, &entry, sizeof code);
    return code;
}

constexpr unsigned LengthOf(uint32_t code)
{
    return code & 0xFF;
}

constexpr unsigned StepOf(uint32_t code)
{
    return code >> 8 & 0xFF;
}

constexpr int16_t LevelOf(uint32_t code)
{
    return static_cast<int16_t>(code >> 16);
}

static_assert([] {
    constexpr auto code = std::bit_cast<uint32_t>(CoefficientTable::Entry{7, 130, -5});
    return LengthOf(code) == 7 && StepOf(code) == 130 && LevelOf(code) == -5;
}());

// A block holds at most 64 coefficients, and a 65th code lies beyond it. Each loads a window of 4 bytes.
constexpr uint32_t kLongestBlock = (65 * kLongestEscapeBits + 7) / 8 + 4;

// The inner loop of both decoders: reads a block's coefficients and stores `value(level)` for those with codes of
// their own and the dequantised level for escaped ones. Far enough from the end of the data, `Inside` reads its
// windows without looking for the end.
template <bool Inside, class Value>
[[gnu::always_inline]] inline bool ReadEvents(BitReader& reader, const CoefficientTable& table, Escapes escapes,
                                              const uint8_t* scan, int first, int quantiser, Value value,
                                              CoefficientBlock& block)
{
    BitReader in = reader;
    const auto next = [&in] { return Inside ? in.UncheckedWindow() : in.QuickWindow(); };
    int index = first - 1;
    bool ended = false;
    // Each code is looked up in `ahead`, the rest of the previous window, while the new window is still being loaded.
    // The entry is held as one word and taken apart where it is used, which spares the 32-bit build two registers,
    // and with them a trip through the stack for each code's length.
    for (uint32_t window = next(), ahead = window;; window = next()) {
        uint32_t code = Packed(table.lookup.Short(ahead));
        if (LengthOf(code) == 0) [[unlikely]] {
            if (StepOf(code) == CoefficientTable::kEscapeStep) {
                in.Skip(CoefficientTable::kEscapeBits);
                const auto [length, event] = DecodeEscape(next(), table, escapes);
                in.Skip(length);
                index += event.run + 1;
                if (length == 0 || index > kLastScanIndex)
                    break;
                block.at[scan[index]] = ValueOfLevel(event.level, quantiser);
                ended = event.last != 0;
                if (ended)
                    break;
                ahead = next();
                continue;
            }
            code = Packed(table.lookup.Find(window));
            if (LengthOf(code) == 0)
                break;
        }
        ahead = window << LengthOf(code);
        in.Skip(LengthOf(code));
        index += static_cast<int>(StepOf(code));
        if (index > kLastScanIndex) [[unlikely]] {
            index -= CoefficientTable::kLastStep;
            ended = index >= 0 && index <= kLastScanIndex;
            if (ended)
                block.at[scan[index]] = value(LevelOf(code));
            break;
        }
        block.at[scan[index]] = value(LevelOf(code));
    }
    reader.Skip(in.BitPosition() - reader.BitPosition());
    return ended;
}

template <class Value>
[[gnu::always_inline]] inline bool ReadBlock(BitReader& in, const CoefficientTable& table, Escapes escapes,
                                             const uint8_t* scan, int first, int quantiser, Value value,
                                             CoefficientBlock& block)
{
    return in.HasBytesAhead(kLongestBlock)
               ? ReadEvents<true>(in, table, escapes, scan, first, quantiser, value, block)
               : ReadEvents<false>(in, table, escapes, scan, first, quantiser, value, block);
}

template <class Value>
bool ReadWithTable(BitReader& in, const BlockSyntax& syntax, const uint8_t* scan, int first, int quantiser, Value value,
                   CoefficientBlock& block)
{
    if (&syntax.table == &kIntraCoefficients)
        return ReadBlock(in, kIntraCoefficients, syntax.escapes, scan, first, quantiser, value, block);
    return ReadBlock(in, kInterCoefficients, syntax.escapes, scan, first, quantiser, value, block);
}

// Levels as they were coded, which intra prediction needs, spare the inner loop a register.
struct RawLevel {
    int16_t operator()(int16_t level) const { return level; }
};

struct DequantisedLevel {
    const int16_t* values;
    int16_t operator()(int16_t level) const { return values[level]; }
};

} // namespace

bool ReadCoefficients(BitReader& in, const BlockSyntax& syntax, const uint8_t* scan, int first, int quantiser,
                      CoefficientBlock& block)
{
    if (quantiser == kRawLevels)
        return ReadWithTable(in, syntax, scan, first, quantiser, RawLevel{}, block);
    return ReadWithTable(in, syntax, scan, first, quantiser,
                         DequantisedLevel{&kValues[static_cast<size_t>(quantiser)][kLargestLevel]}, block);
}

} // namespace korvane::video
