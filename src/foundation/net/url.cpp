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

std::string UrlOrigin(bool secure, std::string_view host, uint16_t port)
{
    return Format("%s://%s:%u", secure ? "https" : "http", UrlHost(host).c_str(), port);
}

bool IsPlainHost(std::string_view host)
{
    return !HasControlCharacter(host) && host.find_first_of(" /\\?#@") == std::string_view::npos;
}

bool HasUrlScheme(std::string_view reference)
{
    const size_t colon = reference.find(':');
    if (colon == 0 || colon == reference.npos || colon > reference.find_first_of("/?"))
        return false;
    const auto isLetter = [](char c) { return ToLower(c) >= 'a' && ToLower(c) <= 'z'; };
    if (!isLetter(reference[0]))
        return false;
    for (const char c : reference.substr(0, colon)) {
        if (!isLetter(c) && !IsDigit(c) && c != '+' && c != '-' && c != '.')
            return false;
    }
    return true;
}

std::string RemoveDotSegments(std::string_view path)
{
    std::string output;
    const auto dropLastSegment = [&] { output.erase(std::min(output.size(), output.rfind('/'))); };
    while (!path.empty()) {
        if (path.starts_with("../") || path.starts_with("./")) {
            path.remove_prefix(path.find('/') + 1);
        } else if (path.starts_with("/./") || path == "/.") {
            path = path.size() == 2 ? "/" : path.substr(2);
        } else if (path.starts_with("/../") || path == "/..") {
            path = path.size() == 3 ? "/" : path.substr(3);
            dropLastSegment();
        } else if (path == "." || path == "..") {
            path = {};
        } else {
            const size_t end = path.find('/', 1);
            output.append(path.substr(0, end));
            path.remove_prefix(std::min(end, path.size()));
        }
    }
    return output;
}

} // namespace korvane
