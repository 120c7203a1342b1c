#include "foundation/digest/md5.h"

#include <bit>

namespace korvane {
namespace {

constexpr size_t kBlockSize = 64;
constexpr size_t kLengthSize = 8;

// floor(2^32 * |sin(i + 1)|)
constexpr uint32_t kSines[64] = {
    0xD76AA478, 0xE8C7B756, 0x242070DB, 0xC1BDCEEE, 0xF57C0FAF, 0x4787C62A, 0xA8304613, 0xFD469501,
    0x698098D8, 0x8B44F7AF, 0xFFFF5BB1, 0x895CD7BE, 0x6B901122, 0xFD987193, 0xA679438E, 0x49B40821,
    0xF61E2562, 0xC040B340, 0x265E5A51, 0xE9B6C7AA, 0xD62F105D, 0x02441453, 0xD8A1E681, 0xE7D3FBC8,
    0x21E1CDE6, 0xC33707D6, 0xF4D50D87, 0x455A14ED, 0xA9E3E905, 0xFCEFA3F8, 0x676F02D9, 0x8D2A4C8A,
    0xFFFA3942, 0x8771F681, 0x6D9D6122, 0xFDE5380C, 0xA4BEEA44, 0x4BDECFA9, 0xF6BB4B60, 0xBEBFBC70,
    0x289B7EC6, 0xEAA127FA, 0xD4EF3085, 0x04881D05, 0xD9D4D039, 0xE6DB99E5, 0x1FA27CF8, 0xC4AC5665,
    0xF4292244, 0x432AFF97, 0xAB9423A7, 0xFC93A039, 0x655B59C3, 0x8F0CCC92, 0xFFEFF47D, 0x85845DD1,
    0x6FA87E4F, 0xFE2CE6E0, 0xA3014314, 0x4E0811A1, 0xF7537E82, 0xBD3AF235, 0x2AD7D2BB, 0xEB86D391,
};
constexpr int kShifts[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

void HttpMD5_Transform(Md5Context& context)
{
    uint32_t words[16];
    ByteReader in{context.block};
    for (uint32_t& word : words)
        word = in.U32LE();

    auto [a, b, c, d] = context.state;
    for (unsigned i = 0; i < std::size(kSines); ++i) {
        const unsigned round = i / 16;
        uint32_t mixed;
        switch (round) {
        case 0: mixed = ((b & c) | (~b & d)) + words[i]; break;
        case 1: mixed = ((d & b) | (~d & c)) + words[(5 * i + 1) % 16]; break;
        case 2: mixed = (b ^ c ^ d) + words[(3 * i + 5) % 16]; break;
        default: mixed = (c ^ (b | ~d)) + words[7 * i % 16]; break;
        }
        const uint32_t next = b + std::rotl(a + mixed + kSines[i], kShifts[round][i % 4]);
        a = d;
        d = c;
        c = b;
        b = next;
    }
    context.state = {context.state[0] + a, context.state[1] + b, context.state[2] + c, context.state[3] + d};
}

} // namespace

void HttpMD5_Init(Md5Context& context)
{
    context = {.byteCount = 0, .state = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476}, .block = {}};
}

void HttpMD5_Update(Md5Context& context, ByteView bytes)
{
    for (const uint8_t byte : bytes) {
        context.block[context.byteCount++ % kBlockSize] = byte;
        if (context.byteCount % kBlockSize == 0)
            HttpMD5_Transform(context);
    }
}

Md5Digest HttpMD5_Final(Md5Context& context)
{
    uint8_t padding[kBlockSize + kLengthSize];
    ByteWriter tail{padding};
    tail.U8(0x80);
    tail.Zeros((2 * kBlockSize - kLengthSize - 1 - context.byteCount % kBlockSize) % kBlockSize);
    tail.U64LE(context.byteCount * 8);
    HttpMD5_Update(context, tail.Written());

    Md5Digest digest;
    ByteWriter out{digest};
    for (const uint32_t word : context.state)
        out.U32LE(word);
    context = {};
    return digest;
}

Md5Digest Md5(ByteView bytes)
{
    Md5Context context;
    HttpMD5_Init(context);
    HttpMD5_Update(context, bytes);
    return HttpMD5_Final(context);
}

std::string MD5_HexOfStrings(std::initializer_list<std::string_view> texts)
{
    Md5Context context;
    HttpMD5_Init(context);
    for (const std::string_view text : texts)
        HttpMD5_Update(context, AsBytes(text));

    constexpr std::string_view kDigits = "0123456789abcdef";
    std::string hex;
    for (const uint8_t byte : HttpMD5_Final(context))
        hex += {kDigits[byte >> 4], kDigits[byte & 0xF]};
    return hex;
}

} // namespace korvane
