#include "foundation/digest/base64.h"

namespace korvane {

int Base64_Encode(ByteView bytes, std::span<char> out)
{
    constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    if (Base64Length(bytes.size()) >= out.size())
        return -1;
    size_t length = 0;
    for (ByteReader in{bytes}; !in.AtEnd();) {
        const size_t count = std::min<size_t>(3, in.Remaining());
        const uint32_t group = in.BigEndian(count) << 8 * (3 - count);
        for (size_t i = 0; i < 4; ++i)
            out[length++] = i <= count ? kAlphabet[group >> (18 - 6 * i) & 0x3F] : '=';
    }
    out[length] = '\0';
    return static_cast<int>(length);
}

std::string Base64_Encode(ByteView bytes)
{
    std::string text(Base64Length(bytes.size()) + 1, '\0');
    Base64_Encode(bytes, text);
    text.pop_back();
    return text;
}

} // namespace korvane
