// Reads SIP text into a TSIPMsg. The text comes from anyone who can reach our port.
#include <algorithm>
#include <optional>

#include "foundation/base/text.h"
#include "streaming/sip/sip_message.h"

namespace korvane {
namespace {

constexpr std::string_view kBlanks = " \t";
constexpr int kLowestStatus = 100;
constexpr int kHighestStatus = 1000;

// The first `wanted` that stands outside quoted strings and angle brackets.
size_t FindUnquoted(std::string_view text, char wanted)
{
    // The two states exclude each other: a '<' inside quotes opens no bracket, and a quote inside
    // brackets opens no string.
    bool quoted = false;
    bool bracketed = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            // A backslash takes the next character with it, so an escaped quote does not end the
            // string.
            i += c == '\\';
            quoted = c != '"';
        } else if (bracketed) {
            bracketed = c != '>';
        } else if (c == wanted) {
            return i;
        } else {
            quoted = c == '"';
            bracketed = c == '<';
        }
    }
    return std::string_view::npos;
}

// Removes the text up to the next separator from `rest` and returns it without surrounding blanks.
std::string_view TakeField(std::string_view& rest, char separator)
{
    const size_t end = FindUnquoted(rest, separator);
    const std::string_view field = rest.substr(0, end);
    // Without a separator the whole text was the field. Each call on a non-empty text shortens it,
    // which is what ends the loops that run until nothing is left.
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    return Trim(field);
}

std::string Unquote(std::string_view text)
{
    // Text without an opening quote comes back unchanged. Otherwise "a\"b" becomes a"b, and
    // whatever follows the closing quote is dropped.
    if (!text.starts_with('"'))
        return std::string{text};
    std::string plain;
    for (size_t i = 1; i < text.size() && text[i] != '"'; ++i) {
        if (text[i] == '\\' && i + 1 < text.size())
            ++i;
        plain += text[i];
    }
    return plain;
}

// Calls visit(name, value) for each item of a list like "a=1;b;c=2", until it returns false.
template <typename Visit>
bool ForEachParam(std::string_view list, char separator, Visit visit)
{
    while (!list.empty()) {
        std::string_view item = TakeField(list, separator);
        // Splits at the first '=' only: "a=b=c" gives the name a and the value b=c. An item
        // without '=' has an empty value.
        const std::string_view name = TakeField(item, '=');
        if (!name.empty() && !visit(name, Trim(item)))
            return false;
    }
    return true;
}

void AppendCommaList(VUList<std::string>& list, std::string_view values)
{
    while (!values.empty()) {
        // Commas inside quotes or angle brackets do not split, and empty values, as in "a,,b", are
        // dropped.
        if (const std::string_view value = TakeField(values, ','); !value.empty())
            list.emplace_back(value);
    }
}

bool ParseViaParam(TSIPVia& via, std::string_view name, std::string_view value)
{
    if (EqualsNoCase(name, "branch")) {
        via.branch = value;
        // A branch that is present but empty refuses the message. An absent one passes, and
        // MatchesServer then compares more fields instead.
        return !value.empty();
    }
    if (EqualsNoCase(name, "rport")) {
        // An unreadable or zero rport falls back to the port beside the host, so ParseVia must set
        // via.port before it visits the parameters.
        if (!ReadNumber(value, via.rport) || via.rport == 0)
            via.rport = via.port;
        return true;
    }
    via.params.push_back({std::string{name}, std::string{value}});
    return true;
}

bool ParseVia(TSIPVia& via, std::string_view text)
{
    // For "SIP/2.0/UDP host:5070;branch=x" the two calls take off SIP and 2.0, in this order, and
    // leave the transport as the first word.
    if (!EqualsNoCase(TakeField(text, '/'), "SIP") || TakeField(text, '/') != "2.0")
        return false;
    text = Trim(text);
    const std::string_view transport = TakeWord(text);
    if (EqualsNoCase(transport, "UDP"))
        via.transport = SipTransportKind::Udp;
    else if (EqualsNoCase(transport, "TCP"))
        via.transport = SipTransportKind::Tcp;
    else
        return false;

    std::string_view sentBy = TakeField(text, ';');
    via.host = TakeField(sentBy, ':');
    via.port = kSipDefaultPort;
    if (via.host.empty() || (!sentBy.empty() && !ReadNumber(sentBy, via.port)))
        return false;
    return ForEachParam(text, ';', [&](auto name, auto value) { return ParseViaParam(via, name, value); });
}

