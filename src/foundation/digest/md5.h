// MD5 (RFC 1321), for Digest authentication and session cookies. The caller owns the context.
#pragma once

#include "foundation/base/bytes.h"

#include <array>
#include <initializer_list>
#include <string>

namespace korvane {

using Md5Digest = std::array<uint8_t, 16>;

struct Md5Context {
    uint64_t byteCount;
    std::array<uint32_t, 4> state;
    std::array<uint8_t, 64> block;
};

void HttpMD5_Init(Md5Context& context);
void HttpMD5_Update(Md5Context& context, ByteView bytes);
Md5Digest HttpMD5_Final(Md5Context& context);

Md5Digest Md5(ByteView bytes);

// The digest of the texts joined together, as 32 lower-case hexadecimal digits.
std::string MD5_HexOfStrings(std::initializer_list<std::string_view> texts);

inline std::string HttpMD5_HexOfStrings(std::initializer_list<std::string_view> texts)
{
    return MD5_HexOfStrings(texts);
}

} // namespace korvane
