#include "streaming/rtsp/rtsp_login.h"

#include "foundation/base/text.h"
#include "foundation/digest/random.h"

#include <utility>

namespace korvane {

RtspLogin::RtspLogin(std::string peer, std::string user, std::string password, RtspAuthMode mode)
    : peer_{std::move(peer)}, user_{std::move(user)}, password_{std::move(password)}, mode_{mode}
{}

// Other sessions to the camera take counts on the same nonce, and a camera that has seen a higher one may refuse ours
// for that alone.
NonceOvertaken RtspLogin::Overtaken(bool answered) const
{
    if (!answered || mode_ != RtspAuthMode::Digest)
        return NonceOvertaken::No;
    return DigestNonceCountOvertaken(peer_, digest_.realm, digest_.nonce, answeredCount_,
                                     DigestHa1(user_, digest_.realm, password_));
}

RtspLogin::Verdict RtspLogin::TakeChallenge(std::string_view header, bool answered)
{
    const AuthChallenges offered = FindChallenges(header, "WWW-Authenticate");
    if (!offered.basic && !offered.digest && !offered.unanswerable)
        return Verdict::NoChallenge;
    // Without a login, or with none in a form that the server takes (SHA-256, MD5-sess), asking again changes nothing.
    if (givenUp_ || user_.empty() || offered.OnlyUnanswerable())
        return Verdict::Refused;

    const std::string_view answeredNonce =
        answered && mode_ == RtspAuthMode::Digest ? std::string_view{digest_.nonce} : std::string_view{};
    if (!attempts_.MayAnswer(offered, answered, answeredNonce, Overtaken(answered))) {
        givenUp_ = true;
        return Verdict::Refused;
    }
    if (offered.digest) {
        mode_ = RtspAuthMode::Digest;
        digest_ = *offered.digest;
    } else {
        mode_ = RtspAuthMode::Basic;
    }
    return Verdict::Answer;
}

std::string RtspLogin::AuthorizationLine(std::string_view method, std::string_view target)
{
    if (user_.empty() || mode_ == RtspAuthMode::None || givenUp_)
        return {};
    if (mode_ == RtspAuthMode::Basic)
        return "Authorization: Basic " + BasicCredentials(user_, password_) + "\r\n";

    // A camera may hand the same nonce to every session, so the count goes on from the last session's.
    answeredCount_ = DigestNextNonceCount(peer_, digest_.realm, digest_.nonce);
    const std::string count = DigestNonceCount(answeredCount_);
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
