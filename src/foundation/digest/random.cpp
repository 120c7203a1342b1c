#include "foundation/digest/random.h"

#include "foundation/digest/base64.h"
#include "foundation/digest/md5.h"

#include <random>

namespace korvane {
namespace {

std::array<uint8_t, 16> RandomBlock()
{
    std::array<uint8_t, 16> block;
    for (ByteWriter out{block}; out.Remaining() > 0;)
        out.U32BE(RandomWord());
    return block;
}

} // namespace

uint32_t RandomWord()
{
    return std::random_device{}();
}

std::string RandomNonce()
{
    return MD5_HexOfStrings({AsText(RandomBlock())});
}

std::string RandomSessionCookie()
{
    const std::string text = Base64_Encode(Md5(RandomBlock()));
    return text.substr(0, text.find('='));
}

} // namespace korvane
