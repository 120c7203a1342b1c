// Turns what is known about a connection into the streaming client's connect parameters, and starts it.
#include "foundation/base/text.h"
#include "foundation/packet/codec_id.h"
#include "streaming/manager/connection.h"

namespace korvane {
namespace {

constexpr CodecId kVideoPreference[] = {CodecId::Jpeg, CodecId::Mpeg4, CodecId::H263};
constexpr CodecId kAudioPreference[] = {CodecId::G7221, CodecId::G729A, CodecId::Aac, CodecId::Gamr};
constexpr CodecSet kSelectableVideoCodecs = CodecId::Jpeg | CodecId::H263 | CodecId::Mpeg4;
constexpr CodecSet kSelectableAudioCodecs = CodecId::G7221 | CodecId::G729A | CodecId::Aac;

// A key that the caller's query has already still gets its separator; the servers are used to that.
std::string Build2KQuery(const ConnSettings& settings, const TStreamMgrServerProfile& profile)
{
    constexpr size_t kMaxOwnQuery = 1999;
    std::string query = settings.query2K;
    if (!query.empty() && !query.starts_with('?'))
        query = "?" + query.substr(0, kMaxOwnQuery);
    const auto has = [&](std::string_view key) { return query.find(key) != query.npos; };

    if (!has("cam=") && !has("camera=")) {
        const int camera = settings.flags & kConnParamCamera ? std::max<int>(settings.camera, 1) : 1;
        query += Format("%ccam=%d&camera=%d", query.empty() ? '?' : '&', camera, camera);
    }
    query += '&';
    if (!has("size="))
        query += "size=" + (settings.flags & kConnParamSize ? settings.size : profile.defaultSize);
    query += '&';
    if (!has("quality=")) {
        const uint32_t quality = settings.flags & kConnParamQuality ? settings.quality : profile.defaultQuality;
        query += Format("quality=%d", static_cast<int>(quality));
    }
    return query;
}

// Returns whether anything had to change.
bool FitToFamily(TSCConnectParam& param)
{
    const auto asked = std::pair{param.protocol, param.media};
    const bool wantsAudio = (param.media & kMediaAudio) != 0;
    switch (param.family) {
    case ServerFamily::Server2K:
    case ServerFamily::Server3KVideoOnly:
        param.protocol = StreamProtocol::Http;
        if (wantsAudio)
            param.media = kMediaVideo;
        break;
    case ServerFamily::Server3K:
        if (param.protocol == StreamProtocol::Http && wantsAudio)
            param.media = kMediaVideo;
        if (param.protocol == StreamProtocol::Tcp || param.protocol == StreamProtocol::Udp)
            param.media = kMediaBoth;
        break;
    case ServerFamily::Server456K:
        if (param.protocol == StreamProtocol::Tcp)
            param.protocol = StreamProtocol::Http;
        break;
    default: break;
    }
    return asked != std::pair{param.protocol, param.media};
}

bool CanTalk(ServerFamily family)
{
    return family == ServerFamily::Server456K || family == ServerFamily::Server7K;
}

// The server itself has confirmed the given model, or one of its line.
bool IsModelConfirmed(const TStreamMgrConn& conn)
{
    constexpr size_t kLineLength = 6;
    return conn.detected.target.model.compare(0, kLineLength, conn.settings.target.model, 0, kLineLength) == 0;
}

void ChooseCodecs(const TStreamMgrConn& conn, TSCConnectParam& param)
{
    const ConnSettings& settings = conn.settings;
    const CodecSet supported = conn.manager.supportedCodecs;
    CodecSet video = conn.run.profile.videoCodecs & supported;
    CodecSet audio = conn.run.profile.audioCodecs & supported;
    if (settings.flags & kConnParamVideoCodecs)
        video = video & settings.videoCodecs & kSelectableVideoCodecs;
    if (settings.flags & kConnParamAudioCodecs)
        audio = audio & settings.audioCodecs & kSelectableAudioCodecs;
    param.videoCodecs = StreamMgr_ChooseCodecs(video, kVideoPreference);
    param.audioCodecs = StreamMgr_ChooseCodecs(audio, kAudioPreference);
    if (CanTalk(param.family) && (settings.flags & kConnParamTalkCodec))
        param.talkCodecs = {settings.talkCodec};
}

Result BuildConnectParam(TStreamMgrConn& conn, TSCConnectParam& param)
{
    const Lock lock{conn.lock};
    ConnSettings& settings = conn.settings;
    const bool useDetected = StreamMgr_NeedDetection(settings, conn.detected).useDetected;
    const TStreamMgrTarget& target = useDetected ? conn.detected.target : settings.target;
    const bool confirmed = IsModelConfirmed(conn);
    conn.run.profile = conn.detected.profile && confirmed && !settings.standardRtspServer
                           ? *conn.detected.profile
                           : StreamMgr_LookupProfile(target.model).value_or(TStreamMgrServerProfile{});
    const TStreamMgrServerProfile& profile = conn.run.profile;

    const bool ownChoice = (settings.flags & kConnParamProtocolAndMedia) != 0;
    if (!ownChoice)
        settings.protocol = profile.defaultProtocol;
    param = {.host = settings.host,
             .httpPort = settings.EffectiveHttpPort(),
             .secondPort = static_cast<uint16_t>(target.port),
             .sessionId = settings.sessionId,
             .user = settings.user,
             .password = settings.password,
             .pagePath = "/main.html",
             .mediaUrl = target.url.empty() ? profile.videoUrl : target.url,
             .family = profile.family,
             .protocol = settings.protocol,
             .media = ownChoice ? settings.media : profile.defaultMedia,
             .playableCodecs = conn.manager.supportedCodecs,
             .owner = &conn};
    ChooseCodecs(conn, param);
    if (param.videoCodecs.empty())
        return kErrBadArgument;
    if (param.family == ServerFamily::Server2K)
        param.query2K = Build2KQuery(settings, profile);
    if (FitToFamily(param) && !confirmed)
        return kStreamErrUnsuitableProtocol;
    if (CanTalk(param.family)) {
        param.rxUrl = settings.rxUrl.empty() ? profile.rxUrl : settings.rxUrl;
        param.txUrl = settings.txUrl.empty() ? profile.txUrl : settings.txUrl;
    }
    conn.run.protocol = param.protocol;
    conn.run.media = param.media;
    conn.run.resolution = profile.defaultSize;
    return kOk;
}

Result ResultOfStart(Result result)
{
    switch (result) {
    case kErrBadArgument: return kFailed;
    case kScErrRunning: return kStreamErrBusy;
    case kScErrNoCase: return kStreamErrNotSetUp;
    case kScDeclined: return kStreamDeclineHttp;
    default: return result;
    }
}

} // namespace

Result StreamMgr_ConnectNow(TStreamMgrConn& conn)
{
    TSCConnectParam param;
    if (const Result result = BuildConnectParam(conn, param); Failed(result))
        return result;
    if (const Result result = SC_SetupConnection(conn.instance, conn.sc, param); result != kOk)
        return result == kScErrRunning ? kStreamErrBusy : kFailed;
    if (conn.talk && CanTalk(param.family)) {
        if (const Result result = conn.talk->Prepare(param.family); Failed(result))
            return result;
    }
    if (conn.stopRequested)
        return kFailed;
    const Result result = SC_StartConnection(conn.instance, conn.sc);
    if (result == kOk)
        StreamMgr_CatchUpWithStop(conn);
    return ResultOfStart(result);
}

} // namespace korvane
