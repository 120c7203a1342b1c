/*
 * Plays an HTTP server or proxy that accepts a request only with a correct login and records why
 * it refused others. ScriptedServer runs Serve on a thread for each connection; Serve reads one
 * request after another, asks Judge for a verdict, and then sends the page, hands the request to
 * PassOn, or sends the demand that Challenge writes. The connections share nonces, counts and
 * lists under lock_, which Judge and Challenge take themselves, so neither may be called with it
 * held. DropsTheAnswerThatOvertook is a separate script that goes by request counts alone.
 */
#include "support/peers/strict_digest.h"

#include "foundation/base/bytes.h"
#include "foundation/base/text.h"
#include "foundation/digest/base64.h"
#include "foundation/digest/md5.h"
#include "foundation/digest/random.h"
#include "support/peers/servers.h"
#include "support/process.h"

#ifdef _WIN32
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <memory>
#include <thread>

namespace korvane::test {
namespace {

constexpr char kBody[] = "private";

std::string Lower(std::string_view text)
{
    std::string lower{text};
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

// The value of the first field of that name, or nothing.
std::optional<std::string> Field(std::string_view header, std::string_view name)
{
    const std::string wanted = Lower(name) + ":";
    for (std::string_view rest = header; !rest.empty();) {
        const size_t end = rest.find("\r\n");
        const std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == rest.npos ? rest.size() : end + 2);
        // The name is compared with its colon from the start of the line, so "Connection" does not
        // find "Proxy-Connection".
        if (Lower(line.substr(0, wanted.size())) == wanted)
            return std::string{Trim(line.substr(wanted.size()))};
    }
    return std::nullopt;
}

// name=value and name="value" pairs, written as RFC 7616 writes them. Nothing when one is malformed or repeated.
std::optional<std::map<std::string, std::string>> Parameters(std::string_view text)
{
    std::map<std::string, std::string> found;
    while (!(text = Trim(text)).empty()) {
        const size_t equals = text.find('=');
        if (equals == text.npos)
            return std::nullopt;
        const std::string name = Lower(Trim(text.substr(0, equals)));
        text = Trim(text.substr(equals + 1));
        std::string value;
        if (text.starts_with('"')) {
            size_t i = 1;
            // A backslash is dropped and the next character taken as it is: "a\"b" gives a"b. If
            // the text ends behind a backslash, i runs past the size, hence the >= in the check
            // below.
            for (; i < text.size() && text[i] != '"'; ++i) {
                if (text[i] == '\\')
                    ++i;
                if (i < text.size())
                    value += text[i];
            }
            if (i >= text.size())
                return std::nullopt;
            text.remove_prefix(i + 1);
        } else {
            value = std::string{Trim(text.substr(0, text.find(',')))};
            text.remove_prefix(std::min(text.find(','), text.size()));
        }
        if (!found.emplace(name, value).second)
            return std::nullopt;
        text = Trim(text);
        if (!text.empty() && !text.starts_with(','))
            return std::nullopt;
        text.remove_prefix(std::min<size_t>(1, text.size()));
    }
    return found;
}

std::string ReadBytes(const ScriptedServer::Client& client, size_t count)
{
    std::string text;
    while (text.size() < count) {
        uint8_t block[512];
        // Asks for no more than is missing, so the start of a next request stays in the socket.
        // The result is shorter than `count` when the client closes or falls silent, or the server
        // stops.
        const IoResult result = client.socket.Receive({block, std::min(sizeof block, count - text.size())});
        text += AsText({block, result.count});
        if (result.status == IoStatus::WouldBlock) {
            if (client.socket.WaitReadable(kPatience.count(), &client.stop) != WaitStatus::Ready)
                break;
        } else if (!result.Ok() || result.count == 0) {
            break;
        }
    }
    return text;
}

} // namespace

// server_ can call Serve as soon as it exists, so the members that Serve uses must be initialised
// before it. The order of declaration in the class decides that, not the order of this list.
StrictDigest::StrictDigest(StrictDigestOptions options)
    : options_{std::move(options)},
      nonce_{RandomNonce()},
      server_{[this](const ScriptedServer::Client& client) { Serve(client); },
              ScriptedServer::Opening::ClientSendsHeader, 0, options_.ipv6 ? AddressFamily::Ipv6 : AddressFamily::Ipv4}
{}

std::vector<std::string> StrictDigest::Refusals() const
{
    const std::lock_guard guard{lock_};
    return refusals_;
}

std::vector<std::string> StrictDigest::Requests() const
{
    const std::lock_guard guard{lock_};
    return requests_;
}

std::vector<std::string> StrictDigest::Accepted() const
{
    const std::lock_guard guard{lock_};
    return accepted_;
}

void StrictDigest::Serve(const ScriptedServer::Client& client)
{
    // A client that closes between requests leaves an empty header; one that closes within a
    // header leaves it without the blank line. Both end the connection.
    for (std::string header = client.request; !header.empty(); header = client.ReadUntil("\r\n\r\n")) {
        if (!header.ends_with("\r\n\r\n"))
            return;
        Request request{.header = header};
        {
            const std::lock_guard guard{lock_};
            requests_.push_back(header);
        }
        std::string_view line = std::string_view{header}.substr(0, header.find("\r\n"));
        request.method = std::string{TakeUntil(line, ' ')};
        request.target = std::string{TakeUntil(line, ' ')};
        const auto length = ParseNumber<size_t>(Field(header, "Content-Length").value_or("0"));
        // A tunnel's POST announces more than it sends, and gets no answer.
        if (length.value_or(0) > 4096)
            return;
        // The body is read before the verdict, even if a refusal follows; otherwise its bytes
        // would be taken for the next request's header.
        request.body = ReadBytes(client, length.value_or(0));

        // RFC 9112 §9.3: HTTP/1.0 closes after each answer unless it asks to keep the connection.
        const std::string connection = Lower(Field(header, "Connection").value_or(""));
        // In "GET / HTTP/1.0" the version is found at 5 and the line's end at 14, so 5 < 15 holds.
        // When the version is missing, find gives npos, which is not smaller; the same words in a
        // later field lie behind the limit.
        const bool closes = connection == "close" ||
                            (header.find(" HTTP/1.0\r\n") < header.find("\r\n") + 1 && connection != "keep-alive");
        bool stale = false;
        const std::string fault = Judge(request, stale);
        if (fault.empty()) {
            if (options_.proxy) {
                if (!PassOn(client, request) || closes)
                    return;
                continue;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds{options_.pageDelayMs});
            if (!client.Send(Format("HTTP/1.1 200 OK\r\nContent-Length: %zu\r\n\r\n%s", sizeof kBody - 1, kBody)) ||
                closes)
                return;
            continue;
        }
        const char* status = options_.proxy ? "407 Proxy Authentication Required" : "401 Unauthorized";
        const char* field = options_.proxy ? "Proxy-Authenticate" : "WWW-Authenticate";
        std::string answer = Format("HTTP/1.1 %s\r\n%s: %s\r\n", status, field, Challenge(stale).c_str());
        if (options_.offerBasic)
            answer += Format("%s: Basic realm=\"%s\"\r\n", field, kRealm);
        if (!client.Send(answer + "Content-Length: 4\r\n\r\nNo\r\n") || closes)
            return;
    }
}

std::string StrictDigest::Challenge(bool stale)
{
    const std::lock_guard guard{lock_};
    // A nonce that is replaced is remembered, so that Judge can tell an answer to it, which is
    // stale, from one to a nonce that was never given out.
    if (stale || options_.newNonceEachChallenge) {
        oldNonces_.insert(nonce_);
        nonce_ = RandomNonce();
    }
    return Format(R"(Digest realm="%s", nonce="%s", opaque="0pq", %s%s)", kRealm, nonce_.c_str(),
                  options_.parameters.c_str(), stale ? ", stale=true" : "");
}

// An empty result means accepted; any other text leads to a challenge. "none" and "stale" are not
// entered in refusals_, the rest are.
std::string StrictDigest::Judge(const Request& request, bool& stale)
{
    const auto login = Field(request.header, options_.proxy ? "Proxy-Authorization" : "Authorization");
    if (!login)
        return "none"; // not a refusal: nothing was offered
    const std::lock_guard guard{lock_};
    const auto refuse = [&](std::string why) {
        refusals_.push_back(why);
        return why;
    };
    std::string_view value = *login;
    const std::string scheme = Lower(TakeUntil(value, ' '));
    if (scheme == "basic") {
        const std::string expected = Base64_Encode(AsBytes(std::string{kPeerUser} + ":" + kPeerPassword));
        if (!options_.offerBasic || Trim(value) != expected)
            return refuse("basic");
        accepted_.push_back(request.target);
        return {};
    }
    const auto given = Parameters(value);
    if (scheme != "digest" || !given)
        return refuse("form");
    const auto get = [&](const char* name) {
        const auto found = given->find(name);
        return found == given->end() ? std::string{} : found->second;
    };
    const std::string nonce = get("nonce");
    if (get("username") != kPeerUser)
        return refuse("username");
    if (get("realm") != kRealm)
        return refuse("realm");
    // An old nonce only sets the flag and the checks go on, so a wrong response to it is still
    // recorded as a refusal.
    if (nonce != nonce_) {
        if (!oldNonces_.contains(nonce))
            return refuse("nonce");
        stale = true;
    }
    // RFC 7616 §3.4.6: the uri names the resource of the request line. A whole URL that a proxy passed on as it
    // stood names the same one as its path and query do.
    const size_t authority = request.target.starts_with("http://") ? request.target.find('/', 7) : std::string::npos;
    const bool samePath = !options_.proxy && authority != std::string::npos &&
                          get("uri") == std::string_view{request.target}.substr(authority);
    if (get("uri") != request.target && !samePath)
        return refuse("uri " + get("uri") + " for " + request.target);
    if (!get("algorithm").empty() && Lower(get("algorithm")) != "md5")
        return refuse("algorithm");
    if (get("opaque") != "0pq")
        return refuse("opaque");
    const bool offersQop = options_.parameters.find("qop=") != std::string::npos;
    if (offersQop && get("qop") != "auth")
        return refuse("qop");
    const std::string count = get("nc"), clientNonce = get("cnonce");
    if (offersQop) {
        // The count is 8 hexadecimal digits. The highest one starts at 0 for a new nonce, so the
        // first must be at least 1; later ones may skip numbers but must rise, so a request that
        // was overtaken by a higher count is refused.
        const auto number = count.size() == 8 ? ParseNumber<uint32_t>(count, 16) : std::nullopt;
        if (!number || *number <= highestCount_[nonce])
            return refuse("nc");
        if (clientNonce.empty() || clientNonce.size() > 256 || clientNonce != Trim(clientNonce) ||
            clientNonces_.contains(clientNonce))
            return refuse("cnonce");
        // Recorded before the response is checked: a login that fails below has still spent its
        // count and its cnonce.
        highestCount_[nonce] = *number;
        clientNonces_.insert(clientNonce);
    }
    const std::string ha1 = MD5_HexOfStrings({kPeerUser, ":", kRealm, ":", kPeerPassword});
    const std::string ha2 = MD5_HexOfStrings({request.method, ":", get("uri")});
    const std::string expected =
        offersQop ? MD5_HexOfStrings({ha1, ":", nonce, ":", count, ":", clientNonce, ":", "auth", ":", ha2})
                  : MD5_HexOfStrings({ha1, ":", nonce, ":", ha2});
    if (get("response") != expected)
        return refuse("response");
    // A right answer to a nonce that has run out is no refusal (RFC 7616 §3.3): the client may answer again.
    if (stale)
        return "stale";
    // With nonceUses 2, the second login is still accepted but retires the nonce, so a third with
    // it is stale. With 0, uses are not counted.
    if (options_.nonceUses != 0 && ++uses_[nonce] >= options_.nonceUses) {
        oldNonces_.insert(nonce_);
        nonce_ = RandomNonce();
    }
    accepted_.push_back(request.target);
    return {};
}

// Only to loopback, in the origin's form (RFC 9112 §3.2.1), without what was meant for us. True when the client's
// connection may carry another request: the origin's answer said how long it is.
bool StrictDigest::PassOn(const ScriptedServer::Client& client, const Request& request)
{
    constexpr std::string_view kPrefix = "http://127.0.0.1:";
    if (!request.target.starts_with(kPrefix))
        return false;
    std::string_view rest = std::string_view{request.target}.substr(kPrefix.size());
    const auto port = ParseNumber<uint16_t>(rest.substr(0, rest.find('/')));
    if (!port || rest.find('/') == rest.npos)
        return false;
    std::string forwarded = request.method + " " + std::string{rest.substr(rest.find('/'))} + " HTTP/1.0\r\n";
    std::string_view lines = request.header;
    TakeLine(lines);
    while (!lines.empty()) {
        const std::string_view line = TakeLine(lines);
        const std::string name = Lower(line.substr(0, line.find(':')));
        // These fields concern the client's connection to the proxy or the login for it. The blank
        // line is left out too, because a Connection field and the header's end are added below.
        if (!line.empty() && name != "proxy-authorization" && name != "proxy-connection" && name != "connection" &&
            name != "keep-alive")
            forwarded += std::string{line} + "\r\n";
    }
    const Socket upstream = Socket::ConnectTcp(SocketAddress::Loopback(AddressFamily::Ipv4, *port));
    if (upstream.WaitConnected(kPatience.count(), &client.stop) != WaitStatus::Ready)
        return false;
    const ScriptedServer::Client origin{upstream, client.stop};
    if (!origin.Send(forwarded + "Connection: close\r\n\r\n" + request.body))
        return false;
    // The origin was asked to close, and the marker is a zero byte, which a text answer does not
    // contain, so this reads until the close.
    const std::string answer = origin.ReadUntil(std::string(1, '\0'));
    const size_t headerEnd = answer.find("\r\n\r\n");
    if (headerEnd == answer.npos)
        return false;
    // The answer as the origin gave it, framed for a connection that stays open where its length is known.
    std::string_view header = std::string_view{answer}.substr(0, headerEnd + 2);
    const bool framed = Field(header, "Content-Length").has_value();
    std::string relayed{TakeLine(header)};
    relayed += "\r\n";
    while (!header.empty()) {
        const std::string_view line = TakeLine(header);
        if (Lower(line.substr(0, line.find(':'))) != "connection")
            relayed += std::string{line} + "\r\n";
    }
    // Without a length the body ends where the connection does, so the client is told of the
    // close, and the false returned below makes Serve carry it out.
    relayed += framed ? "\r\n" : "Connection: close\r\nProxy-Connection: close\r\n\r\n";
    return client.Send(relayed + answer.substr(headerEnd + 4)) && framed;
}

// The first two logins wait for each other. With counts 1 and 2, the request with 2 is dropped and
// the one with 1 is challenged; after that, 3 gets the page and another 2 a challenge. The
// response itself is not checked. The state sits behind a shared pointer, because it must outlive
// this function and serve all connections.
ScriptedServer::Script DropsTheAnswerThatOvertook(Overtaker overtaker)
{
    struct Camera {
        std::mutex lock;
        std::condition_variable arrived;
        std::vector<uint32_t> counts; // of the answers, as they came
    };
    const auto camera = std::make_shared<Camera>();
    return [camera, overtaker](const ScriptedServer::Client& client) {
        const std::string challenge = Format("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Digest realm=\"%s\", "
                                             "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\", qop=\"auth\"\r\n"
                                             "Content-Length: 0\r\nConnection: close\r\n\r\n",
                                             StrictDigest::kRealm);
        const auto login = Field(client.request, "Authorization");
        const size_t at = login ? login->find("nc=") : std::string::npos;
        const auto count = at == std::string::npos ? std::nullopt : ParseNumber<uint32_t>(login->substr(at + 3, 8), 16);
        if (!count) {
            client.Send(challenge);
            return;
        }
        std::unique_lock guard{camera->lock};
        std::vector<uint32_t>& counts = camera->counts;
        counts.push_back(*count);
        camera->arrived.notify_all();
        if (counts.size() > 2) {
            const bool above = *count > std::max(counts[0], counts[1]);
            guard.unlock();
            client.Send(above ? "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok" : challenge);
            return;
        }
        // Releases the lock while it waits, so the second login can get in; if none comes in time,
        // the single one is challenged. Equal counts are both the smallest, so neither is dropped.
        camera->arrived.wait_for(guard, kPatience, [&] { return counts.size() >= 2; });
        // Dropped with a reset, as by a camera that restarts.
        if (counts.size() >= 2 && *count != std::min(counts[0], counts[1])) {
            guard.unlock();
            if (overtaker == Overtaker::Silent) {
                client.StaySilent();
                return;
            }
            // Lingering for 0 seconds makes the close that follows the script send a reset instead
            // of a normal end.
            const linger reset{.l_onoff = 1, .l_linger = 0};
            setsockopt(client.socket.Handle(), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&reset),
                       sizeof reset);
            return;
        }
        guard.unlock();
        client.Send(challenge);
    };
}

} // namespace korvane::test
