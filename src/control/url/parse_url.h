// Splits the URLs that hosts and pages give the control. Nothing is decoded, and any text gives some result.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvane {

inline constexpr size_t kMaxUrlLength = 2048; // what follows is ignored

enum class UrlScheme { None, Http, Https, Rtsp };

struct UrlLogin {
    std::wstring user;
    std::wstring password;
};

struct ParsedUrl {
    UrlScheme scheme = UrlScheme::None; // without one the text is read as "host/path", or as a path alone
    std::optional<UrlLogin> login;      // only when the user part holds a ':'
    std::wstring host;                  // an IPv6 literal without its brackets
    uint16_t port = 0;                  // 0 when none, or none from 1 to 65535, is given
    std::wstring path;                  // with its query, without a fragment; empty or beginning with '/'

    // The given port, else the scheme's; 0 without either.
    uint16_t PortOrDefault() const;
};

ParsedUrl ParseUrl(std::wstring_view url);

// A fragment names a part of what the server sends, and is never sent itself (RFC 3986 §3.5): a server may refuse a
// request that holds one.
std::wstring_view WithoutFragment(std::wstring_view url);

} // namespace korvane
