// Percent-encoding of texts that go into URLs and form bodies, and the pieces of RFC 3986 that resolving a reference
// needs. Stateless.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace korvane {

enum class UrlEncoding {
    // Preset and window names: only letters, digits, "-", "_" and the bytes of double-byte characters stay.
    Name,
    // A parameter's value: only what would end or change the parameter is encoded.
    Value,
    // A whole path with its query: only blanks and control characters are encoded.
    Target,
    // A command from the host, which may have encoded it already: blanks, control characters and "#" are encoded.
    Command,
    // The same for one value, in which "&" is encoded too.
    CommandValue,
    // The user part of a SIP URI: only letters, digits, "-" and "_" stay.
    Unreserved,
};

// Hexadecimal digits are written in lower case.
std::string UrlEncode(std::string_view text, UrlEncoding encoding);

// Replaces every %xx. A "%" without two hexadecimal digits, and "+", stay as they are.
std::string UrlDecode(std::string_view text);

// The host as it stands in a URL or a Host field: an IPv6 literal gets its brackets.
std::string UrlHost(std::string_view host);

// "scheme://host:port", with an IPv6 literal in brackets: what tells apart the peers whose logins and nonce counts
// are kept, the same for every client that talks to one peer.
std::string UrlOrigin(bool secure, std::string_view host, uint16_t port);

// False when the text holds something that would end the host within a URL or a header line.
bool IsPlainHost(std::string_view host);

// RFC 3986 §3.1: whether a reference begins with a scheme: a letter, then letters, digits, "+", "-" and ".", up to a
// ":" that comes before any "/" or "?".
bool HasUrlScheme(std::string_view reference);

// RFC 3986 §5.2.4: the path without its "." and ".." segments. Above the root, ".." stays at the root.
std::string RemoveDotSegments(std::string_view path);

} // namespace korvane
