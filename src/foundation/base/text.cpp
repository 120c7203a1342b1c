/*
 * Compares, searches, cuts and converts text without regard to locale. The cutting functions
 * return views into the caller's characters, so a result lives no longer than they do. TakeUntil,
 * TakeLine and TakeWord also advance the caller's view, so repeated calls walk through a text.
 */
#include "foundation/base/text.h"

#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>

namespace korvane {
namespace {

constexpr std::string_view kWhiteSpace = " \t\r\n";
constexpr std::string_view kBlanks = " \t";

bool SameLetter(char a, char b)
{
    return ToLower(a) == ToLower(b);
}

} // namespace

bool EqualsNoCase(std::string_view a, std::string_view b)
{
    // Texts of different lengths compare unequal; neither is read past its end.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), SameLetter);
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    return EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

bool EndsWithNoCase(std::string_view text, std::string_view suffix)
{
    return text.size() >= suffix.size() && EqualsNoCase(text.substr(text.size() - suffix.size()), suffix);
}

size_t FindNoCase(std::string_view text, std::string_view wanted, size_t from)
{
    // A start equal to the size is allowed, so an empty text can be searched.
    if (from > text.size())
        return std::string_view::npos;
    const auto found = std::search(text.begin() + from, text.end(), wanted.begin(), wanted.end(), SameLetter);
    // An empty `wanted` is found at `from`, even at the very end, where the result of the search
    // equals end().
    return found == text.end() && !wanted.empty() ? std::string_view::npos : static_cast<size_t>(found - text.begin());
}

std::string_view Trim(std::string_view text)
{
    // For nothing but white space the search gives npos: the minimum empties the text, and below
    // npos + 1 wraps to 0.
    text.remove_prefix(std::min(text.find_first_not_of(kWhiteSpace), text.size()));
    return text.substr(0, text.find_last_not_of(kWhiteSpace) + 1);
}

std::string_view TakeUntil(std::string_view& text, char separator)
{
    const std::string_view taken = text.substr(0, text.find(separator));
    // "a,b" leaves "b". Without a separator the minimum stops at the end, so "a" and "a," both
    // leave nothing.
    text.remove_prefix(std::min(taken.size() + 1, text.size()));
    return taken;
}

std::string_view TakeLine(std::string_view& text)
{
    std::string_view line = TakeUntil(text, '\n');
    if (line.ends_with('\r'))
        line.remove_suffix(1);
    return line;
}

std::string_view SkipBlanks(std::string_view text)
{
    text.remove_prefix(std::min(text.find_first_not_of(kBlanks), text.size()));
    return text;
}

std::string_view TakeWord(std::string_view& text)
{
    text = SkipBlanks(text);
    const std::string_view word = text.substr(0, text.find_first_of(kBlanks));
    text = SkipBlanks(text.substr(word.size()));
    return word;
}

int LeadingNumber(std::string_view text)
{
    text = Trim(text);
    const bool negative = text.starts_with('-');
    if (negative || text.starts_with('+'))
        text.remove_prefix(1);
    int64_t magnitude = 0;
    // Stopping once the value exceeds INT_MAX keeps the 64-bit sum from overflowing however many
    // digits follow; the clamp then saturates.
    for (size_t i = 0; i < text.size() && IsDigit(text[i]) && magnitude <= INT_MAX; ++i)
        magnitude = magnitude * 10 + (text[i] - '0');
    return static_cast<int>(std::clamp<int64_t>(negative ? -magnitude : magnitude, INT_MIN, INT_MAX));
}

std::vector<uint8_t> BytesFromHex(std::string_view hex)
{
    // Past an odd end the piece is empty and counts as 0, so "ABC" gives AB C0.
    const auto digit = [&](size_t at) { return ParseNumber<uint8_t>(hex.substr(at, 1), 16).value_or(0); };
    std::vector<uint8_t> bytes;
    for (size_t at = 0; at < hex.size(); at += 2)
        bytes.push_back(static_cast<uint8_t>(digit(at) << 4 | digit(at + 1)));
    return bytes;
}

bool CopyText(std::span<char> target, std::string_view text)
{
    if (target.empty())
        return false;
    // One place is kept for the terminator: "abcd" into four characters gives "abc" and false.
    const size_t copied = text.copy(target.data(), target.size() - 1);
    target[copied] = '\0';
    return copied == text.size();
}

std::string Format(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(nullptr, 0, format, arguments);
    va_end(arguments);

    std::string text(static_cast<size_t>(std::max(length, 0)), '\0');
    // The measuring pass used up the arguments, so they are started again.
    va_start(arguments, format);
    std::vsnprintf(text.data(), text.size() + 1, format, arguments);
    va_end(arguments);
    return text;
}

} // namespace korvane
