#include "serverconfig/config_text.h"

#include "foundation/base/text.h"

#include <algorithm>
#include <array>
#include <vector>

namespace korvane {
namespace {

constexpr std::array<std::string_view, 9> kCameraCommands = {"HOME",      "UP",   "DOWN", "LEFT", "RIGHT",
                                                             "TELESCOPE", "WIDE", "NEAR", "FAR"};

enum class LineKind { Header, Key, Value };

struct Line {
    LineKind kind = LineKind::Value;
    std::string_view text;
    std::string_view name; // of a header or key

    bool operator==(const Line&) const = default;
};

using Lines = std::vector<Line>;
using LineIterator = Lines::const_iterator;

struct NumberedValue {
    std::string_view digits;
    std::string_view value;
};

std::string_view TakeTrimmedLine(std::string_view& text)
{
    const std::string_view line = TakeUntil(text, '\n');
    return line.substr(0, line.find_last_not_of('\r') + 1);
}

std::optional<NumberedValue> AsNumbered(std::string_view line)
{
    const size_t close = line.find_first_not_of("0123456789", 1);
    if (!line.starts_with('(') || close == 1 || close == std::string_view::npos || line[close] != ')')
        return std::nullopt;
    return NumberedValue{line.substr(1, close - 1), line.substr(close + 1)};
}

std::string_view Between(std::string_view line, char open, char close)
{
    const size_t start = line.find(open);
    const size_t end = line.find(close, start);
    return end == std::string_view::npos ? std::string_view{} : line.substr(start + 1, end - start - 1);
}

// These keys hold pairs of lines: a command's name, then its text.
bool HoldsCameraCommands(std::string_view section, std::string_view key)
{
    return StartsWithNoCase(section, "SERIAL") &&
           (EqualsNoCase(key, "custom ccd commands") || EqualsNoCase(key, "PT control commands"));
}

// Brackets may stand anywhere in a header or key line. Where a value is due they must come first, because values such
// as "Gate [2]" hold them too.
Line Classify(std::string_view text, bool valueIsDue)
{
    const bool strict = valueIsDue || AsNumbered(text);
    const auto nameIn = [&](char open, char close) {
        return strict && !Trim(text).starts_with(open) ? std::string_view{} : Between(text, open, close);
    };
    if (const std::string_view name = nameIn('[', ']'); !name.empty())
        return {LineKind::Header, text, name};
    if (const std::string_view name = nameIn('<', '>'); !name.empty())
        return {LineKind::Key, text, name};
    return {LineKind::Value, text, {}};
}

Lines Split(std::string_view text)
{
    Lines lines;
    std::string_view section;
    bool inCommands = false;
    bool valueIsDue = false;
    while (!text.empty()) {
        const Line& line = lines.emplace_back(Classify(TakeTrimmedLine(text), valueIsDue));
        if (line.kind == LineKind::Header)
            section = line.name;
        if (line.kind != LineKind::Value)
            inCommands = line.kind == LineKind::Key && HoldsCameraCommands(section, line.name);
        valueIsDue = line.kind == LineKind::Key || (inCommands && std::ranges::count(kCameraCommands, line.text) > 0);
    }
    return lines;
}

// Where an address lies in the file.
struct Location {
    bool sectionFound = false;
    bool keyFound = false;
    LineIterator sectionBegin; // behind the header
    LineIterator begin;        // the key's value lines; without the key, both are the section's end
    LineIterator end;
};

Location Locate(const Lines& lines, const ConfigAddress& address)
{
    const auto named = [](LineKind kind, std::string_view name) {
        return [=](const Line& line) { return line.kind == kind && EqualsNoCase(line.name, name); };
    };
    const auto header = std::ranges::find_if(lines, named(LineKind::Header, address.section));
    if (header == lines.end())
        return {false, false, header, header, header};
    const auto sectionEnd = std::ranges::find(header + 1, lines.end(), LineKind::Header, &Line::kind);
    const auto key = std::find_if(header + 1, sectionEnd, named(LineKind::Key, address.key));
    if (key == sectionEnd)
        return {true, false, header + 1, sectionEnd, sectionEnd};
    const auto end = std::find_if(key + 1, sectionEnd, [](const Line& line) { return line.kind != LineKind::Value; });
    return {true, true, header + 1, key + 1, end};
}

bool IsCommandName(const Line& line, int index)
{
    return index < std::ssize(kCameraCommands) && line.text == kCameraCommands[index];
}

// Which line a new value replaces, or goes in front of.
struct Placement {
    LineIterator position;
    bool replaces = false;
    bool numbered = false;
};

// A command that the file does not name is kept as a numbered value.
Placement PlaceCommand(const Location& at, int index)
{
    for (auto line = at.begin; line != at.end; ++line) {
        if (IsCommandName(*line, index))
            return {line + 1, line + 1 != at.end, false};
        if (const auto numbered = AsNumbered(line->text); numbered && LeadingNumber(numbered->digits) == index)
            return {line, true, true};
    }
    return {at.end, false, true};
}

// Numbered values are kept in rising order.
Placement PlaceNumbered(const Location& at, int index)
{
    bool behindPlainLine = false;
    for (auto line = at.begin; line != at.end; ++line) {
        const auto numbered = AsNumbered(line->text);
        if (numbered && LeadingNumber(numbered->digits) >= index)
            return {line, LeadingNumber(numbered->digits) == index, true};
        if (!numbered && behindPlainLine)
            return {line, false, true};
        if (!numbered && index == 0)
            return {line, true, false};
        behindPlainLine = !numbered;
    }
    return {at.end, false, true};
}

Placement Place(const Location& at, const ConfigAddress& address)
{
    if (address.index < 0)
        return {at.begin, at.begin != at.end, false};
    return HoldsCameraCommands(address.section, address.key) ? PlaceCommand(at, address.index)
                                                             : PlaceNumbered(at, address.index);
}

std::string Join(const Lines& lines)
{
    std::string text;
    for (const Line& line : lines)
        text.append(line.text).push_back('\n');
    return text;
}

} // namespace

std::optional<std::string_view> FindConfigValue(std::string_view text, const ConfigAddress& address)
{
    const Lines lines = Split(text);
    const Location at = Locate(lines, address);
    const bool commands = HoldsCameraCommands(address.section, address.key);
    const std::string number = std::to_string(address.index);
    for (auto line = at.begin; line != at.end; ++line) {
        if (address.index < 0)
            return line->text;
        if (commands && IsCommandName(*line, address.index))
            return line + 1 != at.end ? std::optional{line[1].text} : std::nullopt;
        const auto numbered = AsNumbered(line->text);
        if (numbered && numbered->digits == number)
            return numbered->value;
        if (!numbered && !commands && address.index == 0)
            return line->text;
    }
    return std::nullopt;
}

std::optional<std::string> WithConfigValue(std::string_view text, const ConfigAddress& address, std::string_view value,
                                           NewKeyPlace place)
{
    constexpr std::string_view kForbidden{"\r\n\0", 3};
    for (const std::string_view part : {address.section, address.key, value}) {
        if (part.find_first_of(kForbidden) != std::string_view::npos)
            return std::nullopt;
    }

    const Lines lines = Split(text);
    const Location at = Locate(lines, address);
    Placement placement = Place(at, address);
    if (!at.keyFound && place == NewKeyPlace::TopOfSection)
        placement.position = at.sectionBegin;

    const std::string header = "[" + std::string{address.section} + "]";
    const std::string key = "<" + std::string{address.key} + ">";
    const std::string valueLine = (placement.numbered ? Format("(%d)", address.index) : "") + std::string{value};
    const auto rest = placement.position + (placement.replaces ? 1 : 0);

    Lines edited{lines.begin(), placement.position};
    if (!at.sectionFound)
        edited.insert(edited.end(), {Line{}, {LineKind::Header, header, address.section}});
    if (!at.keyFound)
        edited.push_back({LineKind::Key, key, address.key});
    edited.push_back({LineKind::Value, valueLine, {}});
    if (!placement.replaces && rest != lines.end() && rest->kind == LineKind::Header)
        edited.emplace_back();
    edited.insert(edited.end(), rest, lines.end());

    // Every line must be read back as what it was written for, and the value as what was written: a plain value such
    // as "(1) Gate" would be read as the key's value 1.
    std::string result = Join(edited);
    if (Split(result) != edited || FindConfigValue(result, address) != value)
        return std::nullopt;
    return result;
}

std::string WithLineEnds(std::string_view text, std::string_view lineEnd)
{
    std::string result;
    while (!text.empty())
        result.append(TakeTrimmedLine(text)).append(lineEnd);
    return result;
}

} // namespace korvane