bool ParseNameAddr(TSIPNameAddr& party, std::string_view text)
{
    // Starts from nothing, so that a repeated header replaces the earlier party and leaves no old
    // tag or parameters behind.
    party = {};
    text = TakeField(text, ',');
    // In brackets, parameters belong to the URI, and those after '>' to the header:
    // <sip:u;x=1>;tag=7 gives the URI sip:u;x=1 and the tag 7. Without brackets the first ';' ends
    // the URI, so sip:u;tag=7 gives the URI sip:u and the same tag.
    if (const size_t open = FindUnquoted(text, '<'); open != std::string_view::npos) {
        const size_t close = text.find('>', open);
        if (close == std::string_view::npos)
            return false;
        party.displayName = Unquote(Trim(text.substr(0, open)));
        party.uri = Trim(text.substr(open + 1, close - open - 1));
        text = text.substr(close + 1);
        TakeField(text, ';');
    } else {
        party.uri = TakeField(text, ';');
    }
    return ForEachParam(text, ';', [&](std::string_view name, std::string_view value) {
        if (EqualsNoCase(name, "tag"))
            party.tag = value;
        else
            party.params.push_back({std::string{name}, std::string{value}});
        return true;
    });
}

// False for an algorithm that we cannot compute.
bool ParseDigestParam(TSIPAuth& auth, std::string_view name, const std::string& value)
{
    static constexpr std::pair<std::string_view, std::string TSIPAuth::*> kTexts[] = {
        {"nonce", &TSIPAuth::nonce},       {"realm", &TSIPAuth::realm}, {"username", &TSIPAuth::userName},
        {"response", &TSIPAuth::response}, {"uri", &TSIPAuth::uri},     {"opaque", &TSIPAuth::opaque},
    };
    for (const auto& [known, field] : kTexts) {
        if (EqualsNoCase(name, known))
            auth.*field = value;
    }
    if (EqualsNoCase(name, "stale"))
        auth.stale = EqualsNoCase(value, "TRUE");
    if (EqualsNoCase(name, "qop")) {
        // The value has lost its quotes by now, so "auth,auth-int" splits at its comma. One auth
        // among the offers sets the flag, and later offers cannot clear it.
        for (std::string_view offers = value; !offers.empty();)
            auth.qopAuth |= EqualsNoCase(TakeField(offers, ','), "auth");
    }
    // A header that names no algorithm passes, as only a named one other than MD5 gives false.
    return !EqualsNoCase(name, "algorithm") || EqualsNoCase(value, "MD5");
}

// A peer may offer several schemes and algorithms; the first that is Digest with MD5 counts.
template <SipAuthKind kKind>
bool ParseAuthHeader(TSIPMsg& message, std::string_view text)
{
    // The kind stays None until a usable header is stored; after that, further ones are passed
    // over, whichever of the four header names they have.
    if (message.auth.kind != SipAuthKind::None || !EqualsNoCase(TakeWord(text), "Digest"))
        return true;
    // Filled apart from the message, so that a refused header leaves nothing behind and a later
    // one can still count.
    TSIPAuth auth;
    auth.kind = kKind;
    if (ForEachParam(text, ',', [&](auto name, auto value) { return ParseDigestParam(auth, name, Unquote(value)); }))
        message.auth = std::move(auth);
    return true;
}

bool ParseViaHeader(TSIPMsg& message, std::string_view text)
{
    // Only the topmost Via is taken apart, and its transport marks it as read. What follows it
    // after a comma, and the values of later Via lines, go to extraVias in order of arrival.
    if (message.via.transport == SipTransportKind::None && !ParseVia(message.via, TakeField(text, ',')))
        return false;
    AppendCommaList(message.extraVias, text);
    return true;
}

template <TSIPNameAddr TSIPMsg::*kField>
bool ParsePartyHeader(TSIPMsg& message, std::string_view text)
{
    return ParseNameAddr(message.*kField, text);
}

template <std::string TSIPMsg::*kField>
bool ParseTextHeader(TSIPMsg& message, std::string_view text)
{
    message.*kField = text;
    return true;
}

