#include "control/http_requests.h"

#include "control/connection.h"
#include "control/proxy.h"
#include "control/server.h"
#include "foundation/net/url.h"
#include "foundation/os/clock.h"
#include "foundation/os/thread.h"
#include "serverconfig/pages.h"

namespace korvane {
namespace {

constexpr size_t kMaxRequestHost = 128;
constexpr size_t kMaxCredential = 64;
constexpr size_t kMaxEncodedText = 1024;
constexpr uint32_t kSessionRetryMs = 20;

using Session = NetClientSessionOwner;

// A session takes the client's options when it is acquired, so every request follows the properties as they are now.
int AcquireSession(CKorvaneCtrl& ctrl, Session& session)
{
    NetClientProxy proxy;
    if (ctrl.proxy.httpType == eHttpProxySet) {
        proxy.address = ctrl.proxy.httpHost.Ansi();
        proxy.port = static_cast<uint16_t>(ctrl.proxy.httpPort);
    }

    HNetClient& client = ctrl.http.client;
    const Lock guard{ctrl.http.lock};
    if ((!client && Failed(NetClient_CreateDirect(&client, kNetClientVersion))) ||
        Failed(NetClient_SetOption(client, NetClientOption::Proxy, &proxy)))
        return kHttpNoClient;
    // A setting the client refuses keeps the one it had.
    IgnoreResult(
        NetClient_SetOption(client, NetClientOption::IgnoreCertificate, ctrl.server.ignoreSslCertificate.load()));

    HNetClientSession acquired = nullptr;
    if (Failed(NetClient_AcquireSession(client, &acquired)))
        return kHttpNoSession;
    session.reset(acquired);
    return 0;
}

// Gives a session whose request is ready to start.
int PrepareRequest(CKorvaneCtrl& ctrl, std::string_view request, bool post, NetClientCallback callback,
                   Session& session, void* context = nullptr)
{
    if (request.size() > kMaxUrlLength)
        return kHttpRefused;
    const RequestTarget target = GetRequestCredentials(ctrl, com::ToWide(request));
    if (target.host.empty())
        return kHttpNoHost;
    if (ctrl.IsUntrusted() && ServerConfig_IsDownloadTarget(target.path))
        return kHttpNotForPage;
    if (const int failure = AcquireSession(ctrl, session))
        return failure;

    TNetClientRequest record{
        .host = target.host.substr(0, kMaxRequestHost),
        .user = target.user.substr(0, kMaxCredential),
        .password = target.password.substr(0, kMaxCredential),
        .path = target.path,
        .context = context ? context : &ctrl,
        .callback = callback,
        .reportSent = context != nullptr,
        // A camera's page may send the login on to its configuration file.
        .refusesRedirectTo = ctrl.IsUntrusted() ? ServerConfig_IsDownloadTarget : nullptr,
    };
    if (const size_t mark = target.path.find('?'); post && mark != target.path.npos) {
        record.body = target.path.substr(mark + 1);
        record.path.resize(mark);
    }
    using enum NetRequestType;
    const NetRequestType type = post ? (target.ssl ? HttpsPost : HttpPost) : (target.ssl ? HttpsGet : HttpGet);
    return Failed(NetClient_SetRequest(session.get(), type, target.port, RequestTimeoutMs(ctrl), nullptr, record))
               ? kHttpRefused
               : 0;
}

bool ReadAnswer(HNetClientSession session, std::string& answer, size_t maxSize, uint64_t deadline)
{
    char block[8192];
    while (answer.size() < maxSize) {
        uint32_t count = 0;
        NetReadState state{};
        if (Failed(NetClient_ReadData(session, block, sizeof block, &count, &state)))
            return false;
        if (state != NetReadState::Data || OSTime_GetTickMs64() > deadline)
            return state == NetReadState::Complete;
        answer.append(block, std::min<size_t>(count, maxSize - answer.size()));
    }
    return true;
}

int RunRequest(const CKorvaneCtrl& ctrl, HNetClientSession session, const HttpRequestOptions& options)
{
    // A trickling answer must not hold its caller: the request's time-out bounds the whole of it.
    const uint64_t deadline = OSTime_GetTickMs64() + RequestTimeoutMs(ctrl);
    if (NetClient_StartRequest(session, true) != kOk)
        return kHttpFailed;
    if (!options.answer)
        return 0;
    if (ReadAnswer(session, *options.answer, options.maxAnswerSize, deadline))
        return static_cast<int>(options.answer->size());
    options.answer->clear();
    return kHttpFailed;
}

// Nobody reads the answer, so the first code is the final one. The session goes back at once and not by way of the
// window thread, which may be busy sending the next commands or have no window at all.
template <HttpCompletion kCompletion>
void OnHttpAsyncDone(HNetClientSession session, Result code, void* context)
{
    // Clean-up: nobody is left to hear of a failure.
    IgnoreResult(NetClient_ReleaseSession(session));
    if (kCompletion == HttpCompletion::DigitalOutChange)
        static_cast<CKorvaneCtrl*>(context)->PostCtrlMessage(UM_DO_CHANGE, code == kNetHttpOk);
}

// Shared by a request's callback and the caller who waits for it to go out.
struct Dispatch {
    CritSec lock;
    Condition settled;
    std::optional<bool> sent;

