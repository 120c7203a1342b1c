// ASCII text handling for protocols and files. Nothing here depends on the host's locale, and only the functions that
// return a std::string allocate.
#pragma once

#include <charconv>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Lets the compiler check the arguments of a printf-like function.
#if defined(__MINGW32__) && !defined(__clang__)
#define KORVANE_PRINTF(formatIndex) __attribute__((format(gnu_printf, formatIndex, (formatIndex) + 1)))
#else
#define KORVANE_PRINTF(formatIndex) __attribute__((format(printf, formatIndex, (formatIndex) + 1)))
#endif

namespace korvane {

constexpr bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

constexpr char ToLower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsNoCase(std::string_view a, std::string_view b);
bool StartsWithNoCase(std::string_view text, std::string_view prefix);
bool EndsWithNoCase(std::string_view text, std::string_view suffix);
size_t FindNoCase(std::string_view text, std::string_view wanted, size_t from = 0);

// Without blanks, tabs, CR and LF at either end.
std::string_view Trim(std::string_view text);

// Takes everything before the first separator (or all there is) off the front of `text`, and drops the separator.
std::string_view TakeUntil(std::string_view& text, char separator);

// Takes one line off the front of `text` and returns it without its LF or CR LF.
std::string_view TakeLine(std::string_view& text);

// Without the blanks and tabs at its front.
std::string_view SkipBlanks(std::string_view text);

// Takes the first word off the front of `text`: what runs up to a blank or a tab, after any blanks in front of it. The
// blanks behind it go too, so that `text` begins with the next word.
std::string_view TakeWord(std::string_view& text);

// The whole text as a number; nothing when it holds anything else or does not fit the type.
template <typename Integer>
std::optional<Integer> ParseNumber(std::string_view text, int base = 10)
{
    Integer value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (error != std::errc{} || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// The text, without blanks, tabs and line ends around it, as a number; 0 and false when it is none.
template <typename Integer>
bool ReadNumber(std::string_view text, Integer& value, int base = 10)
{
    const auto number = ParseNumber<Integer>(Trim(text), base);
    value = number.value_or(0);
    return number.has_value();
}

// The number a text begins with, after blanks and with an optional sign; 0 when there is none. Saturates.
int LeadingNumber(std::string_view text);

// Each two hexadecimal digits make a byte, the first the high half; a lone last digit makes the high half of one.
// Anything else counts as the digit 0.
std::vector<uint8_t> BytesFromHex(std::string_view hex);

// Copies as much as fits and always terminates. False when the text was cut.
bool CopyText(std::span<char> target, std::string_view text);

std::string Format(const char* format, ...) KORVANE_PRINTF(1);

} // namespace korvane