// Nothing depends on these numbers, so an odd one (a date in Expires) reads as absent.
template <uint32_t TSIPMsg::*kField>
bool ParseNumberHeader(TSIPMsg& message, std::string_view text)
{
    ReadNumber(text, message.*kField);
    return true;
}

bool ParseCSeqHeader(TSIPMsg& message, std::string_view text)
{
    const std::string_view number = TakeWord(text);
    // For "7 INVITE" the number is 7 and INVITE remains as the method. An unreadable number
    // refuses the message, unlike in ParseNumberHeader.
    message.cseq.method = text;
    return ReadNumber(number, message.cseq.number);
}

bool ParseRouteHeader(TSIPMsg& message, std::string_view text)
{
    AppendCommaList(message.routes, text);
    return true;
}

// Ties a header's names to its parser. An empty compactName matches nothing, since ParseHeader
// refuses empty names before it searches the table.
struct KnownHeader {
    std::string_view name;
    std::string_view compactName;
    bool (*parse)(TSIPMsg&, std::string_view);
};

constexpr KnownHeader kKnownHeaders[] = {
    {"Via", "v", ParseViaHeader},
    {"To", "t", ParsePartyHeader<&TSIPMsg::to>},
    {"From", "f", ParsePartyHeader<&TSIPMsg::from>},
    {"Contact", "m", ParsePartyHeader<&TSIPMsg::contact>},
    {"CSeq", {}, ParseCSeqHeader},
    {"Call-ID", "i", ParseTextHeader<&TSIPMsg::callId>},
    {"Route", {}, ParseRouteHeader},
    {"Record-Route", {}, ParseRouteHeader},
    {"Content-Type", "c", ParseTextHeader<&TSIPMsg::contentType>},
    {"Max-Forwards", {}, ParseNumberHeader<&TSIPMsg::maxForwards>},
    {"Expires", {}, ParseNumberHeader<&TSIPMsg::expires>},
    {"User-Agent", {}, ParseTextHeader<&TSIPMsg::userAgent>},
    {"Authorization", {}, ParseAuthHeader<SipAuthKind::Authorization>},
    {"WWW-Authenticate", {}, ParseAuthHeader<SipAuthKind::WwwAuthenticate>},
    {"Proxy-Authenticate", {}, ParseAuthHeader<SipAuthKind::ProxyAuthenticate>},
    {"Proxy-Authorization", {}, ParseAuthHeader<SipAuthKind::ProxyAuthorization>},
};

bool ParseHeader(TSIPMsg& message, std::string_view line, std::optional<size_t>& contentLength)
{
    const size_t colon = line.find(':');
    const std::string_view name = Trim(line.substr(0, colon));
    if (colon == std::string_view::npos || name.empty())
        return false;
    const std::string_view value = Trim(line.substr(colon + 1));

    // emplace() makes the length present, so that SIPMsg_Parse can tell a length of 0 from no
    // header at all. An unreadable length refuses the message, because the end of the body depends
    // on it.
    if (EqualsNoCase(name, "Content-Length") || name == "l")
        return ReadNumber(value, contentLength.emplace());
    for (const KnownHeader& header : kKnownHeaders) {
        if (EqualsNoCase(name, header.name) || name == header.compactName)
            return header.parse(message, value);
    }
    message.otherHeaders.push_back({std::string{name}, std::string{value}});
    return true;
}

bool ParseStartLine(TSIPMsg& message, std::string_view line)
{
    if (line.starts_with("SIP/")) {
        TakeWord(line);
        const std::string_view status = TakeWord(line);
        message.reasonPhrase = Trim(line);
        return ReadNumber(status, message.statusCode) && message.statusCode >= kLowestStatus &&
               message.statusCode <= kHighestStatus;
    }
    message.method = TakeWord(line);
    message.requestUri = TakeWord(line);
    return !message.method.empty() && !line.empty();
}

// Hands out the lines of a message's head. Lines end with CR LF, CR or LF.
class LineReader {
public:
    LineReader(std::string_view text, bool moreMayFollow) : rest_{text}, moreMayFollow_{moreMayFollow} {}

