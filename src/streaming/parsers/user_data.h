// What the maker's servers put into a picture's user data: a capture-mode name and a block of tagged items.
// Pure functions; the views they return point into their input.
#pragma once

#include "foundation/base/bytes.h"
#include "foundation/base/result.h"

#include <optional>

namespace korvane {

struct FieldMode {
    bool fields = false; // the two fields lie one above the other
    bool interlaced = false;

    bool operator==(const FieldMode&) const = default;
};

// Consumes a capture-mode name when one is next.
std::optional<FieldMode> MediaDataParser_ReadFieldMode(ByteReader& in);

inline constexpr uint32_t kUserDataTagHeader = 1;
inline constexpr uint32_t kUserDataTagText = 2;
inline constexpr uint32_t kUserDataTagConfig = 3;
inline constexpr size_t kUserDataMaxBlock = 1104;

struct TUserDataRecord {
    std::optional<ByteView> header;       // a DataPacket header
    std::optional<std::string_view> text; // at most 63 characters
    std::optional<ByteView> config;
};

// A tag or a length.
std::optional<uint32_t> UserData_ReadLength(ByteReader& in);
// kFailed leaves the record as it was.
Result UserData_Parse(ByteView block, TUserDataRecord* record);

} // namespace korvane
