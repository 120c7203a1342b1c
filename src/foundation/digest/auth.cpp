#include "foundation/digest/auth.h"

#include "foundation/base/text.h"
#include "foundation/digest/base64.h"
#include "foundation/digest/md5.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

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
// Simulated camera: --rtsp-style digest-realm.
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
// Simulated camera: --rtsp-style comma-less-challenge.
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

// Simulated camera: --rtsp-style lower-case, upper-case.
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

bool LoginAttempts::MayAnswer(const AuthChallenges& offered, bool answered, std::string_view answeredNonce,
                              NonceOvertaken overtaken)
{
    const bool sameNonce = offered.digest && offered.digest->nonce == answeredNonce;
    const bool stale = offered.digest && offered.digest->stale && !sameNonce;
    const bool countAlone = sameNonce && overtaken == NonceOvertaken::AfterAPass;
    if (answered && !stale && !countAlone) {
        const bool fresh = offered.digest && (!sameNonce || overtaken == NonceOvertaken::Yes);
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

namespace {

// The counts of the nonces used last, the one used last at the back.
struct NonceCounts {
    struct Counted {
        std::string key;
        uint32_t count = 0;
        std::vector<std::string> passed; // the logins, as their HA1, that an answer on this nonce has passed with
        std::vector<uint32_t> onItsWay;  // the counts of the tickets not yet settled
    };
    static constexpr size_t kNoncesKept = 64;

    std::mutex lock;
    std::condition_variable settled; // an answer on a nonce has come back
    std::deque<Counted> counted;

    static NonceCounts& OfProcess()
    {
        static NonceCounts counts;
        return counts;
    }
    static std::string KeyOf(std::string_view peer, std::string_view realm, std::string_view nonce)
    {
        return std::string{peer}.append(1, '\0').append(realm).append(1, '\0').append(nonce);
    }
    // Under the lock.
    Counted* Find(const std::string& key)
    {
        const auto found = std::ranges::find(counted, key, &Counted::key);
        return found == counted.end() ? nullptr : &*found;
    }
    // Under the lock. The nonce used last goes to the back, so that the ones forgotten are those that no request uses
    // any more.
    Counted& TakeCount(const std::string& key)
    {
        Counted entry{key};
        if (const auto found = std::ranges::find(counted, key, &Counted::key); found != counted.end()) {
            entry = std::move(*found);
            counted.erase(found);
        } else if (counted.size() >= kNoncesKept) {
            counted.pop_front();
        }
        ++entry.count;
        return counted.emplace_back(std::move(entry));
    }
};

} // namespace

uint32_t DigestNextNonceCount(std::string_view peer, std::string_view realm, std::string_view nonce)
{
    NonceCounts& counts = NonceCounts::OfProcess();
    const std::string key = NonceCounts::KeyOf(peer, realm, nonce);
    const std::lock_guard guard{counts.lock};
    return counts.TakeCount(key).count;
}

NonceOvertaken DigestNonceCountOvertaken(std::string_view peer, std::string_view realm, std::string_view nonce,
                                         uint32_t sent, std::string_view login, uint32_t patienceMs,
                                         const std::function<bool()>& givenUp)
{
    if (sent == 0)
        return NonceOvertaken::No;
    NonceCounts& counts = NonceCounts::OfProcess();
    const std::string key = NonceCounts::KeyOf(peer, realm, nonce);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds{patienceMs};
    std::unique_lock guard{counts.lock};
    for (;;) {
        const NonceCounts::Counted* found = counts.Find(key);
        if (!found || found->count <= sent)
            return NonceOvertaken::No;
        // Another login that passed says nothing of ours.
        if (std::ranges::find(found->passed, login) != found->passed.end())
            return NonceOvertaken::AfterAPass;
        const bool awaited = std::ranges::any_of(found->onItsWay, [sent](uint32_t count) { return count > sent; });
        const auto now = std::chrono::steady_clock::now();
        if (!awaited || now >= deadline)
            return NonceOvertaken::Yes;
        counts.settled.wait_until(guard, std::min(deadline, now + std::chrono::milliseconds{kNonceWaitStepMs}));
        if (givenUp) {
            guard.unlock();
            const bool stop = givenUp();
            guard.lock();
            if (stop)
                return NonceOvertaken::Yes;
        }
    }
}

DigestNonceTicket::DigestNonceTicket(std::string_view peer, std::string_view realm, std::string_view nonce,
                                     std::string login)
    : key_{NonceCounts::KeyOf(peer, realm, nonce)}, login_{std::move(login)}, onItsWay_{true}
{
    NonceCounts& counts = NonceCounts::OfProcess();
    const std::lock_guard guard{counts.lock};
    NonceCounts::Counted& entry = counts.TakeCount(key_);
    count_ = entry.count;
    entry.onItsWay.push_back(count_);
}

DigestNonceTicket::DigestNonceTicket(DigestNonceTicket&& other) noexcept
    : key_{std::move(other.key_)},
      login_{std::move(other.login_)},
      count_{other.count_},
      onItsWay_{std::exchange(other.onItsWay_, false)}
{}

DigestNonceTicket& DigestNonceTicket::operator=(DigestNonceTicket&& other) noexcept
{
    if (this != &other) {
        Settle(false);
        key_ = std::move(other.key_);
        login_ = std::move(other.login_);
        count_ = other.count_;
        onItsWay_ = std::exchange(other.onItsWay_, false);
    }
    return *this;
}

DigestNonceTicket::~DigestNonceTicket()
{
    Settle(false);
}

void DigestNonceTicket::Settle(bool passed)
{
    if (!std::exchange(onItsWay_, false))
        return;
    NonceCounts& counts = NonceCounts::OfProcess();
    {
        const std::lock_guard guard{counts.lock};
        if (NonceCounts::Counted* found = counts.Find(key_)) {
            std::erase(found->onItsWay, count_);
            if (passed && std::ranges::find(found->passed, login_) == found->passed.end())
                found->passed.push_back(login_);
        }
    }
    counts.settled.notify_all();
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
