// Base64 (RFC 4648: the standard alphabet, padded with "="). Stateless.
#pragma once

#include "foundation/base/bytes.h"

#include <string>

namespace korvane {

constexpr size_t Base64Length(size_t byteCount)
{
    return (byteCount + 2) / 3 * 4;
}

// Writes the text and its terminator. Returns the number of characters, or -1 when they do not fit.
int Base64_Encode(ByteView bytes, std::span<char> out);

std::string Base64_Encode(ByteView bytes);

inline std::string HttpClient_Base64Encode(ByteView bytes)
{
    return Base64_Encode(bytes);
}

} // namespace korvane
