#include "foundation/net/redirect.h"

#include "foundation/base/text.h"
#include "foundation/digest/auth.h"
#include "foundation/net/url.h"

namespace korvane {
namespace {

constexpr std::string_view kHttpPrefix = "http://";
constexpr std::string_view kHttpsPrefix = "https://";

// A reference without an authority, merged with the path that it replaces (RFC 3986 §5.2.2 and §5.2.3).
std::string MergePath(std::string_view base, std::string_view reference)
{
    if (reference.starts_with('/'))
        return std::string{reference};
    const std::string_view basePath = base.substr(0, base.find('?'));
    if (reference.starts_with('?'))
        return std::string{basePath}.append(reference);
    return std::string{basePath.substr(0, basePath.rfind('/') + 1)}.append(reference);
}

// Host and port, without a user part, which no camera needs and which hides the true host from a reader in a hurry.
bool ReadAuthority(std::string_view authority, HttpLocation& target)
{
    const bool bracketed = authority.starts_with('[');
    const size_t hostEnd = bracketed ? authority.find(']') : authority.find(':');
    if (bracketed && hostEnd == authority.npos)
        return false;
    const std::string_view host = authority.substr(bracketed, hostEnd - bracketed);
    const std::string_view rest = authority.substr(std::min(authority.size(), hostEnd + bracketed));
    // A "%" would be decoded by some readers and not by others.
    if (host.empty() || !IsPlainHost(host) || host.find_first_of("[]%") != host.npos)
        return false;
    if (!rest.empty() && !rest.starts_with(':'))
        return false;
    // RFC 3986 §3.2.3: an empty port is the scheme's default.
    const std::string_view digits = rest.empty() ? "" : rest.substr(1);
    const auto port = digits.empty() ? (target.secure ? kHttpsDefaultPort : kHttpDefaultPort)
                                     : ParseNumber<uint16_t>(digits).value_or(0);
    if (port == 0)
        return false;
    target.host = host;
    target.port = port;
    return true;
}

} // namespace

std::optional<HttpLocation> ResolveLocation(const HttpLocation& from, std::string_view location)
{
    location = Trim(location);
    location = location.substr(0, location.find('#'));
    if (location.empty() || HasControlCharacter(location) || location.find_first_of(" \\") != location.npos)
        return std::nullopt;

    HttpLocation to = from;
    if (StartsWithNoCase(location, kHttpPrefix) || StartsWithNoCase(location, kHttpsPrefix)) {
        to.secure = StartsWithNoCase(location, kHttpsPrefix);
        location.remove_prefix(to.secure ? kHttpsPrefix.size() : kHttpPrefix.size());
    } else if (location.starts_with("//")) {
        location.remove_prefix(2); // the scheme stays
    } else if (HasUrlScheme(location)) {
        return std::nullopt;
    } else {
        to.path = MergePath(from.path, location);
        return to;
    }

    const std::string_view authority = location.substr(0, location.find_first_of("/?"));
    const std::string_view path = location.substr(authority.size());
    if (!ReadAuthority(authority, to))
        return std::nullopt;
    to.path = path.starts_with('/') ? std::string{path} : "/" + std::string{path};
    return to;
}

bool KeepsLogin(const HttpLocation& from, const HttpLocation& to)
{
    if (!EqualsNoCase(from.host, to.host) || (from.secure && !to.secure))
        return false;
    const bool upgrade = !from.secure && to.secure;
    return from.port == to.port || (upgrade && from.port == kHttpDefaultPort && to.port == kHttpsDefaultPort);
}

} // namespace korvane