    // The next line with its continuation lines joined to it; nothing when the text ends first.
    std::optional<std::string_view> Next()
    {
        // The view returned below points into unfolded_, so it lasts only until the next call.
        unfolded_.clear();
        while (const auto line = NextPhysical()) {
            unfolded_ += *line;
            // An empty line is handed out at once, so a body that starts with a blank is not taken
            // for a continuation. The test for an empty rest must come before front(), which needs
            // at least one character.
            if (line->empty() || rest_.empty() || kBlanks.find(rest_.front()) == std::string_view::npos) {
                std::ranges::replace(unfolded_, '\t', ' ');
                return unfolded_;
            }
            // The line break and the blanks after it shrink to one space: "X: a" followed by "
            // b" becomes "X: a b".
            unfolded_ += ' ';
            rest_ = SkipBlanks(rest_);
        }
        return std::nullopt;
    }

    std::string_view Rest() const { return rest_; }

private:
    std::optional<std::string_view> NextPhysical()
    {
        const size_t end = rest_.find_first_of("\r\n");
        if (end == std::string_view::npos)
            return std::nullopt;
        const std::string_view ending = rest_.substr(end, 2);
        // A stream may be cut between the CR and its LF.
        if (moreMayFollow_ && ending == "\r")
            return std::nullopt;
        const std::string_view line = rest_.substr(0, end);
        rest_.remove_prefix(end + (ending == "\r\n" ? 2 : 1));
        return line;
    }

    std::string_view rest_;
    bool moreMayFollow_;
    std::string unfolded_;
};

} // namespace

// The message must come in fresh, because ParseViaHeader and ParseAuthHeader keep what is already
// there. It is filled line by line, so after a result other than Complete it may hold a part of
// the text, and consumed is then left untouched.
SipParseResult SIPMsg_Parse(TSIPMsg& message, std::string_view text, SipTransportKind transport, size_t& consumed)
{
    const bool isStream = transport == SipTransportKind::Tcp;
    // Empty lines in front of a message are keep-alives (RFC 3261 §7.5).
    LineReader lines{text.substr(std::min(text.find_first_not_of("\r\n"), text.size())), isStream};

    std::optional<size_t> contentLength;
    for (bool first = true;; first = false) {
        const auto line = lines.Next();
        if (!line)
            return SipParseResult::HeadersIncomplete;
        if (line->empty())
            break;
        if (!(first ? ParseStartLine(message, *line) : ParseHeader(message, *line, contentLength)))
            return SipParseResult::Malformed;
    }

    const std::string_view rest = lines.Rest();
    // Without a Content-Length the body of a datagram runs to its end, while a stream has no such
    // mark and the body is taken as empty.
    const size_t bodySize = contentLength.value_or(isStream ? 0 : rest.size());
    if (bodySize > kSipMaxBodySize || bodySize > rest.size())
        return SipParseResult::BodyIncomplete;
    message.body = rest.substr(0, bodySize);
    // Counts from the start of text, skipped empty lines included. With 500 characters, 120 of
    // them after the head and a body of 100, it is 500 - 120 + 100 = 480, where the next message
    // of a stream begins.
    consumed = text.size() - rest.size() + bodySize;
    return SipParseResult::Complete;
}

std::optional<SipUriHost> SIPMsg_ParseUriHost(std::string_view uri)
{
    if (!uri.starts_with(kSipScheme))
        return std::nullopt;
    uri.remove_prefix(kSipScheme.size());
    // The user part goes first, then parameters and headers, so that the only ':' left to split at
    // is the one before the port.
    if (const size_t at = uri.find('@'); at != std::string_view::npos)
        uri.remove_prefix(at + 1);
    uri = uri.substr(0, uri.find_first_of(";?"));

    SipUriHost result{std::string{TakeField(uri, ':')}};
    if (!ReadNumber(uri, result.port) || result.port == 0)
        result.port = kSipDefaultPort;
    return result;
}

// Gives the first match, or null if there is none. The pointer leads into the list and must not be
// used after the list has changed.
const TSIPParam* SIPMsg_FindParam(const VUList<TSIPParam>& params, std::string_view name)
{
    const auto found = std::ranges::find_if(params, [&](const TSIPParam& p) { return EqualsNoCase(p.name, name); });
    return found == params.end() ? nullptr : &*found;
}

} // namespace korvane
