#include "streaming/parsers/user_data.h"

namespace korvane {
namespace {

constexpr size_t kMaxText = 63;
constexpr size_t kMaxHeader = 1023;

// Passes over zero bytes, which stand before the items and may pad the block behind them.
ByteView WithoutLeadingZeros(ByteView bytes)
{
    return {std::ranges::find_if(bytes, [](uint8_t byte) { return byte != 0; }), bytes.end()};
}

} // namespace

std::optional<FieldMode> MediaDataParser_ReadFieldMode(ByteReader& in)
{
    constexpr std::pair<std::string_view, FieldMode> kNames[] = {{"Field Mode", {true, false}},
                                                                 {"FM_PG Mode", {false, false}},
                                                                 {"FL_PG Mode", {true, false}},
                                                                 {"FM_IL Mode", {false, true}},
                                                                 {"FL_IL Mode", {true, true}}};
    for (const auto& [name, mode] : kNames) {
        if (AsText(in.Rest()).starts_with(name)) {
            in.Skip(name.size());
            return mode;
        }
    }
    return std::nullopt;
}

std::optional<uint32_t> UserData_ReadLength(ByteReader& in)
{
    constexpr uint32_t kLongForm = 0x80;
    constexpr uint32_t kCountedBits = 0xFFFFFF;
    uint32_t value = in.U8();
    if (value >= kLongForm) {
        const size_t size = value - kLongForm;
        if (size == 0 || size > sizeof value)
            return std::nullopt;
        value = in.BigEndian(size) & kCountedBits;
    }
    return in.Ok() ? std::optional{value} : std::nullopt;
}

Result UserData_Parse(ByteView block, TUserDataRecord* record)
{
    ByteReader in{WithoutLeadingZeros(block)};
    if (!record || in.AtEnd() || block.size() > kUserDataMaxBlock)
        return kFailed;

    TUserDataRecord found = *record;
    while (!WithoutLeadingZeros(in.Rest()).empty()) {
        const auto tag = UserData_ReadLength(in);
        const auto length = UserData_ReadLength(in);
        const ByteView value = in.Bytes(length.value_or(0));
        if (!tag || !length || !in.Ok())
            return kFailed;
        if (tag == kUserDataTagHeader)
            found.header = value.first(std::min(value.size(), kMaxHeader));
        else if (tag == kUserDataTagText)
            found.text = AsText(value).substr(0, kMaxText);
        else if (tag == kUserDataTagConfig)
            found.config = value;
    }
    *record = found;
    return kOk;
}

} // namespace korvane
