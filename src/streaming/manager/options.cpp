// A connection's parameters, options and URLs.
#include "foundation/base/text.h"
#include "streaming/manager/connection.h"

namespace korvane {
namespace {

constexpr std::string_view kStandardServerName = "Darwin";
constexpr std::string_view kStandardServerModel = "QM-A0x";
constexpr size_t kMaxModel = 127;
constexpr size_t kMaxLongUrl = 2048;
constexpr uint32_t kShortestIntraIntervalMs = 100;

std::string_view TextOf(const char* text)
{
    return text ? text : "";
}

std::string_view TextAt(uintptr_t address)
{
    return TextOf(reinterpret_cast<const char*>(address));
}

bool AreCredentialsValid(std::string_view user, std::string_view password)
{
    return user.size() <= kHttpMaxCredential && password.size() <= kHttpMaxCredential;
}

void StoreCallbacks(ConnSettings& settings, const TStreamMgrConnParam& param)
{
    const auto take = [&](uint32_t flag, auto& stored, auto given) {
        if (param.flags & flag)
            stored = given;
    };
    take(kConnParamStatusCallback, settings.callbacks.status, param.statusCallback);
    take(kConnParamStatusContext, settings.callbacks.statusContext, param.statusContext);
    take(kConnParamFrameCallback, settings.callbacks.frame, param.frameCallback);
    take(kConnParamFrameContext, settings.callbacks.frameContext, param.frameContext);
    take(kConnParamTalkCallback, settings.talkCallback, param.talkCallback);
    take(kConnParamTalkContext, settings.talkContext, param.talkContext);
}

void StoreParam(TStreamMgrConn& conn, const TStreamMgrConnParam& param)
{
    ConnSettings& settings = conn.settings;
    StoreCallbacks(settings, param);
    settings.flags = param.flags;
    settings.camera = param.camera;
    const std::string_view size{param.size, sizeof param.size - 1};
    settings.size = size.substr(0, size.find('\0'));
    settings.quality = param.quality;
    settings.httpPort = param.port;
    settings.protocol = param.protocol;
    settings.media = param.media;
    settings.videoCodecs = param.videoCodecs;
    settings.audioCodecs = param.audioCodecs;
    settings.talkCodec = param.talkCodec;
    settings.host = TextOf(param.host);
    settings.user = TextOf(param.user);
    settings.password = TextOf(param.password);

    const std::string_view model = TextOf(param.model).substr(0, kMaxModel);
    settings.standardRtspServer = EqualsNoCase(model, kStandardServerName);
    if (!settings.standardRtspServer && model != settings.target.model)
        conn.detected = {};
    settings.target.model = settings.standardRtspServer ? kStandardServerModel : model;
}

Result SetCredentials(std::string& storedUser, std::string& storedPassword, uintptr_t user, uintptr_t password)
{
    if (!AreCredentialsValid(TextAt(user), TextAt(password)))
        return kErrBadArgument;
    storedUser = TextAt(user);
    storedPassword = TextAt(password);
    return kOk;
}

// The options that are only stored.
Result StoreOption(TStreamMgrConn& conn, StreamOption option, uintptr_t a, uintptr_t b)
{
    const auto first = static_cast<uint32_t>(a);
    const auto second = static_cast<uint32_t>(b);
    const Lock lock{conn.lock};
    ConnSettings& settings = conn.settings;
    switch (option) {
    case StreamOption::BufferCounts: settings.bufferCounts = BufferCounts::Clamped(a, b); break;
    case StreamOption::PeriodicIntra:
        settings.intraIntervalMs = a != 0 ? std::max(second, kShortestIntraIntervalMs) : 0;
        if (settings.intraIntervalMs != 0)
            StreamMgr_WakeWatchdog(conn.manager);
        break;
    case StreamOption::VideoTakesDiDo: conn.receiver.SetVideoTakesDiDo(a != 0); break;
    case StreamOption::VideoDiDo: conn.receiver.SetVideoDiDo({first, second}); break;
    case StreamOption::AudioTakesDiDo: conn.receiver.SetAudioTakesDiDo(a != 0); break;
    case StreamOption::TargetPort: settings.target.port = first; break;
    case StreamOption::ProxyCredentials:
        if (const Result result = SetCredentials(settings.proxyUser, settings.proxyPassword, a, b); Failed(result))
            return result;
        return SC_SetProxyCredentials(conn.instance, conn.sc, settings.proxyUser.c_str(),
                                      settings.proxyPassword.c_str());
    case StreamOption::StreamIndex:
        settings.streamIndex = first == kStreamKeepValue ? 0 : first;
        conn.detected = {};
        break;
    case StreamOption::ProtocolAndMedia:
        if (first != kStreamKeepValue)
            settings.protocol = static_cast<StreamProtocol>(first);
        if (second != kStreamKeepValue)
            settings.media = second;
        break;
    case StreamOption::RollingTarget:
        conn.run.rollingTarget.reset();
        if (first != kStreamKeepValue)
            conn.run.rollingTarget = static_cast<StreamProtocol>(first);
        break;
    case StreamOption::Credentials: return SetCredentials(settings.user, settings.password, a, b);
    case StreamOption::SipTalk:
        if (a != 1)
            return kErrNotSupported;
        settings.sipTalk = true;
        return SC_SetParam(conn.instance, conn.sc, SCParam::TalkThroughSip, 1);
    case StreamOption::ReportFieldMode:
        if (b == 1)
            conn.receiver.ReportFieldMode();
        break;
    default: break;
    }
    return kOk;
}

Result GetRtspState(TStreamMgrConn& conn, uint32_t* clientState, uint32_t* loopRunning)
{
    if (!clientState || !loopRunning)
        return kErrNullArgument;
    TSCRtspState state;
    const Result result = SC_7K_GetRtspState(conn.instance, conn.sc, &state);
    *clientState = state.clientState;
    *loopRunning = state.loopRunning;
    return result;
}

Result SetOption(TStreamMgrConn& conn, StreamOption option, uintptr_t a, uintptr_t b)
{
    const auto passOn = [&](SCParam id, uintptr_t value, std::string_view text = {}) {
        return SC_SetParam(conn.instance, conn.sc, id, static_cast<uint32_t>(value), text);
    };
    switch (option) {
    case StreamOption::RtspProxySwitch: return passOn(SCParam::RtspProxySwitch, a);
    case StreamOption::RtspProxy:
        return TextAt(a).size() > kScMaxShortUrl ? kErrBadArgument : passOn(SCParam::RtspProxy, b, TextAt(a));
    case StreamOption::SdpFirstDataTimeout: return passOn(SCParam::SdpFirstDataTimeout, a);
    case StreamOption::UdpFirstDataTimeout: return passOn(SCParam::UdpFirstDataTimeout, a);
    // Accepted; a client that has no use for it says so, and that changes nothing.
    case StreamOption::Reserved: IgnoreResult(passOn(SCParam::Reserved, a)); return kOk;
    case StreamOption::PlaybackSpeed:
    case StreamOption::ReversePlaybackSpeed: {
        if (b == 0)
            return kErrBadArgument;
        const double speed = static_cast<double>(a) / static_cast<double>(b);
        return SC_7K_SetScale(conn.instance, conn.sc, option == StreamOption::PlaybackSpeed ? speed : -speed);
    }
    case StreamOption::GetRtspState:
        return GetRtspState(conn, reinterpret_cast<uint32_t*>(a), reinterpret_cast<uint32_t*>(b));
    default: return StoreOption(conn, option, a, b);
    }
}

} // namespace

Result StreamMgr_SetConnectionParam(HStreamMgrConn connection, const TStreamMgrConnParam* param, uint32_t sessionId,
                                    uint32_t targetPort)
{
    if (!connection)
        return kErrNullArgument;
    if (!param || TextOf(param->host).size() > kHttpMaxHost ||
        !AreCredentialsValid(TextOf(param->user), TextOf(param->password)))
        return kErrBadArgument;
    const Lock lock{connection->lock};
    if (connection->phase != ConnPhase::Closed)
        return kStreamErrBusy;
    connection->settings.sessionId = sessionId;
    connection->settings.target.port = targetPort;
    return CatchOutOfMemory([&] {
        StoreParam(*connection, *param);
        return kOk;
    });
}

Result StreamMgr_SetOption(HStreamMgrConn connection, StreamOption option, uintptr_t a, uintptr_t b)
{
    return connection ? CatchOutOfMemory([&] { return SetOption(*connection, option, a, b); }) : kErrNullArgument;
}

Result StreamMgr_SetOption(HStreamMgrConn connection, StreamOption option, const char* a, const char* b)
{
    return StreamMgr_SetOption(connection, option, reinterpret_cast<uintptr_t>(a), reinterpret_cast<uintptr_t>(b));
}

Result StreamMgr_SetOption(HStreamMgrConn connection, StreamOption option, const char* a, uint32_t b)
{
    return StreamMgr_SetOption(connection, option, reinterpret_cast<uintptr_t>(a), uintptr_t{b});
}

Result StreamMgr_SetUrls(HStreamMgrConn connection, const char* url, const char* query2K, const char* txUrl,
                         const char* spare1, const char* rxUrl, const char* spare2)
{
    if (!connection)
        return kErrNullArgument;
    ConnSettings& settings = connection->settings;
    const struct {
        const char* given;
        size_t limit;
        std::string* stored;
    } texts[] = {{url, kMaxLongUrl, &settings.target.url}, {query2K, kMaxLongUrl, &settings.query2K},
                 {txUrl, kScMaxShortUrl, &settings.txUrl}, {spare1, kScMaxShortUrl, nullptr},
                 {rxUrl, kScMaxShortUrl, &settings.rxUrl}, {spare2, kScMaxShortUrl, nullptr}};
    return CatchOutOfMemory([&] {
        const Lock lock{connection->lock};
        for (const auto& text : texts) {
            if (TextOf(text.given).size() > text.limit)
                return kErrBadArgument;
            if (text.given && text.stored)
                *text.stored = text.given;
        }
        return kOk;
    });
}

Result StreamMgr_SetHttpOpenCallback(HStreamMgrConn connection, void* context, HttpTransportFactory callback)
{
    if (!connection)
        return kErrNullArgument;
    const Lock lock{connection->lock};
    connection->settings.transportContext = context;
    connection->settings.transportFactory = callback;
    return kOk;
}

} // namespace korvane
