// A connection's parameters, options and URLs.
#include "foundation/base/text.h"
#include "streaming/manager/connection.h"

namespace korvane {
namespace {

// Given in place of a model, this selects a standard RTSP server; StoreParam then stores the model
// below instead.
constexpr std::string_view kStandardServerName = "Darwin";
constexpr std::string_view kStandardServerModel = "QM-A0x";
constexpr size_t kMaxModel = 127;
constexpr size_t kMaxLongUrl = 2048;
constexpr uint32_t kShortestIntraIntervalMs = 100;

std::string_view TextOf(const char* text)
{
    // A null pointer becomes empty text, because neither a string view nor a string may be built
    // from null.
    return text ? text : "";
}

// The limit is inclusive and applies to each text separately. Empty credentials pass.
bool AreCredentialsValid(std::string_view user, std::string_view password)
{
    return user.size() <= kHttpMaxCredential && password.size() <= kHttpMaxCredential;
}

void StoreCallbacks(ConnSettings& settings, const TStreamMgrConnParam& param)
{
    // A member without its flag is not stored, so the value from an earlier call stays. A null
    // given with its flag set does replace the old one.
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

// Runs under the connection's lock, with the lengths of host, user and password already checked by
// StreamMgr_SetConnectionParam. Unlike the callbacks, the other members are stored whatever the
// flags say, so a null user or password empties the stored one.
void StoreParam(TStreamMgrConn& conn, const TStreamMgrConnParam& param)
{
    ConnSettings& settings = conn.settings;
    StoreCallbacks(settings, param);
    settings.flags = param.flags;
    settings.camera = param.camera;
    // The array may be filled without a terminator, so the view stops one byte short of its end
    // and is then cut at the first zero. If there is none, the whole view is taken.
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

    // A longer model is cut to 127 characters, not refused, and the comparisons below use the cut
    // text.
    const std::string_view model = TextOf(param.model).substr(0, kMaxModel);
    settings.standardRtspServer = EqualsNoCase(model, kStandardServerName);
    // Compared before the stored model is overwritten. What was detected belongs to the old model
    // and must not be used for another; setting the same model again keeps it.
    if (!settings.standardRtspServer && model != settings.target.model)
        conn.detected = {};
    settings.target.model = settings.standardRtspServer ? kStandardServerModel : model;
}

Result SetCredentials(std::string& storedUser, std::string& storedPassword, std::string_view user,
                      std::string_view password)
{
    // Both texts are checked before either is stored, so a refused pair leaves the previous user
    // and password in place together.
    if (!AreCredentialsValid(user, password))
        return kErrBadArgument;
    storedUser = user;
    storedPassword = password;
    return kOk;
}

// Applies one option. What is stored is stored under the connection's lock; the streaming client's own options are
// handed to it without.
class OptionSetter {
public:
    explicit OptionSetter(TStreamMgrConn& conn) : conn_{conn}, settings_{conn.settings} {}

    // std::visit picks the overload by the option's type, so a new alternative in StreamMgrOption
    // needs its own overload here before this compiles.
    Result operator()(const stream_option::BufferCounts& counts)
    {
        const Lock lock{conn_.lock};
        // The counts are brought into range here, before they are stored: 0 and 0 become 1 and 1.
        // The further scaling for UDP is left to the receiver.
        settings_.bufferCounts = BufferCounts::Clamped(counts.video, counts.audio);
        return kOk;
    }
    Result operator()(const stream_option::PeriodicIntra& intra)
    {
        const Lock lock{conn_.lock};
        // Zero stands for off, so an interval that is on must never be stored as zero: on with 20
        // ms gives 100, and off gives 0 whatever interval came with it.
        settings_.intraIntervalMs = intra.on ? std::max(intra.intervalMs, kShortestIntraIntervalMs) : 0;
        // Switching the requests off needs no wake-up.
        if (settings_.intraIntervalMs != 0)
            StreamMgr_WakeWatchdog(conn_.manager);
        return kOk;
    }
    Result operator()(const stream_option::VideoTakesDiDo& takes)
    {
        const Lock lock{conn_.lock};
        conn_.receiver.SetVideoTakesDiDo(takes.on);
        return kOk;
    }
    Result operator()(const stream_option::VideoDiDo& io)
    {
        const Lock lock{conn_.lock};
        conn_.receiver.SetVideoDiDo({io.inputs, io.outputs});
        return kOk;
    }
    Result operator()(const stream_option::AudioTakesDiDo& takes)
    {
        const Lock lock{conn_.lock};
        conn_.receiver.SetAudioTakesDiDo(takes.on);
        return kOk;
    }
    Result operator()(const stream_option::TargetPort& target)
    {
        const Lock lock{conn_.lock};
        settings_.target.port = target.port;
        return kOk;
    }
    Result operator()(const stream_option::ProxyCredentials& login)
    {
        const Lock lock{conn_.lock};
        // A refused pair returns before the streaming client hears of it, so the client keeps the
        // login it had.
        if (const Result result =
                SetCredentials(settings_.proxyUser, settings_.proxyPassword, login.user, login.password);
            Failed(result))
            return result;
        // Still under the lock, unlike the other calls that only hand something on, because the
        // pointers lead into the stored strings, which another thread could replace.
        return SC_SetProxyCredentials(conn_.instance, conn_.sc, settings_.proxyUser.c_str(),
                                      settings_.proxyPassword.c_str());
    }
    Result operator()(const stream_option::StreamIndex& stream)
    {
        const Lock lock{conn_.lock};
        // The unset marker selects stream 0, so the stored index is always one that can be used.
        settings_.streamIndex = stream.index == stream_option::kStreamIndexUnset ? 0 : stream.index;
        // Another stream may differ in what was detected, so the old findings are dropped even if
        // the index stays the same.
        conn_.detected = {};
        return kOk;
    }
    Result operator()(const stream_option::RtspProxySwitch& proxy)
    {
        return SC_SetParam(conn_.instance, conn_.sc, sc_param::RtspProxySwitch{proxy.on});
    }
    Result operator()(const stream_option::RtspProxy& proxy)
    {
        // Checked before the call, so a host that is too long never reaches the streaming client.
        // A host of exactly the limit is accepted.
        if (proxy.host.size() > kScMaxShortUrl)
            return kErrBadArgument;
        return SC_SetParam(conn_.instance, conn_.sc,
                           sc_param::RtspProxy{proxy.host, static_cast<uint16_t>(proxy.port)});
    }
    Result operator()(const stream_option::ProtocolAndMedia& given)
    {
        const Lock lock{conn_.lock};
        // A value that was not given keeps the stored one, so the protocol can be changed without
        // touching the media, and the reverse.
        settings_.protocol = given.protocol.value_or(settings_.protocol);
        settings_.media = given.media.value_or(settings_.media);
        return kOk;
    }
    Result operator()(const stream_option::RollingTarget& target)
    {
        const Lock lock{conn_.lock};
        // Kept with the state of the run and not with the settings, so StoreParam does not
        // overwrite it.
        conn_.run.rollingTarget = target.protocol;
        return kOk;
    }
    Result operator()(const stream_option::Credentials& login)
    {
        const Lock lock{conn_.lock};
        // Only stored: in contrast to the proxy's login, nothing is passed to the streaming client
        // here.
        return SetCredentials(settings_.user, settings_.password, login.user, login.password);
    }
    Result operator()(const stream_option::SdpFirstDataTimeout& timeout)
    {
        return SC_SetParam(conn_.instance, conn_.sc, sc_param::SdpFirstDataTimeout{timeout.ms});
    }
    Result operator()(const stream_option::UdpFirstDataTimeout& timeout)
    {
        return SC_SetParam(conn_.instance, conn_.sc, sc_param::UdpFirstDataTimeout{timeout.ms});
    }
    Result operator()(const stream_option::SipTalk&)
    {
        const Lock lock{conn_.lock};
        // The setting is kept even if the streaming client then refuses the parameter; the caller
        // gets the client's result.
        settings_.sipTalk = true;
        return SC_SetParam(conn_.instance, conn_.sc, sc_param::TalkThroughSip{});
    }
    Result operator()(const stream_option::PlaybackSpeed& speed)
    {
        return SetScale(speed.numerator, speed.denominator);
    }
    Result operator()(const stream_option::ReversePlaybackSpeed& speed)
    {
        // Numerator and denominator are unsigned, so the direction has to come as a separate
        // factor.
        return SetScale(speed.numerator, speed.denominator, -1);
    }
    Result operator()(const stream_option::ReportFieldMode&)
    {
        const Lock lock{conn_.lock};
        conn_.receiver.ReportFieldMode();
        return kOk;
    }

private:
    Result SetScale(uint32_t numerator, uint32_t denominator, double direction = 1)
    {
        if (denominator == 0)
            return kErrBadArgument;
        // The direction comes first so that the whole expression is computed in double: 1 over 2
        // gives 0.5, or -0.5 in reverse, where integer division would give 0.
        return SC_7K_SetScale(conn_.instance, conn_.sc, direction * numerator / denominator);
    }

    TStreamMgrConn& conn_;
    ConnSettings& settings_;
};

} // namespace

Result StreamMgr_SetConnectionParam(HStreamMgrConn connection, const TStreamMgrConnParam* param, uint32_t sessionId,
                                    uint32_t targetPort)
{
    if (!connection)
        return kErrNullArgument;
    // All lengths are checked before the lock is taken and before anything is stored, so a refused
    // call changes nothing.
    if (!param || TextOf(param->host).size() > kHttpMaxHost ||
        !AreCredentialsValid(TextOf(param->user), TextOf(param->password)))
        return kErrBadArgument;
    const Lock lock{connection->lock};
    // The settings are replaced only while the connection is closed. The lock is held until the
    // return, so the phase cannot change under it between this test and the storing.
    if (connection->phase != ConnPhase::Closed)
        return kStreamErrBusy;
    connection->settings.sessionId = sessionId;
    connection->settings.target.port = targetPort;
    return CatchOutOfMemory([&] {
        StoreParam(*connection, *param);
        return kOk;
    });
}

Result StreamMgr_SetOption(HStreamMgrConn connection, const StreamMgrOption& option)
{
    // The null test comes first because OptionSetter binds references into the connection. Running
    // out of memory while a text is copied becomes a result and does not leave this function as an
    // exception.
    return connection ? CatchOutOfMemory([&] { return std::visit(OptionSetter{*connection}, option); })
                      : kErrNullArgument;
}

Result StreamMgr_GetRtspState(HStreamMgrConn connection, ScRtspState* state)
{
    if (!connection || !state)
        return kErrNullArgument;
    return SC_7K_GetRtspState(connection->instance, connection->sc, state);
}

Result StreamMgr_SetUrls(HStreamMgrConn connection, const char* url, const char* query2K, const char* txUrl,
                         const char* spare1, const char* rxUrl, const char* spare2)
{
    if (!connection)
        return kErrNullArgument;
    ConnSettings& settings = connection->settings;
    // Ties each text to its limit and its place. The two spare ones have no place: their length is
    // still checked, but they are not kept.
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
            // Null leaves the stored text as it was, while an empty text clears it.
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
    // Context and factory are stored under one lock, so a reader that holds it cannot see the new
    // one paired with the old other.
    const Lock lock{connection->lock};
    connection->settings.transportContext = context;
    connection->settings.transportFactory = callback;
    return kOk;
}

} // namespace korvane
