#include "foundation/http/request.h"

#include "foundation/base/text.h"
#include "foundation/digest/random.h"
#include "foundation/net/url.h"

#include <algorithm>
#include <utility>

namespace korvane {
namespace {

using Scheme = HttpAuthState::Scheme;

enum StatusCode { kHttpOk = 200, kUnauthorized = 401, kNotFound = 404, kProxyUnauthorized = 407, kUnavailable = 503 };
constexpr std::string_view kChunked = "chunked";

const char* Method(const HttpTarget& target)
{
    return target.IsPost() ? "POST" : "GET";
}

std::string RootedPath(const HttpTarget& target)
{
    return UrlEncode(target.path.starts_with('/') ? target.path : "/" + target.path, UrlEncoding::Target);
}

// The path and query as the server sees them.
std::string OriginTarget(const HttpTarget& target)
{
    return RootedPath(target) + UrlEncode(target.extra, UrlEncoding::Target);
}

// What the request line names: through a proxy the whole URL (RFC 9112 §3.2.2), which the proxy turns back into the
// origin's form when it passes the request on.
std::string RequestTarget(const HttpTarget& target, bool useProxy)
{
    if (!useProxy)
        return OriginTarget(target);
    return UrlOrigin(target.secure, target.host, target.port) + OriginTarget(target);
}

std::string RequestLine(const HttpTarget& target, bool useProxy)
{
    const std::string line = Format("%s %s HTTP/1.0\r\n", Method(target), RequestTarget(target, useProxy).c_str());
    return useProxy ? line + "Proxy-Connection: Keep-Alive\r\n" : line;
}

std::string LinesOfKind(const HttpTarget& target, bool useProxy)
{
    if (target.kind == HttpRequestKind::Get)
        return Format("Accept: */*\r\nHost: %s\r\n", UrlHost(target.host).c_str());

    std::string lines;
    if (target.kind != HttpRequestKind::Post)
        lines += Format("x-sessioncookie: %s\r\n", target.cookie.c_str());
    lines += Format("%s: %s\r\n", target.IsPost() ? "Content-Type" : "Accept",
                    target.rtspTunnel ? "application/x-rtsp-tunnelled" : "application/x-qnmr-tunnelled");
    lines += useProxy ? "Pragma: no-cache\r\n" : "Cache-Control: no-cache\r\n";
    if (target.IsPost())
        lines += "Content-Length: 32767\r\nExpires: Sun, 9 Jan 1972 00:00:00 GMT\r\n";
    return lines;
}

// The parameters of a Digest answer, each ready to go into the line.
struct DigestParameters {
    std::string userAndRealm, nonce, uri, qopAndCount, cnonce, response;
    // RFC 7616 §3.4: the server's opaque value comes back unchanged; cameras that send one refuse an answer without it.
    std::string opaque;

