// Basic and Digest authentication (RFC 2617, MD5) as HTTP, RTSP and SIP share it: reading challenges and computing
// answers. Each protocol lays out its own Authorization line. Stateless.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace korvane {

inline constexpr size_t kMaxDigestValueLength = 255;

// The parameters of one Digest challenge or answer, unquoted. None holds a control character.
struct DigestChallenge {
    std::string realm;
    std::string nonce;
    std::string qop; // "auth" when that was offered, else empty
    std::string opaque;
    bool stale = false;

    // Only in an Authorization value.
    std::string username;
    std::string uri;
    std::string response;
};

struct AuthChallenges {
    bool basic = false;
    // The first one that we can answer: MD5, a realm and a nonce, and "auth" among its qop values if it has any.
    std::optional<DigestChallenge> digest;
    // Some challenge was offered that we cannot answer (MD5-sess, SHA-256, auth-int alone, a scheme unknown to us).
    bool unanswerable = false;

    // Nothing here that a login could answer, although the peer asked for one.
    bool OnlyUnanswerable() const { return !basic && !digest && unanswerable; }
};

// Reads one field value such as `Digest realm="r", nonce="n"`, which may hold several challenges.
AuthChallenges ParseChallenges(std::string_view fieldValue);

// Reads every field of that name ("WWW-Authenticate", "Proxy-Authenticate") in a header, and no other.
AuthChallenges FindChallenges(std::string_view header, std::string_view fieldName);

// Takes the header up to and including its next field of that name (in any case) off the front of `header` and
// returns the trimmed value with its continuation lines. Stops at the empty line that ends the header.
std::optional<std::string_view> TakeHeaderField(std::string_view& header, std::string_view name);

inline std::optional<std::string_view> FindHeaderField(std::string_view header, std::string_view name)
{
    return TakeHeaderField(header, name);
}

// How often one request over HTTP, or one connect over RTSP, answers a peer's challenges. Cameras lock an account
// after a few wrong answers, so a refused answer gets at most one more, and only to a fresh nonce: the one that we
// answered may have run out. A nonce that the peer calls stale (RFC 7616 §3.3), and replaces, was no refusal of the
// password, and is answered again while the challenges last; a peer that calls stale the very nonce that it hands
// again has refused the answer. A count that another request has `overtaken` may have reached the peer after that
// one, and been refused for that alone: its nonce is then as good as a fresh one, and once it has passed a login it is
// no refusal.
enum class NonceOvertaken { No, Yes, AfterAPass };

struct LoginAttempts {
    static constexpr uint32_t kMostChallenges = 5;

    uint32_t challenges = 0;
    uint32_t refusals = 0;

    // `answered` when the request that drew this challenge carried our answer, to `answeredNonce` for Digest.
    bool MayAnswer(const AuthChallenges& offered, bool answered, std::string_view answeredNonce,
                   NonceOvertaken overtaken);
    // The peer took an answer, so the login is right. What it challenges or refuses after that comes of nonces that
    // run out on a long session, which many peers replace without calling them stale: all is counted anew.
    void Passed() { challenges = refusals = 0; }
};

struct DigestRequest {
    std::string_view method;
    std::string_view uri;
    std::string_view nonce;
    std::string_view qop = {}; // when empty, the next two are not used
    std::string_view nonceCount = {};
    std::string_view clientNonce = {}; // RandomNonce() makes one
};

std::string DigestHa1(std::string_view user, std::string_view realm, std::string_view password);
std::string DigestResponse(std::string_view ha1, const DigestRequest& request);
// Eight hexadecimal digits.
std::string DigestNonceCount(uint32_t count);

// RFC 7616 §3.4: the nonce count of the next request on one nonce of one peer. It rises with every request made on
// that nonce, by any client in the process, so that a server that remembers the counts it has seen never sees one
// twice. Kept for the few nonces used last only; a forgotten one starts again at 1, as a server's expired nonce does.
// Any thread may ask.
uint32_t DigestNextNonceCount(std::string_view peer, std::string_view realm, std::string_view nonce);
// Whether a request has taken a count above `sent` on that nonce since, which a peer that saw it first may have
// refused ours for, and whether the peer has passed an answer with our `login` (its HA1) on that nonce, so that the
// login is right for it.
// Whether it has passed is known only once the answers that overtook ours have come back: given `patienceMs`, the
// call waits for those that a DigestNonceTicket holds, until one passes or none is left, and asks `givenUp` every
// kNonceWaitStepMs whether to stop waiting.
inline constexpr uint32_t kNonceWaitStepMs = 50;
NonceOvertaken DigestNonceCountOvertaken(std::string_view peer, std::string_view realm, std::string_view nonce,
                                         uint32_t sent, std::string_view login, uint32_t patienceMs = 0,
                                         const std::function<bool()>& givenUp = {});

// One answer on a nonce on its way to the peer: it takes the next count, and is settled when the peer's answer to it
// has come, or when the request gives up on it (at the latest when the ticket goes). Requests that it overtook wait
// for it to settle before they take their refusal for the password's.
class DigestNonceTicket {
public:
    DigestNonceTicket() = default;
    // `login` is the HA1 of the answer.
    DigestNonceTicket(std::string_view peer, std::string_view realm, std::string_view nonce, std::string login);
    DigestNonceTicket(DigestNonceTicket&& other) noexcept;
    DigestNonceTicket& operator=(DigestNonceTicket&& other) noexcept;
    ~DigestNonceTicket();

    uint32_t Count() const { return count_; }
    const std::string& Login() const { return login_; }
    // `passed` when the peer took the answer.
    void Settle(bool passed);

private:
    std::string key_;
    std::string login_;
    uint32_t count_ = 0;
    bool onItsWay_ = false;
};

// What follows "Basic " in an Authorization value.
std::string BasicCredentials(std::string_view user, std::string_view password);

// The text as it must stand between double quotes.
std::string EscapeQuoted(std::string_view text);

// Texts for which this is true could end a line on the wire, and must be refused.
bool HasControlCharacter(std::string_view text);

} // namespace korvane
