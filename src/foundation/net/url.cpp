#include "foundation/net/url.h"

#include "foundation/base/text.h"
#include "foundation/digest/auth.h"

namespace korvane {
namespace {

constexpr uint8_t kFirstLeadByte = 0x80;
// No double-byte code page has a trail byte below this, and all of a URL's delimiters but "@" are below it.
constexpr uint8_t kFirstTrailByte = 0x40;

bool Stays(char c, UrlEncoding encoding)
{
    if (c == ' ' || HasControlCharacter({&c, 1}))
        return false;
    if (encoding == UrlEncoding::Value)
        return std::string_view{"&=+%#?"}.find(c) == std::string_view::npos;
    if (encoding == UrlEncoding::Command || encoding == UrlEncoding::CommandValue)
        return c != '#' && (c != '&' || encoding == UrlEncoding::Command);
    if (encoding == UrlEncoding::Target || (encoding == UrlEncoding::Name && static_cast<uint8_t>(c) >= kFirstLeadByte))
        return true;
    return IsDigit(c) || (ToLower(c) >= 'a' && ToLower(c) <= 'z') || c == '-' || c == '_';
}

} // namespace

std::string UrlEncode(std::string_view text, UrlEncoding encoding)
{
    std::string encoded;
    bool afterLeadByte = false;
    for (const char c : text) {
        const auto byte = static_cast<uint8_t>(c);
        const bool trailByte = afterLeadByte && byte >= kFirstTrailByte;
        afterLeadByte = encoding != UrlEncoding::Unreserved && !trailByte && byte >= kFirstLeadByte;
        if (Stays(c, trailByte ? UrlEncoding::Target : encoding))
            encoded += c;
        else
            encoded += Format("%%%02x", byte);
    }
    return encoded;
}

std::string UrlDecode(std::string_view text)
{
    std::string decoded;
    while (!text.empty()) {
        const auto byte =
            text[0] == '%' && text.size() >= 3 ? ParseNumber<uint8_t>(text.substr(1, 2), 16) : std::nullopt;
        decoded += byte ? static_cast<char>(*byte) : text[0];
        text.remove_prefix(byte ? 3 : 1);
    }
    return decoded;
}

std::string UrlHost(std::string_view host)
{
    const bool bareIpv6 = host.find(':') != std::string_view::npos && !host.starts_with('[');
    return bareIpv6 ? std::string{"["}.append(host).append("]") : std::string{host};
}

bool IsPlainHost(std::string_view host)
{
    return !HasControlCharacter(host) && host.find_first_of(" /\\?#@") == std::string_view::npos;
}

} // namespace korvane