    // `requestUri` is the request target as that peer receives it (RFC 7616 §3.4): a server that checks it refuses
    // any other text, the query left out included.
    DigestParameters(const HttpTarget& target, const HttpLogin& login, HttpAuthState& state,
                     const std::string& requestUri)
    {
        const auto quoted = [](const char* name, std::string_view value) {
            return Format("%s=\"%s\"", name, EscapeQuoted(value).c_str());
        };
        const DigestChallenge& challenge = state.challenge;
        const std::string& path = requestUri;
        // The count only counts where a qop says so (RFC 7616 §3.4); without one the server has no way to check it.
        const std::string ha1 = DigestHa1(login.user, challenge.realm, login.password);
        state.ticket = challenge.qop.empty() ? DigestNonceTicket{}
                                             : DigestNonceTicket{state.peer, challenge.realm, challenge.nonce, ha1};
        const std::string count = challenge.qop.empty() ? "" : DigestNonceCount(state.ticket.Count());
        const std::string clientNonce = RandomNonce();

        userAndRealm = quoted("username", login.user) + "," + quoted("realm", challenge.realm);
        nonce = quoted("nonce", challenge.nonce);
        uri = quoted("uri", path);
        if (!challenge.qop.empty())
            qopAndCount = quoted("qop", challenge.qop) + ",nc=" + count;
        cnonce = quoted("cnonce", clientNonce);
        response =
            quoted("response",
                   DigestResponse(ha1, {Method(target), path, challenge.nonce, challenge.qop, count, clientNonce}));
        if (!challenge.opaque.empty())
            opaque = "," + quoted("opaque", challenge.opaque);
    }
};

// Cameras in the field are used to exactly these orders and blanks, which differ between the server and the proxy.
std::string ServerAuthorization(const HttpTarget& target, HttpAuthState& state)
{
    if (state.scheme == Scheme::Basic)
        return "Basic " + BasicCredentials(target.login.user, target.login.password);
    const DigestParameters p{target, target.login, state, OriginTarget(target)};
    const std::string front = "Digest " + p.userAndRealm + "," + p.nonce + "," + p.uri + ",";
    if (p.qopAndCount.empty())
        return front + "algorithm=\"MD5\"," + p.response + p.opaque;
    return front + p.qopAndCount + ",algorithm=\"MD5\"," + p.cnonce + "," + p.response + p.opaque;
}

std::string ProxyAuthorization(const HttpTarget& target, HttpAuthState& state)
{
    if (state.scheme != Scheme::Digest)
        return "Basic " + BasicCredentials(target.proxyLogin.user, target.proxyLogin.password);
    const DigestParameters p{target, target.proxyLogin, state, RequestTarget(target, true)};
    const std::string front = "Digest " + p.userAndRealm + ",";
    if (p.qopAndCount.empty())
        return front + "algorithm=\"MD5\", " + p.nonce + "," + p.uri + "," + p.response + p.opaque;
    return front + p.nonce + "," + p.uri + ",algorithm=\"MD5\", " + p.qopAndCount + "," + p.cnonce + "," + p.response +
           p.opaque;
}

std::optional<int> ParseStatusLine(std::string_view line)
{
    if (!TakeUntil(line, ' ').starts_with("HTTP/1."))
        return std::nullopt;
    line = Trim(line);
    return ParseNumber<int>(TakeUntil(line, ' '));
}

// The strongest scheme offered (RFC 7235 §2.1): Digest wherever the peer takes it, since Basic shows the password to
// everyone on the way.
HttpVerdict TakeChallenge(const AuthChallenges& offered, HttpAuthState& state, bool haveLogin, HttpStatus refusal,
                          const NonceWait& wait)
{
    const bool answered = std::exchange(state.answered, false);
    // A Basic login goes out unasked only for as long as the peer offers Basic.
    if (state.scheme == Scheme::Basic && !offered.basic)
        state.scheme = Scheme::None;
    if (!haveLogin)
        return {.status = refusal};
    if (offered.OnlyUnanswerable())
        return {.status = HttpStatus::LoginUnsupported};

    const std::string_view answeredNonce =
        state.scheme == Scheme::Digest ? std::string_view{state.challenge.nonce} : std::string_view{};
    // A refusal on a nonce that the peer still holds to is for the password or for the count alone; which, the
    // answers that overtook ours tell once they are back.
    const bool inDoubt = answered && offered.digest && offered.digest->nonce == answeredNonce && !offered.digest->stale;
    const NonceOvertaken overtaken =
        answered && state.scheme == Scheme::Digest
            ? DigestNonceCountOvertaken(state.peer, state.challenge.realm, state.challenge.nonce, state.ticket.Count(),
                                        state.ticket.Login(), inDoubt ? wait.patienceMs : 0, wait.givenUp)
            : NonceOvertaken::No;
    if (!state.attempts.MayAnswer(offered, answered, answeredNonce, overtaken))
        return {.status = refusal};
    if (offered.digest) {
        state.challenge = *offered.digest;
        state.scheme = Scheme::Digest;
    } else if (offered.basic) {
        state.scheme = Scheme::Basic;
    } else {
        return {.status = refusal};
    }
    return {.retry = true, .status = refusal};
}

} // namespace

bool HttpProxySettings::Serves(std::string_view targetHost) const
{
    const auto matches = [&](const std::string& prefix) { return StartsWithNoCase(targetHost, prefix); };
    return enabled && !(bypassEnabled && std::ranges::any_of(bypassPrefixes, matches));
}

void HttpAuthState::BeginRequest(const std::string& peerKey)
{
    if (!EqualsNoCase(peer, peerKey))
        *this = {.peer = peerKey};
    answered = false;
    attempts = {};
}

void HttpAuthState::NoteAnswered(bool passed)
{
    if (answered && scheme == Scheme::Digest)
        ticket.Settle(passed);
}

std::string HttpServerPeer(const HttpTarget& target)
{
    return UrlOrigin(target.secure, target.host, target.port);
}

std::string HttpClient_ComposeRequest(const HttpTarget& target, bool useProxy, HttpAuthStates& auth)
{
    std::string request =
        RequestLine(target, useProxy) + "User-Agent: QNMR (ver=40)\r\n" + LinesOfKind(target, useProxy);
    auth.server.answered = !target.login.user.empty() && auth.server.scheme != Scheme::None;
    if (auth.server.answered)
        request += "Authorization: " + ServerAuthorization(target, auth.server) + "\r\n";
    // Only to a proxy that has asked for it: one that never does would pass it on to the camera.
    auth.proxy.answered = useProxy && !target.proxyLogin.user.empty() && auth.proxy.scheme != Scheme::None;
    if (auth.proxy.answered)
        request += "Proxy-Authorization: " + ProxyAuthorization(target, auth.proxy) + "\r\n";
    return request + "\r\n";
}

std::string WithoutCredentials(std::string_view request)
{
    std::string text;
    while (!request.empty()) {
        const std::string_view line = TakeLine(request);
        const bool secret = line.starts_with("Authorization:") || line.starts_with("Proxy-Authorization:");
        text.append(secret ? line.substr(0, line.find(':') + 1) : line).append("\r\n");
    }
    return text;
}

std::optional<size_t> HttpHeaderLength(std::string_view received, size_t searched)
{
    for (size_t length = searched + 1; length <= received.size(); ++length) {
        const std::string_view front = received.substr(0, length);
        if (front.ends_with("\n\n") || front.ends_with("\n\r\n"))
            return length;
    }
    return std::nullopt;
}

HttpVerdict HttpClient_ParseResponseHeader(std::string_view header, const HttpTarget& target, bool useProxy,
                                           HttpAuthStates& auth, const NonceWait& wait)
{
    const int status = ParseStatusLine(TakeLine(header)).value_or(0);
    // An answer that got past the proxy, or to the camera, was right for its nonce.
    auth.proxy.NoteAnswered(status != kProxyUnauthorized);
    auth.server.NoteAnswered(status == kHttpOk);
    switch (status) {
    case kHttpOk: {
        const auto length = ParseNumber<uint64_t>(FindHeaderField(header, "Content-Length").value_or(""));
        // RFC 9112 section 6.3: the transfer coding decides where the body ends, and chunked comes last of them.
        const std::string_view coding = Trim(FindHeaderField(header, "Transfer-Encoding").value_or(""));
        const bool chunked =
            coding.size() >= kChunked.size() && EqualsNoCase(coding.substr(coding.size() - kChunked.size()), kChunked);
        return {.status = HttpStatus::Accepted, .contentLength = chunked ? 0 : length.value_or(0), .chunked = chunked};
    }
    case kUnauthorized:
        return TakeChallenge(FindChallenges(header, "WWW-Authenticate"), auth.server, !target.login.user.empty(),
                             HttpStatus::AuthFailed, wait);
    case kProxyUnauthorized:
        // A server that we reach directly has no say in how we talk to the proxy.
        if (!useProxy)
            return {.status = HttpStatus::ProxyAuthFailed};
        return TakeChallenge(FindChallenges(header, "Proxy-Authenticate"), auth.proxy, !target.proxyLogin.user.empty(),
                             HttpStatus::ProxyAuthFailed, wait);
    case kNotFound: return {.status = HttpStatus::NotFound};
    case kUnavailable: return {.status = HttpStatus::Unavailable};
    default: return {.status = HttpStatus::ReceiveFailed};
    }
}

} // namespace korvane
