#include "codecs/video/h263/coefficients.h"

#include "codecs/video/h263/code_words.h"

namespace korvane::video {

constexpr CoefficientTable kInterCoefficients{kInterCoefficientCodes};

namespace {

constexpr unsigned kEscapeBits = 7;
constexpr uint32_t kEscapeCode = 0b0000011;
constexpr int kLastIndex = 63;
constexpr int kLargestLevel = CoefficientTable::kLargestLevel;

constexpr int16_t ValueOfLevel(int level, int quantiser)
{
    return quantiser == kRawLevels ? static_cast<int16_t>(level) : Dequantise(level, quantiser);
}

// By quantiser and level + kLargestLevel.
constexpr auto kValues = [] {
    std::array<std::array<int16_t, 2 * kLargestLevel + 1>, 32> values{};
    for (size_t quantiser = 0; quantiser < values.size(); ++quantiser) {
        for (size_t i = 0; i < values[quantiser].size(); ++i)
            values[quantiser][i] = ValueOfLevel(static_cast<int>(i) - kLargestLevel, static_cast<int>(quantiser));
    }
    return values;
}();

enum class Stop { BlockEnd, NoCode, BeyondBlock };

// The inner loop of both decoders: reads coefficients for as long as they have codes of their own.
inline Stop ReadListedCodes(BitReader& reader, const CoefficientTable& table, const uint8_t* scan, int& position,
                            const int16_t* values, CoefficientBlock& block)
{
    BitReader in = reader;
    int index = position;
    Stop stop = Stop::BlockEnd;
    // Each code is looked up in `ahead`, the rest of the previous window, while the new window is still being loaded.
    for (uint32_t window = in.QuickWindow(), ahead = window;; window = in.QuickWindow()) {
        CoefficientTable::Entry entry = table.lookup.Short(ahead);
        if (entry.length == 0) [[unlikely]] {
            entry = table.lookup.Find(window);
            if (entry.length == 0) {
                stop = Stop::NoCode;
                break;
            }
        }
        ahead = window << entry.length;
        in.Skip(entry.length);
        index += entry.step;
        if (index > kLastIndex) [[unlikely]] {
            index -= CoefficientTable::kLastStep;
            if (index < 0 || index > kLastIndex)
                stop = Stop::BeyondBlock;
            else
                block.at[scan[index]] = values[entry.level];
            break;
        }
        block.at[scan[index]] = values[entry.level];
    }
    reader.Skip(in.BitPosition() - reader.BitPosition());
    position = index;
    return stop;
}

} // namespace

bool PlaceCoefficient(const RunLevel& event, const uint8_t* scan, int& index, int quantiser, CoefficientBlock& block)
{
    index += event.run + 1;
    if (index > kLastIndex)
        return false;
    block.at[scan[index]] = ValueOfLevel(event.level, quantiser);
    return true;
}

bool ReadCoefficients(BitReader& in, const BlockSyntax& syntax, const uint8_t* scan, int first, int quantiser,
                      CoefficientBlock& block)
{
    const int16_t* values = &kValues[static_cast<size_t>(quantiser)][kLargestLevel];
    for (int index = first - 1;;) {
        const Stop stop = ReadListedCodes(in, syntax.table, scan, index, values, block);
        if (stop != Stop::NoCode)
            return stop == Stop::BlockEnd;
        if (!in.Accept(kEscapeBits, kEscapeCode))
            return false;
        const auto event = syntax.readEscape(in, syntax.table);
        if (!event || !PlaceCoefficient(*event, scan, index, quantiser, block))
            return false;
        if (event->last)
            return true;
    }
}

} // namespace korvane::video
