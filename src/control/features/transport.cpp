// Everything here but the installation runs on the stream manager's threads.
#include "control/features/transport.h"

#include "control/connection.h"
#include "control/family.h"
#include "control/features/engine.h"
#include "control/features/talk.h"
#include "control/proxy.h"
#include "control/server.h"
#include "foundation/base/text.h"
#include "foundation/net/url.h"
#include "foundation/netclient/asynchttp.h"
#include "foundation/os/clock.h"

#include <wininet.h>

namespace korvane {
namespace {

constexpr uint32_t kStepMs = 1000;
constexpr uint32_t kStopCheckMs = 50;

AsyncHttpParams ChannelParam(const CKorvaneCtrl& ctrl, const THttpOpenRequest& request)
{
    const RequestTarget login = GetRequestCredentials(ctrl, com::ToWide(UrlHost(request.host)));
    const TProxySettings proxy = GetProxySettings(ctrl);
    const bool ownProxy = proxy.kind == ProxyKind::Own && proxy.port > 0;
    const bool inTunnel = request.kind != HttpRequestKind::Get;
    return {
        .host = request.host,
        .port = request.port,
        .path = request.path,
        .secure = ctrl.server.enableSsl,
        .ignoreCertificate = ctrl.server.ignoreSslCertificate,
        .connectTimeoutMs = std::max(ctrl.connection.ConnectTimeout(), kStepMs),
        .cookie = inTunnel ? request.cookie : "",
        .rtspTunnel = request.kind == HttpRequestKind::Post ? request.rtspContentType : request.rtspTunnel,
        .user = login.user,
        .password = login.password,
        .systemProxy = proxy.kind == ProxyKind::System,
        .proxy = ownProxy ? Format("http://%s:%u", proxy.host.c_str(), proxy.port) : "",
        .proxyUser = ctrl.proxy.httpUserName.Ansi(),
        .proxyPassword = ctrl.proxy.httpPassword.Ansi(),
    };
}

bool IsGet(const THttpOpenRequest& request)
{
    return request.kind == HttpRequestKind::Get || request.kind == HttpRequestKind::TunnelGet;
}

AsyncHttpChannelPtr CreateHttpChannel(const CKorvaneCtrl& ctrl, const THttpOpenRequest& request, AsyncHttpParams param)
{
    if (request.kind == HttpRequestKind::TunnelPost)
        return AsyncHttp_CreateTunnelChannel(param);
    const bool talkUpload = IsEffectiveFamily(ctrl, Family::K456) && ctrl.talk.phase == TalkPhase::Starting;
    if (!IsGet(request) && !talkUpload)
        return AsyncHttp_CreatePostChannel(param, "");
    param.path += request.extra;
    return IsGet(request) ? AsyncHttp_CreateGetChannel(param) : AsyncHttp_CreatePostChannel(param, std::nullopt);
}

// A server that refuses at once is not there; one that gives up later gets another try while there is time.
Result ConnectChannel(const CKorvaneCtrl& ctrl, const THttpOpenRequest& request, const AsyncHttpParams& param,
                      AsyncHttpChannelPtr& channel)
{
    const uint64_t deadline = OSTime_GetTickMs64() + std::max(request.timeoutMs, kStepMs);
    for (uint64_t createdAt = 0; !*request.stop && OSTime_GetTickMs64() < deadline;) {
        if (!channel) {
            createdAt = OSTime_GetTickMs64();
            if (!(channel = CreateHttpChannel(ctrl, request, param)))
                return kFailed;
        }
        uint32_t systemError = 0;
        switch (channel->WaitConnect(kStopCheckMs, systemError)) {
        case kOk: return kOk;
        case kSockErrTimeout: break;
        case kSockErrClosed:
            if (OSTime_GetTickMs64() - createdAt < kStepMs)
                return kHttpOpenNotFound;
            channel.reset();
            break;
        default: return systemError == kAsyncHttpNameNotResolved ? kHttpOpenNotResolved : kFailed;
        }
    }
    return kFailed;
}

Result OutcomeOfStatus(uint32_t status)
{
    switch (status) {
    case HTTP_STATUS_OK: return kOk;
    case HTTP_STATUS_DENIED:
    case HTTP_STATUS_PROXY_AUTH_REQ: return kHttpOpenRefused;
    case HTTP_STATUS_NOT_FOUND:
    case HTTP_STATUS_SERVER_ERROR: return kHttpOpenNotFound;
    default: return kFailed;
    }
}

// As the properties hold a credential: they are decoded when used.
std::wstring PropertyForm(std::string_view credential)
{
    std::wstring text = com::ToWide(credential);
    for (size_t at = 0; (at = text.find(L'%', at)) != text.npos;)
        text.insert(++at, L"25");
    return text;
}

// WinINet may have known a better login than ours: the one that the user gave for the page.
void AdoptLogin(CKorvaneCtrl& ctrl, const AsyncHttpAnswer& answer, WorkingCredentials credentials)
{
    if (credentials == WorkingCredentials::Store) {
        AdoptServerLogin(ctrl, PropertyForm(answer.user), PropertyForm(answer.password));
    }
    // A setting the manager refuses keeps the one it had.
    IgnoreResult(
        StreamMgr_SetOption(ctrl.engine.connection.get(), stream_option::Credentials{answer.user, answer.password}));
}

Result OpenHttpChannel(CKorvaneCtrl& ctrl, const THttpOpenRequest& request, THttpOpenResult& result,
                       WorkingCredentials credentials)
{
    const AsyncHttpParams param = ChannelParam(ctrl, request);
    AsyncHttpChannelPtr channel;
    if (const Result failure = ConnectChannel(ctrl, request, param, channel))
        return failure;
    if (IsGet(request)) {
        const AsyncHttpAnswer answer = channel->Answer();
        if (const Result failure = OutcomeOfStatus(answer.status)) {
            // A refused login reaches the host once, from the connection's status, on every transport alike.
            if (answer.status != 0 && answer.status != HTTP_STATUS_DENIED)
                ctrl.PostCtrlMessage(UM_HTTP_REQUEST_FAILED, answer.status);
            return failure;
        }
        result = {.header = answer.header, .user = answer.user, .password = answer.password};
        if (answer.user != param.user || answer.password != param.password)
            AdoptLogin(ctrl, answer, credentials);
    }
    return SockLib_WrapChannel(&result.channel, std::move(channel));
}

template <WorkingCredentials kCredentials>
Result HttpOpenCallback(void* context, const THttpOpenRequest& request, THttpOpenResult& result)
{
    auto& ctrl = *static_cast<CKorvaneCtrl*>(context);
    result = {};
    const Result outcome = CatchOutOfMemory([&] { return OpenHttpChannel(ctrl, request, result, kCredentials); });
    // Storing is for the attempt with Url2, after which there is no further URL to try.
    if (Failed(outcome) && request.kind == HttpRequestKind::TunnelGet && kCredentials == WorkingCredentials::Forget)
        ctrl.connection.tunnelFailed = true;
    return outcome;
}

} // namespace

void InstallHttpTransport(CKorvaneCtrl& ctrl, WorkingCredentials credentials)
{
    using enum WorkingCredentials;
    // A setting the manager refuses keeps the one it had.
    IgnoreResult(
        StreamMgr_SetHttpOpenCallback(ctrl.engine.connection.get(), &ctrl,
                                      credentials == Store ? HttpOpenCallback<Store> : HttpOpenCallback<Forget>));
}

} // namespace korvane
