#include "streaming/rtsp/rtsp_login.h"

#include "foundation/base/text.h"
#include "foundation/digest/random.h"

#include <utility>

namespace korvane {

RtspLogin::RtspLogin(std::string peer, std::string user, std::string password, RtspAuthMode mode)
    : peer_{std::move(peer)}, user_{std::move(user)}, password_{std::move(password)}, mode_{mode}
{}

RtspLogin::Challenge RtspLogin::TakeChallenge(std::string_view header)
{
    AuthChallenges offered = FindChallenges(header, "WWW-Authenticate");
    if (!offered.digest && !offered.basic)
        return Challenge::Unusable;

    const RtspAuthMode before = std::exchange(mode_, offered.digest ? RtspAuthMode::Digest : RtspAuthMode::Basic);
    if (offered.digest)
        digest_ = std::move(*offered.digest);
    if (mode_ != before)
        return Challenge::NewScheme;
    return mode_ == RtspAuthMode::Digest && digest_.stale ? Challenge::StaleNonce : Challenge::SameScheme;
}

std::string RtspLogin::AuthorizationLine(std::string_view method, std::string_view target)
{
    if (user_.empty() || mode_ == RtspAuthMode::None)
        return {};
    if (mode_ == RtspAuthMode::Basic)
        return "Authorization: Basic " + BasicCredentials(user_, password_) + "\r\n";

    // A camera may hand the same nonce to every session, so the count goes on from the last session's.
    const std::string count = DigestNonceCount(DigestNextNonceCount(peer_, digest_.realm, digest_.nonce));
    const std::string clientNonce = RandomNonce();
    const std::string response = DigestResponse(DigestHa1(user_, digest_.realm, password_),
                                                {method, target, digest_.nonce, digest_.qop, count, clientNonce});
    std::string line =
        Format(R"(Authorization: Digest username="%s",realm="%s",nonce="%s",uri="%s",)", EscapeQuoted(user_).c_str(),
               EscapeQuoted(digest_.realm).c_str(), EscapeQuoted(digest_.nonce).c_str(), EscapeQuoted(target).c_str());
    if (!digest_.qop.empty())
        line += Format(R"(qop="%s",nc=%s,cnonce="%s",)", digest_.qop.c_str(), count.c_str(), clientNonce.c_str());
    line += "response=\"" + response + '"';
    if (!digest_.opaque.empty())
        line += ",opaque=\"" + EscapeQuoted(digest_.opaque) + '"';
    return line + "\r\n";
}

} // namespace korvane
