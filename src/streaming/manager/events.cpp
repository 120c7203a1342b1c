// What the stream manager does about each event of the streaming client, on the thread that raised it.
#include "foundation/base/text.h"
#include "foundation/os/clock.h"
#include "streaming/manager/connection.h"

#include <utility>

namespace korvane {
namespace {

enum class Then { GoOn, GiveUp, Disconnect };

// An event that is just a status. GiveUp marks a final failure, after which no reconnect is made.
struct PlainEvent {
    ESCEvent event;
    StreamMgrStatus status;
    Then then = Then::GoOn;
};

constexpr PlainEvent kPlainEvents[] = {
    {ESCEvent::ControlChannelClosed, stream_status::ControlChannelClosed{}},
    {ESCEvent::AudioChannelClosed, stream_status::MediaChannelClosed{MediaKind::Audio}},
    {ESCEvent::VideoChannelClosed, stream_status::MediaChannelClosed{MediaKind::Video}},
    {ESCEvent::AudioTimeout, stream_status::MediaChannelTimeout{MediaKind::Audio}},
    {ESCEvent::VideoTimeout, stream_status::MediaChannelTimeout{MediaKind::Video}},
    {ESCEvent::TalkBusy, stream_status::TalkBusy{}},
    {ESCEvent::ConnectionLimit, stream_status::ConnectionLimit{}},
    {ESCEvent::ProxyAuthFailed, stream_status::ProxyAuthFailed{}},
    {ESCEvent::ReceiveFailed, stream_status::Failure{kStreamErrReceiveFailed}},
    {ESCEvent::SendFailed, stream_status::Failure{kStreamErrSendFailed}},
    {ESCEvent::Timeout, stream_status::Timeout{}, Then::GiveUp},
    {ESCEvent::RtspTimeout, stream_status::Timeout{}, Then::GiveUp},
    {ESCEvent::HostNotResolved, stream_status::UnknownHost{}, Then::GiveUp},
    {ESCEvent::ConnectFailed, stream_status::Failure{kStreamErrConnectFailed}, Then::GiveUp},
    {ESCEvent::PageUnreadable, stream_status::Failure{kStreamErrConnectFailed}, Then::GiveUp},
    {ESCEvent::TransportBlocked, stream_status::Failure{kStreamErrTransportBlocked}, Then::GiveUp},
    {ESCEvent::SessionRefused, stream_status::Failure{kStreamErrSessionRefused}, Then::GiveUp},
    {ESCEvent::OutOfResources, stream_status::Failure{kErrOutOfMemory}, Then::GiveUp},
    {ESCEvent::RtspRefused, stream_status::Failure{kStreamErrRtspRefused}, Then::GiveUp},
    {ESCEvent::NoMediaConnection, stream_status::Failure{kStreamErrNoMediaConnection}, Then::Disconnect},
    {ESCEvent::VersionRefused, stream_status::Failure{kStreamErrServerVersion}, Then::Disconnect},
};

// Runs `change` on the run's state under the connection's lock.
template <typename Change>
auto WithRun(TStreamMgrConn& conn, Change change)
{
    const Lock lock{conn.lock};
    return change(conn.run);
}

// An event that the tables tell all about, or nothing.
void ReportFromTables(TStreamMgrConn& conn, ESCEvent event)
{
    const auto* plain = std::ranges::find(kPlainEvents, event, &PlainEvent::event);
    if (plain == std::end(kPlainEvents))
        return;
    if (plain->then == Then::GiveUp)
        StreamMgr_DropReconnect(conn);
    conn.Notify(plain->status);
    if (plain->then == Then::Disconnect)
        StreamMgr_AskWatchdog(conn, ConnRequest::Disconnect);
}

void OnAuthFailed(TStreamMgrConn& conn, StreamDirection direction)
{
    if (direction == StreamDirection::Downstream)
        StreamMgr_DropReconnect(conn);
    if (direction == StreamDirection::Downstream)
        conn.Notify(stream_status::AuthFailed{});
    else
        conn.Notify(stream_status::TalkAuthFailed{});
}

// Under the connection's lock.
TStreamMgrConnectedInfo ConnectedInfoOf(const ConnRun& run, const ScMediaInfo& stream)
{
    const PictureSize size = StreamMgr_ResolutionToSize(run.resolution, run.profile.family);
    const bool is3KOverHttp = run.profile.family == ServerFamily::Server3K && run.protocol == StreamProtocol::Http;
    TStreamMgrConnectedInfo info{.width = size.width,
                                 .height = size.height,
                                 .audioCodec = stream.audioCodec,
                                 .videoCodec = stream.videoCodec,
                                 .media = is3KOverHttp        ? kMediaVideo
                                          : stream.media != 0 ? stream.media
                                                              : run.media,
                                 .transport = stream.protocol,
                                 .videoPort = run.ports.video,
                                 .audioPort = run.ports.audio};
    CopyText(info.language, run.language);
    CopyText(info.model, run.profile.model);
    return info;
}

// Under the connection's lock.
ReceiverConfig ReceiverConfigOf(const TStreamMgrConn& conn, const ScMediaInfo& stream)
{
    return {.callbacks = conn.settings.callbacks,
            .model = conn.run.profile.model,
            .resolution = conn.run.resolution,
            .stream = stream,
            .bufferCounts = conn.settings.bufferCounts,
            .configs = conn.run.configs,
            .passThrough = (conn.settings.flags & kConnParamPassThrough) != 0,
            .trustHostZoneOnly = !conn.settings.standardRtspServer && conn.detected.fromViewerPage,
            .textIsUtf8 = !conn.settings.standardRtspServer && StreamMgr_IsNewCapVersion(conn.capVersion)};
}

Result OnConnected(TStreamMgrConn& conn, ScMediaInfo stream)
{
    if (WithRun(conn, [](ConnRun& run) { return run.httpDeclined; }))
        return kScDeclined;
    if (stream.media & kMediaTalk) {
        conn.Notify(stream_status::TalkStarted{});
        return kOk;
    }
    if (!(stream.media & kMediaAudio))
        stream.audioCodec = CodecId::None;
    if (!(stream.media & kMediaVideo))
        stream.videoCodec = CodecId::None;

    std::unique_lock lock{conn.lock};
    // A reconnect that has not begun is no longer needed; one whose stop is under way must be seen through.
    if (conn.request == ConnRequest::Reconnect)
        conn.request = ConnRequest::None;
    conn.redetected = false;
    const TStreamMgrConnectedInfo info = ConnectedInfoOf(conn.run, stream);
    ReceiverConfig config = ReceiverConfigOf(conn, stream);
    lock.unlock();

    // Without a parser no frame would ever come.
    if (const Result result = conn.receiver.Configure(std::move(config)); Failed(result)) {
        conn.ReportFailure(result == kFailed ? kStreamErrUnsuitableProtocol : result);
        StreamMgr_AskWatchdog(conn, ConnRequest::Disconnect);
        return kOk;
    }
    // Asking for the location is best effort; a camera without one answers nothing.
    IgnoreResult(SC_SendCommand(conn.instance, conn.sc, {ScCommandCode::GetLocation}));
    conn.Notify(stream_status::Connected{info});
    conn.Notify(stream_status::Running{});
    const bool periodicIntra = WithRun(conn, [&](ConnRun& run) {
        run.running = !conn.stopRequested;
        run.lastIntraRequestMs = OSTime_GetTickMs();
        return run.running && conn.settings.intraIntervalMs != 0;
    });
    // Only periodic requests give the watchdog something to do while the stream plays.
    if (periodicIntra)
        StreamMgr_WakeWatchdog(conn.manager);
    return kOk;
}

// The server has moved the connection by itself; only a change to HTTP can still be declined.
void OnProtocolChanged(TStreamMgrConn& conn, StreamProtocol protocol)
{
    const StreamProtocol before = WithRun(conn, [](ConnRun& run) { return run.protocol; });
    const Result answer = conn.Report(stream_status::ProtocolRolling{before, protocol});
    WithRun(conn, [&](ConnRun& run) {
        run.protocol = protocol;
        run.httpDeclined = protocol == StreamProtocol::Http && answer == kStreamDeclineHttp;
    });
}

void RollTo(TStreamMgrConn& conn, StreamProtocol protocol)
{
    const StreamProtocol before = WithRun(conn, [](ConnRun& run) {
        run.rollingTarget.reset();
        return run.protocol;
    });
    if (conn.Report(stream_status::ProtocolRolling{before, protocol}) != kOk)
        return StreamMgr_AskWatchdog(conn, ConnRequest::Disconnect);
    WithRun(conn, [&](ConnRun& run) {
        conn.settings.protocol = run.protocol = run.rollingTarget.value_or(protocol);
        conn.settings.media = run.media;
        conn.settings.flags |= kConnParamProtocolAndMedia;
    });
    StreamMgr_AskWatchdog(conn, ConnRequest::Reconnect);
}

// Later runs ask for video alone. A run that the refusal has ended is followed by one at once; a stream that goes on
// without the audio is kept, rather than connected again.
void OnAudioRefused(TStreamMgrConn& conn, bool byAudioMode, bool streamGoesOn = false)
{
    const bool audioOnly = WithRun(conn, [](ConnRun& run) { return run.media == kMediaAudio; });
    const Result answer = audioOnly ? conn.Report(stream_status::AudioOnlyRefused{byAudioMode})
                                    : conn.Report(stream_status::AudioNotAvailable{byAudioMode});
    if (answer != kOk)
        return StreamMgr_AskWatchdog(conn, ConnRequest::Disconnect);
    if (audioOnly)
        return;
    WithRun(conn, [&](ConnRun& run) {
        conn.settings.media = kMediaVideo;
        conn.settings.flags |= kConnParamProtocolAndMedia;
        if (streamGoesOn)
            run.media = kMediaVideo;
    });
    if (!streamGoesOn)
        StreamMgr_AskWatchdog(conn, ConnRequest::Reconnect);
}

// The server is not what it was taken for. Where that came from a detection, it is asked once more.
void OnWrongServerType(TStreamMgrConn& conn)
{
    std::unique_lock lock{conn.lock};
    const bool detectionApplies = StreamMgr_NeedDetection(conn.settings, conn.detected).useDetected;
    const bool detectAgain = detectionApplies && !std::exchange(conn.redetected, true);
    conn.detected = {};
    lock.unlock();
    if (detectAgain)
        StreamMgr_AskWatchdog(conn, ConnRequest::Reconnect);
    else
        conn.ReportFailure(kStreamErrWrongServerType);
}

void OnServerInfo(TStreamMgrConn& conn, const ScServerInfo& info)
{
    constexpr size_t kMaxResolution = 9;
    WithRun(conn, [&](ConnRun& run) {
        if (!info.language.empty())
            run.language = info.language.substr(0, sizeof TStreamMgrConnectedInfo::language - 1);
        run.resolution = info.resolution.substr(0, kMaxResolution);
    });
}

// What each event does. Every event that has no handler of its own is one of the tables'; only those whose answer
// matters to the family return one.
template <typename Event>
void On(TStreamMgrConn& conn, const Event&)
{
    ReportFromTables(conn, Event::kCode);
}

Result On(TStreamMgrConn& conn, const sc_event::Connected& event)
{
    return OnConnected(conn, event.stream);
}

void On(TStreamMgrConn& conn, const sc_event::Stopped&)
{
    StreamMgr_OnRunEnded(conn);
}

void On(TStreamMgrConn& conn, const sc_event::AuthFailed& event)
{
    OnAuthFailed(conn, event.direction);
}

void On(TStreamMgrConn& conn, const sc_event::RtspAuthFailed& event)
{
    OnAuthFailed(conn, event.direction);
}

void On(TStreamMgrConn& conn, const sc_event::DirectionStopped& event)
{
    // The end of a talk is no reason to forget the range of the recording that plays.
    if (event.direction == StreamDirection::Upstream)
        conn.Notify(stream_status::TalkEnded{});
    else
        WithRun(conn, [](ConnRun& current) { current.range = {}; });
}

Result On(TStreamMgrConn& conn, const sc_event::TransportQuestion& event)
{
    if (conn.Report(stream_status::TransportQuestion{event.value}) == kOk)
        return kOk;
    StreamMgr_AskWatchdog(conn, ConnRequest::Disconnect);
    return kFailed;
}

// Events whose number the status passes on.
void On(TStreamMgrConn& conn, const sc_event::Privilege& event)
{
    conn.Notify(stream_status::Privilege{event.bits});
}

void On(TStreamMgrConn& conn, const sc_event::TransportValue& event)
{
    conn.Notify(stream_status::TransportValue{event.value});
}

void On(TStreamMgrConn& conn, const sc_event::TransportNotice1& event)
{
    conn.Notify(stream_status::TransportNotice1{event.value});
}

void On(TStreamMgrConn& conn, const sc_event::TransportNotice2& event)
{
    conn.Notify(stream_status::TransportNotice2{event.value});
}

// Events that describe the stream.
void On(TStreamMgrConn& conn, const sc_event::ServerText& event)
{
    conn.receiver.OnServerText(event.text, conn.Callbacks());
}

void On(TStreamMgrConn& conn, const sc_event::ServerInfo& event)
{
    OnServerInfo(conn, event.info);
}

void On(TStreamMgrConn& conn, const sc_event::MediaPorts& event)
{
    WithRun(conn, [&](ConnRun& run) { run.ports = event.ports; });
}

void On(TStreamMgrConn& conn, const sc_event::AudioMode& event)
{
    conn.Notify(stream_status::AudioMode{event.mode});
}

void On(TStreamMgrConn& conn, const sc_event::PlaybackRange& event)
{
    const auto range = WithRun(conn, [&](ConnRun& run) { return run.range = event.range; });
    conn.Notify(stream_status::PlaybackRange{StreamMgr_WholeSeconds(range.start), StreamMgr_WholeSeconds(range.end)});
}

void On(TStreamMgrConn& conn, const sc_event::AmrConfig& event)
{
    const auto amr = WithRun(conn, [&](ConnRun& run) { return run.configs.amr = event.config; });
    conn.Notify(stream_status::AmrConfig{amr->clockRate});
}

void On(TStreamMgrConn& conn, const sc_event::AacConfig& event)
{
    const auto aac = WithRun(conn, [&](ConnRun& run) { return run.configs.aac = event.config.get(); });
    conn.Notify(stream_status::AacConfig{static_cast<uint32_t>(LeadingNumber(aac->config))});
}

void On(TStreamMgrConn& conn, const sc_event::VideoConfig& event)
{
    WithRun(conn, [&](ConnRun& run) { run.configs.video = event.config; });
    conn.Notify(stream_status::VideoConfig{event.config});
}

void On(TStreamMgrConn& conn, const sc_event::ExtHeader& event)
{
    conn.receiver.OnExtHeader(event.media);
}

void On(TStreamMgrConn& conn, const sc_event::ExtRecords& event)
{
    conn.receiver.OnExtRecords(event.media);
}

void On(TStreamMgrConn& conn, const sc_event::ExtUserData& event)
{
    conn.Notify(stream_status::UserData{event.bytes});
}

// Events that change the transport or the media.
void On(TStreamMgrConn& conn, const sc_event::ChangedToTcp&)
{
    OnProtocolChanged(conn, StreamProtocol::Tcp);
}

void On(TStreamMgrConn& conn, const sc_event::ChangedToHttp&)
{
    OnProtocolChanged(conn, StreamProtocol::Http);
}

void On(TStreamMgrConn& conn, const sc_event::UdpFailed&)
{
    const bool is7K = WithRun(conn, [](ConnRun& run) { return run.profile.family == ServerFamily::Server7K; });
    RollTo(conn, is7K ? StreamProtocol::Tcp : StreamProtocol::Http);
}

void On(TStreamMgrConn& conn, const sc_event::RollToHttp&)
{
    RollTo(conn, StreamProtocol::Http);
}

void On(TStreamMgrConn& conn, const sc_event::RollToRtspMulticast&)
{
    RollTo(conn, StreamProtocol::RtspMulticast);
}

void On(TStreamMgrConn& conn, const sc_event::RollToUdp&)
{
    RollTo(conn, StreamProtocol::Udp);
}

void On(TStreamMgrConn& conn, const sc_event::AudioNotAuthorized& event)
{
    if (event.direction == StreamDirection::Downstream)
        OnAudioRefused(conn, false);
}

void On(TStreamMgrConn& conn, const sc_event::AudioModeForbids& event)
{
    if (event.refusal.direction == StreamDirection::Upstream)
        conn.Notify(stream_status::TalkNotAllowed{event.refusal.mode});
    else
        OnAudioRefused(conn, true, event.refusal.streamGoesOn);
}

void On(TStreamMgrConn& conn, const sc_event::WrongServerType&)
{
    OnWrongServerType(conn);
}

void On(TStreamMgrConn& conn, const sc_event::RetryWithIpv4&)
{
    // Options of our own client fail only without one.
    IgnoreResult(SC_SetParam(conn.instance, conn.sc, sc_param::ForceIpv4{true}));
    StreamMgr_AskWatchdog(conn, ConnRequest::Reconnect);
}

} // namespace

Result TStreamMgrConn::OnEvent(const ScEvent& event)
{
    if (talk)
        talk->OnEvent(event);
    return std::visit(
        [this](const auto& each) {
            if constexpr (std::is_void_v<decltype(On(*this, each))>)
                return On(*this, each), kOk;
            else
                return On(*this, each);
        },
        event);
}

} // namespace korvane
