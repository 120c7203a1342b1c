// Where an HTTP redirect leads, and whether a login may be taken there. Stateless.
//
// A Location field is hostile text. What a browser and a server might read in different ways (a user part, a
// backslash, a blank, a control character, a scheme without its "//") is refused rather than guessed at.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvane {

inline constexpr uint16_t kHttpDefaultPort = 80;
inline constexpr uint16_t kHttpsDefaultPort = 443;

struct HttpLocation {
    bool secure = false;
    std::string host;  // an IPv6 literal without its brackets
    uint16_t port = 0; // never 0 in a resolved target
    std::string path;  // from its "/" on, with the query

    bool operator==(const HttpLocation&) const = default;
};

// The target of a Location field in the answer to a request for `from` (RFC 9110 §10.2.2), resolved as RFC 3986 §5.2
// says, except that dot segments are left to the server; nothing for what is not a plain http or https reference.
// The fragment is dropped.
std::optional<HttpLocation> ResolveLocation(const HttpLocation& from, std::string_view location);

// Whether a login given for `from` may go along to `to`: the same host, compared without case, and the same port, by
// the same scheme or up from http to https. An upgrade from http's default port may go to https's. A login never goes
// down from https to http, where anyone on the way could read it.
bool KeepsLogin(const HttpLocation& from, const HttpLocation& to);

} // namespace korvane