    void Settle(bool outcome)
    {
        const Lock guard{lock};
        if (!sent) {
            sent = outcome;
            settled.NotifyAll();
        }
    }
};
using DispatchRef = std::shared_ptr<Dispatch>;

// A final code that comes first means that the request never went out, unless it is that of an answer.
void OnDispatchDone(HNetClientSession session, Result code, void* context)
{
    auto* const dispatch = static_cast<DispatchRef*>(context);
    (*dispatch)->Settle(code == kNetHttpSent || code == kNetHttpOk || code == kNetHttpUnauthorized);
    if (code == kNetHttpSent)
        return;
    // Clean-up: nobody is left to hear of a failure.
    IgnoreResult(NetClient_ReleaseSession(session));
    delete dispatch;
}

} // namespace

uint32_t RequestTimeoutMs(const CKorvaneCtrl& ctrl)
{
    return ctrl.connection.ConnectTimeout();
}

void HttpRequestSlot::Abort()
{
    const Lock guard{lock_};
    aborted_ = true;
    if (session_)
        // A request that has ended has nothing left to abort.
        IgnoreResult(NetClient_AbortRequest(session_));
}

void HttpRequestSlot::Reset()
{
    const Lock guard{lock_};
    aborted_ = false;
}

bool HttpRequestSlot::Hold(HNetClientSession session)
{
    const Lock guard{lock_};
    session_ = aborted_ ? nullptr : session;
    return !aborted_;
}

int HttpRequestSync(CKorvaneCtrl& ctrl, std::string_view request, const HttpRequestOptions& options)
{
    if (options.answer)
        options.answer->clear();
    Session session;
    if (const int failure = PrepareRequest(ctrl, request, options.post, nullptr, session))
        return failure;
    if (options.slot && !options.slot->Hold(session.get()))
        return kHttpFailed;
    const int result = CatchOutOfMemory([&] { return RunRequest(ctrl, session.get(), options); }, kHttpFailed);
    if (options.slot)
        options.slot->Hold(nullptr);
    return result;
}

int HttpRequestAsync(CKorvaneCtrl& ctrl, std::string_view request, HttpCompletion completion)
{
    const NetClientCallback callback = completion == HttpCompletion::Silent
                                           ? OnHttpAsyncDone<HttpCompletion::Silent>
                                           : OnHttpAsyncDone<HttpCompletion::DigitalOutChange>;
    Session session;
    if (PrepareRequest(ctrl, request, false, callback, session) != 0 ||
        NetClient_StartRequest(session.get(), false) != kOk)
        return -1;
    (void)session.release(); // the callback's from here on
    return 0;
}

int HttpRequestDispatch(CKorvaneCtrl& ctrl, std::string_view request)
{
    // Commands sent faster than the camera answers may find every session still held by those before them, which end
    // as their answers come: the wait for one counts within the time that the command has to go out.
    const uint64_t deadline = OSTime_GetTickMs64() + RequestTimeoutMs(ctrl);
    const auto timeLeft = [deadline] {
        return static_cast<uint32_t>(deadline - std::min(OSTime_GetTickMs64(), deadline));
    };
    const auto dispatch = std::make_shared<Dispatch>();
    auto context = std::make_unique<DispatchRef>(dispatch);
    Session session;
    int prepared = 0;
    while ((prepared = PrepareRequest(ctrl, request, false, OnDispatchDone, session, context.get())) ==
               kHttpNoSession &&
           timeLeft() > 0)
        OSThread_Sleep(std::min(kSessionRetryMs, timeLeft()));
    if (prepared != 0 || NetClient_StartRequest(session.get(), false) != kOk)
        return -1;
    // The callback's from here on.
    (void)session.release();
    (void)context.release();
    const Lock guard{dispatch->lock};
    dispatch->settled.Wait(dispatch->lock, timeLeft(), [&] { return dispatch->sent.has_value(); });
    return dispatch->sent.value_or(false) ? 0 : -1;
}

void ShutDownHttpRequests(CKorvaneCtrl& ctrl)
{
    const Lock guard{ctrl.http.lock};
    // Clean-up: nobody is left to hear of a failure.
    IgnoreResult(NetClient_Release(&ctrl.http.client));
}

// Character by character, because only the code page knows which byte is the second of a pair.
std::string StrUtil_UrlEncode(std::wstring_view text)
{
    const std::string ansi = com::ToAnsi(text).substr(0, kMaxEncodedText);
    std::string encoded;
    for (size_t at = 0, length = 0; at < ansi.size(); at += length) {
        length = IsDBCSLeadByte(ansi[at]) ? 2 : 1;
        encoded += UrlEncode(std::string_view{ansi}.substr(at, length), UrlEncoding::Name);
    }
    return encoded;
}

} // namespace korvane
