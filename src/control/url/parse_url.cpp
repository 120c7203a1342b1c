#include "control/url/parse_url.h"

#include <algorithm>

namespace korvane {
namespace {

struct Scheme {
    UrlScheme scheme;
    std::wstring_view prefix;
    uint16_t port;
};
constexpr Scheme kSchemes[] = {
    {UrlScheme::Http, L"http://", 80}, {UrlScheme::Https, L"https://", 443}, {UrlScheme::Rtsp, L"rtsp://", 554}};

UrlScheme TakeScheme(std::wstring_view& url)
{
    const auto lower = [](wchar_t c) -> wchar_t { return c >= L'A' && c <= L'Z' ? c - L'A' + L'a' : c; };
    for (const Scheme& known : kSchemes) {
        if (std::ranges::equal(url.substr(0, known.prefix.size()), known.prefix, {}, lower)) {
            url.remove_prefix(known.prefix.size());
            return known.scheme;
        }
    }
    return UrlScheme::None;
}

// Of several user parts the last one with a ':' counts.
std::optional<UrlLogin> TakeLogin(std::wstring_view& authority)
{
    std::optional<UrlLogin> login;
    for (size_t at; (at = authority.find(L'@')) != authority.npos; authority.remove_prefix(at + 1)) {
        const std::wstring_view part = authority.substr(0, at);
        if (const size_t colon = part.rfind(L':'); colon != part.npos)
            login = UrlLogin{std::wstring{part.substr(0, colon)}, std::wstring{part.substr(colon + 1)}};
    }
    return login;
}

std::wstring_view TakeHost(std::wstring_view& authority)
{
    const size_t bracket = authority.starts_with(L'[') ? authority.find(L']') : authority.npos;
    const bool literal = bracket != authority.npos;
    const std::wstring_view host =
        literal ? authority.substr(1, bracket - 1) : authority.substr(0, authority.find(L':'));
    authority.remove_prefix(literal ? bracket + 1 : host.size());
    return host;
}

uint16_t ReadPort(std::wstring_view digits)
{
    uint32_t port = 0;
    for (const wchar_t c : digits) {
        if (c < L'0' || c > L'9')
            break;
        port = port * 10 + (c - L'0');
        if (port > UINT16_MAX)
            return 0;
    }
    return static_cast<uint16_t>(port);
}

} // namespace

uint16_t ParsedUrl::PortOrDefault() const
{
    const Scheme* known = std::ranges::find(kSchemes, scheme, &Scheme::scheme);
    return port != 0 || known == std::end(kSchemes) ? port : known->port;
}

std::wstring_view WithoutFragment(std::wstring_view url)
{
    return url.substr(0, url.find(L'#'));
}

ParsedUrl ParseUrl(std::wstring_view url)
{
    url = WithoutFragment(url.substr(0, kMaxUrlLength));
    ParsedUrl parsed;
    parsed.scheme = TakeScheme(url);

    std::wstring_view authority = url.substr(0, url.find_first_of(L"/?"));
    const std::wstring_view rest = url.substr(authority.size());
    if (rest.starts_with(L'/'))
        parsed.path = rest;
    else if (rest.starts_with(L'?'))
        parsed.path.assign(1, L'/').append(rest);

    parsed.login = TakeLogin(authority);
    parsed.host = TakeHost(authority);
    if (authority.starts_with(L':'))
        parsed.port = ReadPort(authority.substr(1));
    return parsed;
}

} // namespace korvane
