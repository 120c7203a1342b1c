#include "foundation/netclient/http_request.h"

#include "foundation/base/text.h"
#include "foundation/digest/auth.h"
#include "foundation/digest/random.h"
#include "foundation/net/url.h"
#include "foundation/socket/address.h"

#include <iphlpapi.h>

#include <icmpapi.h>

namespace korvane {
namespace {

constexpr DWORD kUncached = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_PRAGMA_NOCACHE;
constexpr DWORD kAnyCertificate =
    SECURITY_FLAG_IGNORE_UNKNOWN_CA | SECURITY_FLAG_IGNORE_CERT_CN_INVALID | SECURITY_FLAG_IGNORE_CERT_DATE_INVALID;
constexpr uint64_t kLargestChallengeBody = 64 * 1024;
constexpr uint32_t kPingPeriodMs = 1000;
constexpr uint32_t kMaxRedirects = 5;

Result CallbackCodeOf(Result outcome)
{
    switch (outcome) {
    case kOk: return kNetHttpOk;
    case kNetHttpUnauthorized:
    case kNetErrTimeout:
    case kNetAborted: return outcome;
    default: return kNetHttpFailed;
    }
}

bool IsRedirect(DWORD status)
{
    switch (status) {
    case HTTP_STATUS_MOVED:
    case HTTP_STATUS_REDIRECT:
    case HTTP_STATUS_REDIRECT_METHOD:
    case HTTP_STATUS_REDIRECT_KEEP_VERB:
    case HTTP_STATUS_PERMANENT_REDIRECT: return true;
    default: return false;
    }
}

// RFC 9110 §15.4: 307 and 308 repeat the request as it was, and 303 asks for a GET. Browsers take 301 and 302 after
// a POST as 303 too. So do we: a camera that answers a command's POST with one of them has mostly carried out the
// command and points at the result, which a second POST would carry out again.
bool KeepsMethod(DWORD status)
{
    return status == HTTP_STATUS_REDIRECT_KEEP_VERB || status == HTTP_STATUS_PERMANENT_REDIRECT;
}

DWORD SetText(HINTERNET handle, DWORD option, std::string text)
{
    return ErrorOf(WinInet()->InternetSetOptionA(handle, option, text.data(), text.size()));
}

void ReadBack(HINTERNET handle, DWORD option, std::string& text)
{
    char value[256] = "";
    DWORD size = sizeof value - 1;
    if (WinInet()->InternetQueryOptionA(handle, option, value, &size) && value[0])
        text = value;
}

DWORD QueryFlags(HINTERNET handle, DWORD option)
{
    DWORD flags = 0, size = sizeof flags;
    return WinInet()->InternetQueryOptionA(handle, option, &flags, &size) ? flags : 0;
}

// 0 for an answer and ERROR_HOST_UNREACHABLE for none; any other error means that we cannot ask.
DWORD Ping(const SocketAddress& host, DWORD timeoutMs)
{
    const Owner<HANDLE, IcmpCloseHandle, -1> icmp{IcmpCreateFile()};
    if (!icmp)
        return ERROR_NOT_SUPPORTED;
    std::array<char, 32> payload;
    payload.fill('E');
    ICMP_ECHO_REPLY reply[4] = {}; // the record, then room for the payload or an ICMP error
    IPAddr address;
    std::copy_n(host.RawBytes().begin(), sizeof address, reinterpret_cast<uint8_t*>(&address));
    const bool replied =
        IcmpSendEcho(icmp.get(), address, payload.data(), payload.size(), nullptr, reply, sizeof reply, timeoutMs);
    const DWORD status = replied ? reply[0].Status : ErrorOf(FALSE);
    if (status == IP_SUCCESS)
        return ERROR_SUCCESS;
    const bool silent = replied || status == IP_REQ_TIMED_OUT || status == IP_DEST_HOST_UNREACHABLE ||
                        status == IP_DEST_NET_UNREACHABLE;
    return silent ? ERROR_HOST_UNREACHABLE : ERROR_NOT_SUPPORTED;
}

// RFC 9112 §9.6: a server that sends the "close" option takes no further request on that connection.
bool AnnouncesClose(std::string_view header)
{
    while (const auto value = TakeHeaderField(header, "Connection")) {
        for (std::string_view options = *value; !options.empty();) {
            if (EqualsNoCase(Trim(TakeUntil(options, ',')), "close"))
                return true;
        }
    }
    return false;
}

} // namespace

Result CNetClientHttp::Start(bool wait)
{
    waits_ = Waits(wait);
    const Result outcome = Run(
        wait, [this] { return Open(); }, CallbackCodeOf);
    return outcome == kNetHttpUnauthorized ? kNetErrAuthentication : outcome;
}

Result CNetClientHttp::Open()
{
    const Result outcome = SendUntilAnswered();
    // An answer that has not come by now never will: the requests that it overtook need not wait for it.
    server_.ticket.Settle(false);
    proxy_.ticket.Settle(false);
    return outcome;
}

Result CNetClientHttp::SendUntilAnswered()
{
    deadline_ = OSTime_GetTickMs64() + setup_.timeoutMs;
    Result result = OutcomeOf(Blocking(TimeLeft(), [this] { return OpenRequest(); }), kNetErrOpenRequest);
    while (result == kOk) {
        const uint64_t startedAt = OSTime_GetTickMs64();
        const DWORD error = Blocking(TimeLeft(), [this] { return Send(); });
        if (error == ERROR_INTERNET_CANNOT_CONNECT)
            return AfterFailedConnect(startedAt);
        if (error)
            return OutcomeOf(error, kNetErrRequestFailed);
        // An answer that got past the proxy, or to the camera, was right for its nonce.
        NoteAnswered(proxy_, status_ != HTTP_STATUS_PROXY_AUTH_REQ);
        NoteAnswered(server_, status_ == HTTP_STATUS_OK);
        switch (status_) {
        case HTTP_STATUS_OK: return Accept();
        case HTTP_STATUS_NOT_FOUND: return kNetErrNotFound;
        case HTTP_STATUS_DENIED: result = AnswerServerChallenge(); break;
        case HTTP_STATUS_PROXY_AUTH_REQ: result = AnswerProxyChallenge(); break;
        default:
            if (!IsRedirect(status_))
                return kNetErrRequestFailed;
            result = FollowRedirect();
        }
    }
    return result;
}

Result CNetClientHttp::Accept()
{
    if (setup_.contentLength)
        WithOwner([this] { *setup_.contentLength = std::min<uint64_t>(contentLength_.value_or(0), UINT32_MAX); });
    // A request without a login of its own may have been answered with one that WinINet knew for the page.
    const auto readLogin = [this] {
        ReadBack(transfer_.get(), INTERNET_OPTION_USERNAME, setup_.record.user);
        ReadBack(transfer_.get(), INTERNET_OPTION_PASSWORD, setup_.record.password);
        return DWORD{ERROR_SUCCESS};
    };
    return OutcomeOf(Blocking(setup_.timeoutMs, readLogin), kNetErrRequestFailed);
}

// The answer is held back while the host is off the network, so that a caller who retries at once does not spin.
Result CNetClientHttp::AfterFailedConnect(uint64_t startedAt)
{
    const uint64_t took = OSTime_GetTickMs64() - startedAt;
    const Result probe = NetClient_PingHost(waits_ ? std::min<uint64_t>(took, TimeLeft()) : TimeLeft());
    return probe == kNetErrTimeout || probe == kNetAborted ? probe : kNetErrRequestFailed;
}

Result CNetClientHttp::NetClient_PingHost(uint32_t limitMs)
{
    const auto value = ParseDottedIpv4(setup_.record.host);
    if (!value)
        return kFailed;
    const uint64_t end = OSTime_GetTickMs64() + limitMs;
    do {
        const uint64_t sentAt = OSTime_GetTickMs64();
        const DWORD error =
            Blocking(TimeLeft(), [host = SocketAddress::Ipv4(*value)] { return Ping(host, kPingPeriodMs); });
        if (error != ERROR_HOST_UNREACHABLE)
            return OutcomeOf(error, kFailed);
        const uint64_t next = std::min(sentAt + kPingPeriodMs, end), now = OSTime_GetTickMs64();
        if (now < next && !Pause(next - now))
            return kNetAborted;
    } while (OSTime_GetTickMs64() < end);
    return kNetErrTimeout;
}

// WinINet holds no login of the camera's: it would answer Basic wherever Basic is offered. We take the strongest
// scheme offered (RFC 7235), and Basic only from a camera that offers nothing else.
Result CNetClientHttp::AnswerServerChallenge()
{
    const TNetClientRequest& record = setup_.record;
    const AuthChallenges offered = FindChallenges(header_, "WWW-Authenticate");
    const auto& [basic, digest, unanswerable] = offered;
    static_cast<void>(unanswerable);
    if (!record.user.empty() && offered.OnlyUnanswerable())
        return kNetErrLoginUnsupported;
    const bool answered = std::exchange(server_.answered, false);
    const bool again =
        server_.attempts.MayAnswer(offered, answered, NonceOf(server_), Overtaken(server_, answered, offered));
    if (!(basic || digest) || record.user.empty() || !again)
        return waits_ && record.parentWindow ? AskUser() : kNetHttpUnauthorized;
    server_.answered = true;
    server_.digest = digest;
    const HttpLocation here = Here();
    server_.peer = UrlOrigin(here.secure, here.host, here.port);
    std::string line = "Authorization: " + (digest ? DigestAnswer(server_, record.user, record.password, SentTarget())
                                                   : "Basic " + BasicCredentials(record.user, record.password));
    // The proxy's Digest login that the request holds would go again with its old count, which the proxy refuses.
    if (proxy_.digest)
        line += "\r\n" + ProxyDigestLine();
    // Some WinINet implementations (Wine's) send the answer on the connection that the server said it would close,
    // as long as its close has not arrived, and the close then fails the request. A new request takes a new
    // connection; a proxy's login, though, is held by the handles that we have.
    const bool reopen = AnnouncesClose(header_) && !proxyLoginSent_;
    if (reopen)
        status_ = 0; // the new request has no challenge body to read
    const auto add = [this, line, reopen] {
        const DWORD error = reopen ? Reopen() : ERROR_SUCCESS;
        return error ? error : AddHeaders(line + "\r\n");
    };
    return OutcomeOf(Blocking(TimeLeft(), add), kNetErrRequestFailed);
}

std::string_view CNetClientHttp::NonceOf(const Answering& answering)
{
    return answering.digest ? std::string_view{answering.digest->nonce} : std::string_view{};
}

NonceOvertaken CNetClientHttp::Overtaken(const Answering& answering, bool answered, const AuthChallenges& offered) const
{
    if (!answering.digest)
        return NonceOvertaken::No;
    const DigestChallenge& mine = *answering.digest;
    // A refusal on a nonce that the peer still holds to is for the password or for the count alone; which, the
    // answers that overtook ours tell once they are back.
    const bool inDoubt = answered && offered.digest && offered.digest->nonce == mine.nonce && !offered.digest->stale;
    return DigestNonceCountOvertaken(answering.peer, mine.realm, mine.nonce, answering.ticket.Count(),
                                     answering.ticket.Login(), inDoubt ? TimeLeft() : 0,
                                     [this] { return Cancelled(); });
}

void CNetClientHttp::NoteAnswered(Answering& answering, bool passed)
{
    if (answering.answered)
        answering.ticket.Settle(passed);
}

std::string CNetClientHttp::ProxyDigestLine()
{
    proxy_.peer = "proxy";
    return "Proxy-Authorization: " + DigestAnswer(proxy_, setup_.proxyUser, setup_.proxyPassword, ProxiedTarget());
}

// The count rises with every request on one nonce (RFC 7616 §3.4), also across requests and sessions.
std::string CNetClientHttp::DigestAnswer(Answering& answering, const std::string& user, const std::string& password,
                                         const std::string& uri) const
{
    const DigestChallenge& digest = *answering.digest;
    const std::string ha1 = DigestHa1(user, digest.realm, password);
    answering.ticket =
        digest.qop.empty() ? DigestNonceTicket{} : DigestNonceTicket{answering.peer, digest.realm, digest.nonce, ha1};
    const std::string count = digest.qop.empty() ? "" : DigestNonceCount(answering.ticket.Count());
    const std::string clientNonce = RandomNonce();
    const std::string response = DigestResponse(ha1, {Method(), uri, digest.nonce, digest.qop, count, clientNonce});
    std::string answer = Format(R"(Digest username="%s", realm="%s", nonce="%s", uri="%s", response="%s")",
                                EscapeQuoted(user).c_str(), EscapeQuoted(digest.realm).c_str(),
                                EscapeQuoted(digest.nonce).c_str(), EscapeQuoted(uri).c_str(), response.c_str());
    if (!digest.qop.empty())
        answer += Format(R"(, qop=auth, nc=%s, cnonce="%s")", count.c_str(), clientNonce.c_str());
    if (!digest.opaque.empty())
        answer += Format(R"(, opaque="%s")", EscapeQuoted(digest.opaque).c_str());
    return answer;
}

// WinINet would follow a redirect to any host, which would then get our login, or the answer to its own challenge with
// it. So with a login the request follows only those that stay on the camera, and takes the same care as a browser.
Result CNetClientHttp::FollowRedirect()
{
    const HttpLocation here = Here();
    const std::optional<HttpLocation> there = ResolveLocation(here, location_);
    const auto refuses = setup_.record.refusesRedirectTo;
    if (!followsRedirects_ || redirects_ >= kMaxRedirects || !there || !KeepsLogin(here, *there) ||
        (refuses && refuses(there->path)))
        return kNetErrRequestFailed;
    ++redirects_;
    const bool post = Posts() && KeepsMethod(status_);
    using enum NetRequestType;
    setup_.type = there->secure ? (post ? HttpsPost : HttpsGet) : (post ? HttpPost : HttpGet);
    setup_.port = there->port;
    setup_.record.path = there->path;
    if (!post)
        setup_.record.body.clear();
    // The new request has no answer yet, and every challenge there is a new one.
    status_ = 0;
    server_ = {};
    proxy_ = {};
    proxyLoginSent_ = false;
    return OutcomeOf(Blocking(TimeLeft(), [this] { return Reopen(); }), kNetErrOpenRequest);
}

// On the caller's thread, which owns the parent window. The user's time does not count against the time-out.
Result CNetClientHttp::AskUser()
{
    const DWORD choice =
        WinInet()->InternetErrorDlg(static_cast<HWND>(setup_.record.parentWindow), transfer_.get(),
                                    ERROR_INTERNET_INCORRECT_PASSWORD, FLAGS_ERROR_UI_FILTER_FOR_ERRORS, nullptr);
    if (choice != ERROR_INTERNET_FORCE_RETRY)
        return kNetErrRequestFailed;
    deadline_ = OSTime_GetTickMs64() + setup_.timeoutMs;
    server_ = {};
    const auto adopt = [this] {
        ReadBack(transfer_.get(), INTERNET_OPTION_USERNAME, setup_.record.user);
        ReadBack(transfer_.get(), INTERNET_OPTION_PASSWORD, setup_.record.password);
        // The request that held the user's login would answer the next challenge with it by itself.
        status_ = 0;
        return Reopen();
    };
    return OutcomeOf(Blocking(TimeLeft(), adopt), kNetErrRequestFailed);
}

Result CNetClientHttp::AnswerProxyChallenge()
{
    if (setup_.proxyUser.empty() || setup_.proxyPassword.empty())
        return kNetErrAuthentication;
    const AuthChallenges offered = FindChallenges(header_, "Proxy-Authenticate");
    if (offered.OnlyUnanswerable())
        return kNetErrLoginUnsupported;
    // A proxy's stale nonce is answered again, as a camera's is.
    const bool answered = std::exchange(proxy_.answered, false);
    if (!proxy_.attempts.MayAnswer(offered, answered, NonceOf(proxy_), Overtaken(proxy_, answered, offered)))
        return kNetErrAuthentication;
    const std::optional<DigestChallenge>& digest = offered.digest;
    proxy_.answered = proxyLoginSent_ = true;
    proxy_.digest = digest;
    const DWORD error = Blocking(TimeLeft(), [this, &digest]() -> DWORD {
        // A server that we reach directly may say 407 as well, and must not get the proxy's login for it.
        if (!(QueryFlags(transfer_.get(), INTERNET_OPTION_REQUEST_FLAGS) & INTERNET_REQFLAG_VIA_PROXY))
            return ERROR_INTERNET_NOT_PROXY_REQUEST;
        // WinINet answers a proxy with Basic where it may; Digest we answer ourselves.
        if (digest)
            return AddHeaders(ProxyDigestLine() + "\r\n");
        const char* what = "user name";
        DWORD failure = SetText(connection_.get(), INTERNET_OPTION_PROXY_USERNAME, setup_.proxyUser);
        if (!failure) {
            what = "password";
            failure = SetText(connection_.get(), INTERNET_OPTION_PROXY_PASSWORD, setup_.proxyPassword);
        }
        if (failure)
            OutputDebugStringA(Format("InternetSetOption %s fail: %lx\n", what, failure).c_str());
        return failure;
    });
    return OutcomeOf(error, error == ERROR_INTERNET_NOT_PROXY_REQUEST ? kNetErrAuthentication : kFailed);
}

// The Digest uri is the request target exactly as the request line carried it (RFC 7616 §3.4), which WinINet
// chooses: the path and query as the server gets them.
std::string CNetClientHttp::SentTarget() const
{
    const std::string sent = QueryText(HTTP_QUERY_RAW_HEADERS_CRLF | HTTP_QUERY_FLAG_REQUEST_HEADERS);
    std::string_view rest = sent;
    std::string_view line = Trim(TakeLine(rest));
    // The target is the word before the version; some implementations leave the method out here.
    const size_t version = line.rfind(" HTTP/");
    if (version == line.npos)
        return Path();
    line = Trim(line.substr(0, version));
    const std::string_view target = line.substr(line.rfind(' ') == line.npos ? 0 : line.rfind(' ') + 1);
    return target.empty() || HasControlCharacter(target) ? Path() : std::string{target};
}

// What the request line names through a proxy (RFC 9112 §3.2): the whole URL, and for HTTPS the authority.
std::string CNetClientHttp::ProxiedTarget() const
{
    const HttpLocation here = Here();
    std::string authority = QueryText(HTTP_QUERY_HOST | HTTP_QUERY_FLAG_REQUEST_HEADERS);
    if (authority.empty() || here.secure)
        authority = Format("%s:%u", UrlHost(here.host).c_str(), here.port);
    return here.secure ? authority : "http://" + authority + here.path;
}

NetReadState CNetClientHttp::Read(ByteSpan buffer, uint32_t& count)
{
    const auto dataReady = [](Result) { return kNetHttpDataReady; };
    const Lock guard{readLock_};
    if (Cancelled())
        return NetReadState::Stopped;
    if (Busy())
        return NetReadState::Pending;
    if (unread_.empty() && afterUnread_ == NetReadState::Data) {
        // Within a callback nobody else is left to do the reading.
        const bool wait = waits_ || OnCallbackThread();
        const Result result = Run(
            wait, [this] { return FillBlock(); }, dataReady);
        if (Cancelled())
            return NetReadState::Stopped;
        if (result != kOk)
            return NetReadState::Failed;
        if (!wait)
            return NetReadState::Pending;
    }
    if (unread_.empty())
        return afterUnread_;
    count = std::min(unread_.size(), buffer.size());
    std::copy_n(unread_.begin(), count, buffer.begin());
    unread_ = unread_.subspan(count);
    return count > 0 ? NetReadState::Data : NetReadState::NoData;
}

Result CNetClientHttp::FillBlock()
{
    afterUnread_ = NetReadState::Failed;
    if (Blocking(setup_.timeoutMs, [this] { return ReadBlock(); }) != ERROR_SUCCESS)
        return kOk;
    unread_ = ByteView{block_}.first(blockSize_);
    if (blockSize_ > 0)
        afterUnread_ = NetReadState::Data;
    else if (bodyBytes_ >= contentLength_.value_or(0))
        afterUnread_ = NetReadState::Complete;
    return kOk;
}

uint32_t CNetClientHttp::TimeLeft() const
{
    return deadline_ - std::min(deadline_, OSTime_GetTickMs64());
}

DWORD CNetClientHttp::OpenRequest()
{
    followsRedirects_ = !setup_.record.user.empty();
    const DWORD redirects = followsRedirects_ ? INTERNET_FLAG_NO_AUTO_REDIRECT : 0;
    DWORD error = Connect(INTERNET_SERVICE_HTTP, kUncached);
    if (!error)
        error = TakeInternet(transfer_, WinInet()->HttpOpenRequestA(
                                            connection_.get(), Method(), Path().c_str(), nullptr, nullptr, nullptr,
                                            kUncached | redirects | (Secure() ? INTERNET_FLAG_SECURE : 0),
                                            reinterpret_cast<DWORD_PTR>(this)));
    if (error)
        return error;
    SetTimeouts(transfer_.get(), setup_.timeoutMs);
    if (setup_.ignoreCertificate)
        AcceptAnyCertificate();
    if (setup_.record.reportSent && !waits_)
        WinInet()->InternetSetStatusCallbackA(transfer_.get(), OnRequestStatus);
    return ERROR_SUCCESS;
}

// The request is out once the wait for the answer begins: a server that is not there never gets that far.
void CALLBACK CNetClientHttp::OnRequestStatus(HINTERNET, DWORD_PTR context, DWORD status, void*, DWORD)
{
    auto& request = *reinterpret_cast<CNetClientHttp*>(context);
    if ((status == INTERNET_STATUS_REQUEST_SENT || status == INTERNET_STATUS_RECEIVING_RESPONSE) &&
        !request.sentReported_.exchange(true))
        request.Notify(kNetHttpSent);
}

DWORD CNetClientHttp::Reopen()
{
    CloseInternet(transfer_);
    CloseInternet(connection_);
    return OpenRequest();
}

DWORD CNetClientHttp::AddHeaders(const std::string& lines)
{
    return ErrorOf(WinInet()->HttpAddRequestHeadersA(transfer_.get(), lines.c_str(), lines.size(),
                                                     HTTP_ADDREQ_FLAG_ADD | HTTP_ADDREQ_FLAG_REPLACE));
}

void CNetClientHttp::AcceptAnyCertificate()
{
    DWORD flags = QueryFlags(transfer_.get(), INTERNET_OPTION_SECURITY_FLAGS) | kAnyCertificate;
    WinInet()->InternetSetOptionA(transfer_.get(), INTERNET_OPTION_SECURITY_FLAGS, &flags, sizeof flags);
}

DWORD CNetClientHttp::Send()
{
    // A request can only be sent again when the body of its challenge has been read.
    while (status_ != 0 && bodyBytes_ < kLargestChallengeBody && !ReadBlock() && blockSize_ > 0) {
    }
    std::string& body = setup_.record.body;
    if (const DWORD error = ErrorOf(WinInet()->HttpSendRequestA(transfer_.get(), nullptr, 0,
                                                                body.empty() ? nullptr : body.data(), body.size())))
        return error;
    bodyBytes_ = 0;
    header_ = QueryText(HTTP_QUERY_RAW_HEADERS_CRLF);
    status_ = ParseNumber<DWORD>(QueryText(HTTP_QUERY_STATUS_CODE)).value_or(0);
    contentLength_ = ParseNumber<uint64_t>(QueryText(HTTP_QUERY_CONTENT_LENGTH));
    location_ = IsRedirect(status_) ? QueryText(HTTP_QUERY_LOCATION) : "";
    return ERROR_SUCCESS;
}

// Takes what has arrived, where InternetReadFile alone would wait for a full block.
DWORD CNetClientHttp::ReadBlock()
{
    DWORD available = blockSize_ = 0;
    DWORD error = ErrorOf(WinInet()->InternetQueryDataAvailable(transfer_.get(), &available, 0, 0));
    if (!error)
        error = ErrorOf(WinInet()->InternetReadFile(transfer_.get(), block_.data(),
                                                    std::clamp<DWORD>(available, 1, block_.size()), &blockSize_));
    bodyBytes_ += blockSize_;
    return error;
}

std::string CNetClientHttp::QueryText(DWORD what) const
{
    std::string text(block_.size(), '\0');
    DWORD size = text.size();
    text.resize(WinInet()->HttpQueryInfoA(transfer_.get(), what, text.data(), &size, nullptr) ? size : 0);
    return text;
}

bool CNetClientHttp::Secure() const
{
    return setup_.type == NetRequestType::HttpsGet || setup_.type == NetRequestType::HttpsPost;
}

bool CNetClientHttp::Posts() const
{
    return setup_.type == NetRequestType::HttpPost || setup_.type == NetRequestType::HttpsPost;
}

const char* CNetClientHttp::Method() const
{
    return Posts() ? "POST" : "GET";
}

std::string CNetClientHttp::Path() const
{
    const std::string& path = setup_.record.path;
    return UrlEncode(path.starts_with('/') ? path : "/" + path, UrlEncoding::Target);
}

HttpLocation CNetClientHttp::Here() const
{
    std::string_view host = setup_.record.host;
    if (host.starts_with('[') && host.ends_with(']'))
        host = host.substr(1, host.size() - 2);
    const uint16_t port = setup_.port ? setup_.port : Secure() ? kHttpsDefaultPort : kHttpDefaultPort;
    return {Secure(), std::string{host}, port, Path()};
}

} // namespace korvane
