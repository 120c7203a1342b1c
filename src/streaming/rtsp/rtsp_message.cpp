#include "streaming/rtsp/rtsp_message.h"

#include "foundation/base/text.h"
#include "foundation/digest/auth.h"
#include "foundation/net/url.h"

namespace korvane {
namespace {

using Kind = RtspItem::Kind;

constexpr std::string_view kScheme = "rtsp://";
constexpr std::string_view kProtocol = "RTSP/";
constexpr size_t kMaxUrl = 2048;
constexpr size_t kMaxStatusLine = 299;
// Long enough for any identifier that a camera makes up, short enough for the requests that carry it.
constexpr size_t kMaxSessionId = 1024;

bool IsBlank(uint8_t c)
{
    return c == ' ' || c == '\t';
}

// Simulated camera: --rtsp-style lower-case.
std::optional<uint32_t> StatusOf(std::string_view line)
{
    if (line.size() > kMaxStatusLine)
        return std::nullopt;
    TakeWord(line);
    const auto status = ParseNumber<uint32_t>(TakeWord(line));
    return status != 0u ? status : std::nullopt;
}

// The value of one of the "name=value" parts between semicolons; empty when there is none.
std::string_view ParameterOf(std::string_view field, std::string_view name)
{
    while (!field.empty()) {
        std::string_view part = TakeUntil(field, ';');
        if (EqualsNoCase(Trim(TakeUntil(part, '=')), name))
            return Trim(TakeUntil(part, ','));
    }
    return {};
}

// "4-5"; a single number stands for itself and the next.
std::optional<RtpPair> PairOf(std::string_view text)
{
    const auto first = ParseNumber<uint16_t>(Trim(TakeUntil(text, '-')));
    if (!first)
        return std::nullopt;
    return RtpPair{*first, ParseNumber<uint16_t>(Trim(text)).value_or(*first + 1)};
}

std::optional<RtpPair> PortsOf(std::string_view text)
{
    const auto ports = PairOf(text);
    return ports && ports->rtp != 0 ? ports : std::nullopt;
}

} // namespace

ByteSpan RtspReader::Room()
{
    const auto unread = ByteSpan{buffer_}.first(end_);
    std::shift_left(unread.begin(), unread.end(), static_cast<ptrdiff_t>(begin_));
    end_ -= begin_;
    begin_ = 0;
    return ByteSpan{buffer_}.subspan(end_);
}

RtspItem RtspReader::Next()
{
    // Some servers end a body with a terminator or a line break that its length does not count.
    // Simulated camera: --rtsp-style uncounted-terminator.
    while (HasBytes() && (buffer_[begin_] == 0 || buffer_[begin_] == '\r' || buffer_[begin_] == '\n'))
        Consume(1);
    if (!HasBytes())
        return {};
    const ByteView bytes = ByteView{buffer_}.first(end_).subspan(begin_);
    if (bytes[0] == kInterleaveMark)
        return NextFrame(bytes);
    const char letter = ToLower(static_cast<char>(bytes[0]));
    return letter >= 'a' && letter <= 'z' ? NextMessage(AsText(bytes)) : RtspItem{Kind::Malformed};
}

RtspItem RtspReader::NextFrame(ByteView bytes)
{
    ByteReader in{bytes.subspan(1)};
    const uint8_t channel = in.U8();
    const size_t length = in.U16BE();
    const ByteView frame = in.Bytes(length);
    if (!in.Ok())
        return {};
    Consume(1 + in.Position());
    return {.kind = Kind::Frame, .channel = channel, .frame = frame};
}

// Each byte of a message is looked at once however it is split, so that a server that sends one byte at a time costs no
// more than one that sends the message whole.
RtspItem RtspReader::NextMessage(std::string_view text)
{
    if (message_.length == 0) {
        const size_t headerLength = FindHeaderEnd(text.substr(0, kRtspMaxMessage));
        if (headerLength == 0)
            return {text.size() < kRtspMaxMessage ? Kind::Incomplete : Kind::TooLarge};
        UnfoldHeader(headerLength);
        std::string_view fields = text.substr(0, headerLength);
        TakeLine(fields);
        const auto bodyLength = ParseNumber<size_t>(FindHeaderField(fields, "Content-Length").value_or("0"));
        if (!bodyLength)
            return {Kind::Malformed};
        if (*bodyLength > kRtspMaxMessage - headerLength)
            return {Kind::TooLarge};
        message_ = {headerLength, headerLength + *bodyLength};
    }
    if (text.size() < message_.length)
        return {};
    const MessageBounds bounds = message_;
    Consume(bounds.length);

    std::string_view header = text.substr(0, bounds.headerLength);
    const std::string_view firstLine = Trim(TakeLine(header));
    const auto sequence = ParseNumber<uint32_t>(FindHeaderField(header, "CSeq").value_or(""));
    const std::string_view body = text.substr(bounds.headerLength, bounds.length - bounds.headerLength);
    if (!StartsWithNoCase(firstLine, kProtocol)) {
        if (FindNoCase(firstLine, kProtocol) == firstLine.npos)
            return {Kind::Malformed};
        std::string_view words = firstLine;
        return {.kind = Kind::Request, .request = {TakeWord(words), sequence, header, body}};
    }
    const auto status = StatusOf(firstLine);
    if (!status)
        return {Kind::Malformed};
    return {Kind::Answer, {*status, sequence, header, body}};
}

// Up to and including the empty line; 0 while that has not come. A line of blanks is a continuation, not the end.
// Simulated camera: --rtsp-style folded-fields.
size_t RtspReader::FindHeaderEnd(std::string_view text)
{
    for (size_t end = text.find('\n', lineStart_); end != text.npos; end = text.find('\n', lineStart_)) {
        const std::string_view line = text.substr(lineStart_, end - lineStart_);
        lineStart_ = end + 1;
        if (line.empty() || line == "\r")
            return lineStart_;
    }
    return 0;
}

void RtspReader::Consume(size_t count)
{
    begin_ += count;
    lineStart_ = 0;
    message_ = {};
}

// Blanks in place of each line break that a continuation follows, so that every field stands on one line.
// Simulated camera: --rtsp-style folded-fields.
void RtspReader::UnfoldHeader(size_t length)
{
    const std::span header = std::span{buffer_}.subspan(begin_, length);
    for (size_t at = 1; at + 1 < header.size(); ++at) {
        if (header[at] != '\n' || !IsBlank(header[at + 1]))
            continue;
        header[at] = ' ';
        if (header[at - 1] == '\r')
            header[at - 1] = ' ';
    }
}

// Simulated camera: --rtsp-style lower-case, upper-case, terse-transport, bare-base, absolute-controls.
std::optional<RtspSessionField> ReadSessionField(std::string_view header)
{
    std::string_view field = FindHeaderField(header, "Session").value_or("");
    const std::string_view id = Trim(TakeUntil(field, ';'));
    if (id.empty() || id.size() > kMaxSessionId || HasControlCharacter(id))
        return std::nullopt;
    const auto timeout = ParseNumber<uint32_t>(ParameterOf(field, "timeout"));
    return RtspSessionField{id, timeout != 0u ? timeout : std::nullopt};
}

// Simulated camera: --rtsp-style terse-transport.
RtspTransportField ReadTransportField(std::string_view header)
{
    const std::string_view field = FindHeaderField(header, "Transport").value_or("");
    return {.interleaved = PairOf(ParameterOf(field, "interleaved")),
            .serverPorts = PortsOf(ParameterOf(field, "server_port")),
            .groupPorts = PortsOf(ParameterOf(field, "port")),
            .destination = ParameterOf(field, "destination"),
            .source = ParameterOf(field, "source")};
}

// Simulated camera: --rtsp-style path-base, absolute-controls.
RtpInfoEntry ReadRtpInfoField(std::string_view header, std::string_view controlUrl)
{
    // A URL may hold commas, so an entry runs to where the next one begins.
    constexpr std::string_view kOpening = "url=";
    const std::string_view field = FindHeaderField(header, "RTP-Info").value_or("");
    std::optional<std::string_view> chosen;
    for (size_t at = FindNoCase(field, kOpening); at != field.npos;) {
        const size_t from = at + kOpening.size();
        at = FindNoCase(field, kOpening, from);
        std::string_view entry = field.substr(from, at - from);
        const std::string_view url = Trim(TakeUntil(entry, ';'));
        // "track1" is also part of "track10", which must not win. Either may name the host, and the other not.
        const bool same = EndsWithNoCase(url, controlUrl) || EndsWithNoCase(controlUrl, url) ||
                          (!PathOfUrl(controlUrl).empty() && EndsWithNoCase(url, PathOfUrl(controlUrl)));
        if (!url.empty() && (same || (!chosen && FindNoCase(url, controlUrl) != url.npos)))
            chosen = entry;
    }
    return {ParseNumber<uint32_t>(ParameterOf(chosen.value_or(""), "ssrc")),
            ParseNumber<uint32_t>(ParameterOf(chosen.value_or(""), "rtptime"))};
}

std::optional<int64_t> ReadRangeStartMs(std::string_view header)
{
    constexpr int kMostGroups = 3; // hours, minutes, seconds
    std::string_view range = ParameterOf(FindHeaderField(header, "Range").value_or(""), "npt");
    std::string_view fraction = Trim(TakeUntil(range, '-'));
    std::string_view groups = TakeUntil(fraction, '.');
    int64_t seconds = 0;
    int count = 0;
    do {
        const auto group = ParseNumber<uint32_t>(TakeUntil(groups, ':'));
        if (!group || ++count > kMostGroups)
            return std::nullopt;
        seconds = seconds * 60 + *group;
    } while (!groups.empty());

    int64_t milliseconds = seconds * 1000;
    for (int weight = 100; weight != 0 && !fraction.empty() && IsDigit(fraction[0]); weight /= 10) {
        milliseconds += weight * (fraction[0] - '0');
        fraction.remove_prefix(1);
    }
    return milliseconds;
}

// Simulated camera: --rtsp-style bare-base, path-base.
std::string ContentBaseOf(std::string_view header, std::string_view requestUrl)
{
    for (const std::string_view name : {"Content-Base", "Content-Location"}) {
        const std::string_view base = FindHeaderField(header, name).value_or("");
        if (base.size() > kMaxUrl || HasControlCharacter(base) || base.find(' ') != base.npos)
            continue;
        if (StartsWithNoCase(base, kScheme) && ParseRtspUrl(std::string{kScheme}.append(base.substr(kScheme.size()))))
            return std::string{base};
        // A path alone stands on the server of the request.
        if (base.starts_with('/'))
            return std::string{ServerOfUrl(requestUrl)}.append(base);
    }
    return std::string{requestUrl};
}

// Simulated camera: --rtsp-style path-controls, absolute-controls.
std::string ResolveControlUrl(std::string_view base, std::string_view control)
{
    control = Trim(control);
    control = control.substr(0, control.find('#'));
    base = base.substr(0, base.find('#'));
    if (control.empty() || control == "*")
        return std::string{base};

    // The base is an RTSP URL: its scheme and authority, its path and its query.
    const size_t authorityAt = std::min(base.find("://"), base.size()) + 3;
    const std::string_view origin = base.substr(0, std::min(base.find_first_of("/?", authorityAt), base.size()));
    const std::string_view basePath = base.substr(origin.size(), base.find('?', origin.size()) - origin.size());
    const std::string_view baseQuery = base.substr(origin.size() + basePath.size());
    const auto withQuery = [](std::string path, std::string_view reference) {
        const size_t query = std::min(reference.find('?'), reference.size());
        return RemoveDotSegments(path.append(reference.substr(0, query))).append(reference.substr(query));
    };

    // A scheme without a server names nothing that we could request: a camera that writes "track:1" means a path.
    const bool hasScheme = HasUrlScheme(control) && control.find("//") == control.find(':') + 1;
    if (hasScheme || control.starts_with("//")) {
        // Another server, or the same one named in full (RFC 3986 §5.2.2).
        const std::string_view scheme = hasScheme ? "" : base.substr(0, base.find(':') + 1);
        std::string_view rest = control;
        const size_t pathAt = std::min(rest.find_first_of("/?", rest.find("//") + 2), rest.size());
        const std::string_view authority = rest.substr(0, pathAt);
        rest.remove_prefix(pathAt);
        return std::string{scheme}.append(authority).append(withQuery({}, rest));
    }
    if (control.starts_with('/'))
        return std::string{origin}.append(withQuery({}, control));
    if (control.starts_with('?'))
        return std::string{origin}.append(basePath).append(control);
    if (!baseQuery.empty())
        return std::string{base}.append(base.ends_with('/') ? "" : "/").append(control);
    const std::string directory = std::string{basePath}.append(basePath.ends_with('/') ? "" : "/");
    return std::string{origin}.append(withQuery(directory, control));
}

std::string_view PathOfUrl(std::string_view url)
{
    constexpr std::string_view kAfterScheme = "://";
    const size_t scheme = url.find(kAfterScheme);
    const size_t path = url.find('/', scheme == url.npos ? 0 : scheme + kAfterScheme.size());
    return path == url.npos ? std::string_view{} : url.substr(path);
}

bool NamesSameServer(std::string_view url, std::string_view other)
{
    // The scheme may be written in any case.
    const auto lowerScheme = [](std::string_view text) {
        return StartsWithNoCase(text, kScheme) ? std::string{kScheme}.append(text.substr(kScheme.size())) : "";
    };
    const std::string first = lowerScheme(url);
    const std::string second = lowerScheme(other);
    const auto one = ParseRtspUrl(first);
    const auto two = ParseRtspUrl(second);
    return one && two && one->port == two->port && EqualsNoCase(one->host, two->host);
}

std::string_view ServerOfUrl(std::string_view url)
{
    return url.substr(0, url.size() - PathOfUrl(url).size());
}

std::optional<RtspUrl> ParseRtspUrl(std::string_view url)
{
    if (!url.starts_with(kScheme) || url.size() > kMaxUrl || HasControlCharacter(url))
        return std::nullopt;
    url.remove_prefix(kScheme.size());
    // The authority ends where the path, the query or the fragment begins (RFC 3986 §3.2).
    std::string_view rest = url.substr(0, std::min(url.find_first_of("/?#"), url.size()));

    const bool bracketed = rest.starts_with('[');
    const size_t hostEnd = rest.find(bracketed ? ']' : ':');
    if (bracketed && hostEnd == rest.npos)
        return std::nullopt;
    const std::string_view host = rest.substr(0, hostEnd).substr(bracketed);
    rest.remove_prefix(host.size() + (bracketed ? 2 : 0));

    const auto port = rest.empty() ? kRtspDefaultPort : ParseNumber<uint16_t>(rest.substr(1)).value_or(0);
    if (host.empty() || port == 0 || !(rest.empty() || rest.starts_with(':')))
        return std::nullopt;
    return RtspUrl{host, static_cast<uint16_t>(port)};
}

// RFC 3986 §6.2.2 and §6.2.3. Of several user parts the last counts, as the control reads them.
std::string RequestUrlOf(std::string_view url)
{
    if (!StartsWithNoCase(url, kScheme))
        return std::string{url};
    url.remove_prefix(kScheme.size());
    std::string_view authority = url.substr(0, std::min(url.find_first_of("/?#"), url.size()));
    const std::string_view rest = url.substr(authority.size());
    if (const size_t login = authority.rfind('@'); login != authority.npos)
        authority.remove_prefix(login + 1);
    if (authority.ends_with(':'))
        authority.remove_suffix(1);
    return std::string{kScheme}.append(authority).append(rest);
}

// Cameras ask with GET_PARAMETER or OPTIONS whether the client is still there, and some end a session that does not
// answer. We have no parameters to give or take, and take nothing else that a server may ask (RFC 2326 §10, §11).
std::string AnswerToServer(const RtspServerRequest& request)
{
    const bool alive = request.method == "OPTIONS" || (request.method == "GET_PARAMETER" && request.body.empty());
    const char* status = alive ? "200 OK"
                         : request.method == "GET_PARAMETER" || request.method == "SET_PARAMETER"
                             ? "451 Parameter Not Understood"
                             : "501 Not Implemented";
    std::string answer = Format("RTSP/1.0 %s\r\n", status);
    if (request.sequence)
        answer += Format("CSeq: %u\r\n", *request.sequence);
    // The session that the request names, as it names it, where that could be one of ours.
    if (const auto session = FindHeaderField(request.header, "Session");
        session && session->size() <= kMaxSessionId && !HasControlCharacter(*session))
        answer.append("Session: ").append(*session).append("\r\n");
    if (request.method == "OPTIONS")
        answer += "Public: OPTIONS, GET_PARAMETER\r\n";
    return answer + "\r\n";
}

bool ListsMethod(std::string_view methods, std::string_view method)
{
    while (!methods.empty()) {
        if (EqualsNoCase(Trim(TakeUntil(methods, ',')), method))
            return true;
    }
    return false;
}

} // namespace korvane
