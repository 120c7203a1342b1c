#include "foundation/digest/auth.h"

#include "foundation/base/text.h"
#include "foundation/digest/base64.h"
#include "foundation/digest/md5.h"

#include <deque>
#include <map>
#include <mutex>

namespace korvane {
namespace {

constexpr std::string_view kBlanks = " \t\r\n";
constexpr std::string_view kSeparators = " \t\r\n,";

using Parameters = std::map<std::string, std::string>;

std::string_view TakeFront(std::string_view& text, size_t count)
{
    const std::string_view front = text.substr(0, count);
    text.remove_prefix(front.size());
    return front;
}

// A token or a quoted string; nothing when the closing quote is missing.
std::optional<std::string> TakeValue(std::string_view& text)
{
    TakeFront(text, text.find_first_not_of(kBlanks));
    if (!text.starts_with('"'))
        return std::string{TakeFront(text, text.find_first_of(kSeparators))};
    std::string value;
    for (size_t i = 1; i < text.size(); ++i) {
        if (text[i] == '"') {
            text.remove_prefix(i + 1);
            return value;
        }
        if (text[i] == '\\' && i + 1 < text.size())
            ++i;
        value += text[i];
    }
    text = {};
    return std::nullopt;
}

std::string_view TakeName(std::string_view& text)
{
    TakeFront(text, text.find_first_not_of(kSeparators));
    const std::string_view name = TakeFront(text, text.find_first_of(" \t\r\n,="));
    TakeFront(text, text.find_first_not_of(kBlanks));
    return name;
}

// Takes name=value pairs up to the next scheme's name. Some cameras leave the commas out.
std::optional<Parameters> TakeParameters(std::string_view& text)
{
    Parameters parameters;
    for (;;) {
        std::string_view rest = text;
        std::string name{TakeName(rest)};
        if (!rest.starts_with('='))
            return parameters;
        text = rest.substr(1);
        auto value = TakeValue(text);
        if (!value)
            return std::nullopt;
        std::ranges::transform(name, name.begin(), ToLower);
        parameters.emplace(std::move(name), std::move(*value));
    }
}

bool OffersAuth(std::string_view qopList)
{
    while (!qopList.empty()) {
        if (EqualsNoCase(Trim(TakeUntil(qopList, ',')), "auth"))
            return true;
    }
    return false;
}

std::optional<DigestChallenge> UsableChallenge(Parameters& found)
{
    if (!found.contains("realm") || !found.contains("nonce"))
        return std::nullopt;
    if (!found["algorithm"].empty() && !EqualsNoCase(found["algorithm"], "MD5"))
        return std::nullopt;
    if (!found["qop"].empty() && !OffersAuth(found["qop"]))
        return std::nullopt;
    if (found["realm"].size() > kMaxDigestValueLength || found["nonce"].size() > kMaxDigestValueLength)
        return std::nullopt;
    for (const char* name : {"realm", "nonce", "opaque", "username", "uri", "response"}) {
        if (HasControlCharacter(found[name]))
            return std::nullopt;
    }
    return DigestChallenge{.realm = found["realm"],
                           .nonce = found["nonce"],
                           .qop = found["qop"].empty() ? "" : "auth",
                           .opaque = found["opaque"],
                           .stale = EqualsNoCase(found["stale"], "true"),
                           .username = found["username"],
                           .uri = found["uri"],
                           .response = found["response"]};
}

void AddChallenges(std::string_view text, AuthChallenges& challenges)
{
    while (!text.empty()) {
        const std::string_view scheme = TakeName(text);
        auto parameters = TakeParameters(text);
        if (scheme.empty())
            continue;
        if (EqualsNoCase(scheme, "Basic")) {
            challenges.basic = true;
        } else if (EqualsNoCase(scheme, "Digest") && parameters && !challenges.digest) {
            challenges.digest = UsableChallenge(*parameters);
            challenges.unanswerable |= !challenges.digest;
        } else if (!EqualsNoCase(scheme, "Digest")) {
            challenges.unanswerable = true;
        }
    }
}

} // namespace

AuthChallenges ParseChallenges(std::string_view fieldValue)
{
    AuthChallenges challenges;
    AddChallenges(fieldValue, challenges);
    return challenges;
}

AuthChallenges FindChallenges(std::string_view header, std::string_view fieldName)
{
    AuthChallenges challenges;
    while (const auto value = TakeHeaderField(header, fieldName))
        AddChallenges(*value, challenges);
    return challenges;
}

std::optional<std::string_view> TakeHeaderField(std::string_view& header, std::string_view name)
{
    while (!header.empty()) {
        std::string_view field = header;
        if (TakeLine(header).empty())
            break;
        while (header.starts_with(' ') || header.starts_with('\t'))
            TakeLine(header);
        field.remove_suffix(header.size());
        const size_t colon = field.find(':');
        if (colon != std::string_view::npos && EqualsNoCase(Trim(field.substr(0, colon)), name))
            return Trim(field.substr(colon + 1));
    }
    header = {};
    return std::nullopt;
}

bool LoginAttempts::MayAnswer(const AuthChallenges& offered, bool answered, std::string_view answeredNonce)
{
    const bool stale = offered.digest && offered.digest->stale;
    if (answered && !stale) {
        const bool fresh = offered.digest && offered.digest->nonce != answeredNonce;
        if (++refusals > 1 || !fresh)
            return false;
    }
    return ++challenges <= kMostChallenges;
}

std::string DigestHa1(std::string_view user, std::string_view realm, std::string_view password)
{
    return MD5_HexOfStrings({user, ":", realm, ":", password});
}

std::string DigestResponse(std::string_view ha1, const DigestRequest& request)
{
    const std::string ha2 = MD5_HexOfStrings({request.method, ":", request.uri});
    if (request.qop.empty())
        return MD5_HexOfStrings({ha1, ":", request.nonce, ":", ha2});
    return MD5_HexOfStrings(
        {ha1, ":", request.nonce, ":", request.nonceCount, ":", request.clientNonce, ":", request.qop, ":", ha2});
}

std::string DigestNonceCount(uint32_t count)
{
    return Format("%08x", count);
}

uint32_t DigestNextNonceCount(std::string_view peer, std::string_view realm, std::string_view nonce)
{
    struct Counted {
        std::string key;
        uint32_t count = 0;
    };
    constexpr size_t kNoncesKept = 64;
    static std::mutex lock;
    static std::deque<Counted> counted;

    std::string key = std::string{peer}.append(1, '\0').append(realm).append(1, '\0').append(nonce);
    const std::lock_guard guard{lock};
    // The nonce used last goes to the back, so that the ones forgotten are those that no request uses any more.
    Counted entry{std::move(key)};
    if (const auto found = std::ranges::find(counted, entry.key, &Counted::key); found != counted.end()) {
        entry.count = found->count;
        counted.erase(found);
    } else if (counted.size() >= kNoncesKept) {
        counted.pop_front();
    }
    ++entry.count;
    counted.push_back(entry);
    return entry.count;
}

std::string BasicCredentials(std::string_view user, std::string_view password)
{
    return Base64_Encode(AsBytes(std::string{user}.append(":").append(password)));
}

std::string EscapeQuoted(std::string_view text)
{
    std::string escaped;
    for (const char c : text) {
        if (c == '"' || c == '\\')
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

bool HasControlCharacter(std::string_view text)
{
    return std::ranges::any_of(text, [](unsigned char c) { return c < ' ' || c == 0x7F; });
}

} // namespace korvane
