// What the control does with each of the stream manager's statuses, and how it connects again.
#include "control/connection.h"
#include "control/out_variant.h"

#include "control/display.h"
#include "control/family.h"
#include "control/features/engine.h"
#include "control/features/frames.h"
#include "control/features/media_store.h"
#include "control/features/overlay.h"
#include "control/features/playback.h"
#include "control/features/polling.h"
#include "control/features/talk.h"
#include "control/features/transport.h"
#include "control/features/warnings.h"
#include "control/registry_settings.h"
#include "control/server.h"
#include "control/time_util.h"
#include "control/windows/joystick.h"
#include "control/windows/mask_editor.h"
#include "control/windows/motion_editor.h"
#include "foundation/sysinfo/sysinfo.h"

#include <algorithm>
#include <span>

namespace korvane {
namespace {

constexpr UINT kSecondUrlDelayMs = 100;
constexpr UINT kPictureWatchPeriodMs = 1000;

bool IsActive(EControlStatus status)
{
    return status == ctrlConnecting || status == ctrlRunning;
}

EConnProtocol ConnProtocolOf(StreamProtocol transport)
{
    switch (transport) {
    case StreamProtocol::Udp: return eProtUDP;
    case StreamProtocol::Tcp: return eProtTCP;
    case StreamProtocol::Multicast:
    case StreamProtocol::RtspMulticast: return eProtMulticast;
    default: return eProtHTTP;
    }
}

LONG SecondsConnected(const ConnectionState& connection)
{
    SYSTEMTIME now;
    GetSystemTime(&now);
    return connection.connectedSince ? TimeUtil_DiffSeconds(*connection.connectedSince, now) : 0;
}

bool SecondUrlIsDue(const CKorvaneCtrl& ctrl)
{
    return ctrl.connection.tunnelFailed && !ctrl.server.url2.Empty();
}

bool PicturesArePolled(const CKorvaneCtrl& ctrl)
{
    return IsSingleJpegMode(ctrl) && (ctrl.registry.mediaOption & kMediaVideo);
}

// The server gives no sound, so the polled pictures are all there is.
void RunOnPolledPictures(CKorvaneCtrl& ctrl)
{
    ctrl.connection.currentMedia = eMediaVideo;
    NoteConnected(ctrl);
    EnterRunning(ctrl);
    ctrl.PostCtrlMessage(UM_TALK_STATE);
    StartJpegPollingThread(ctrl.polling, PollingReach{ctrl});
}

void OnConnected(CKorvaneCtrl& ctrl, const TStreamMgrConnectedInfo& info)
{
    ConnectionState& connection = ctrl.connection;
    const EControlStatus status = connection.status;
    if (!IsActive(status))
        return;
    // The stream manager connected again by itself, perhaps with other media, which only a fresh channel accepts.
    if (status == ctrlRunning) {
        ResetChannelAfterFailure(ctrl, false);
        ResetFramePath(ctrl);
    }
    NoteConnected(ctrl);
    connection.videoPort = info.videoPort;
    connection.audioPort = info.audioPort;
    connection.currentProtocol = ConnProtocolOf(info.transport);

    const uint32_t bits = info.media & kMediaBoth;
    const EMediaType streamed = bits == kMediaBoth ? eMediaAV : bits == kMediaAudio ? eMediaAudio : eMediaVideo;
    const bool polled = PicturesArePolled(ctrl);
    connection.currentMedia = static_cast<EMediaType>(streamed | (polled ? eMediaVideo : 0));
    // Neither a picture nor a sound will come to end the animation.
    if (streamed == eMediaAudio && (ctrl.registry.playMute || CSharedAvSync::IsNoAudioDevice()))
        StopConnectingAnimation(ctrl.overlay);
    ResetTalkParameters(ctrl.talk, TalkReach{ctrl});
    if (connection.currentProtocol == eProtHTTP && ctrl.talk.twoWayAudio && IsServerFamily(ctrl, Family::K7DualStream))
        ctrl.talk.unsupported = true;
    WatchForPictures(ctrl, (streamed & eMediaVideo) && !polled);
    EnterRunning(ctrl);

    // The events go out last, so that their handlers find the connection running.
    ctrl.PostCtrlMessage(UM_VIDEO_CODEC, info.videoCodec == CodecId::Jpeg ? eViCodecMJpeg : eViCodecSP);
    if (streamed & eMediaVideo)
        ctrl.PostCtrlMessage(UM_CONNECTION_STATE, kConnectionOk, eConnVideo);
    if (streamed & eMediaAudio)
        ctrl.PostCtrlMessage(UM_CONNECTION_STATE, kConnectionOk, eConnAudio);
    ctrl.PostCtrlMessage(UM_TALK_STATE);
    ctrl.PostCtrlMessage(UM_CONNECTED);
    if (polled)
        StartJpegPollingThread(ctrl.polling, PollingReach{ctrl});
}

void OnMediaRunning(CKorvaneCtrl& ctrl)
{
    if (!IsActive(ctrl.connection.status))
        return;
    if (IsEffectiveFamily(ctrl, Family::K7))
        ctrl.PostCtrlMessage(UM_RTSP_STATE, eRtspStatePlay, true);
    AnnounceMediaStart(ctrl);
}

void OnProtocolRolling(CKorvaneCtrl& ctrl, StreamProtocol transport)
{
    if (transport == StreamProtocol::RtspMulticast) {
        ctrl.connection.rtspMulticast = true;
        return;
    }
    // The stored choice stays: the next round of rolling begins with it again.
    const EConnProtocol protocol = ConnProtocolOf(transport);
    ctrl.connection.currentProtocol = protocol;
    ApplyTransportRenderOption(ctrl, transport);
    ctrl.PostCtrlMessage(UM_PROTOCOL_ROLLING_EVENT, protocol);
}

void WarnOfFailure(CKorvaneCtrl& ctrl, Warning warning, LPARAM code)
{
    if (!ctrl.connection.quietAttempt && !ctrl.connection.userStopped && !SecondUrlIsDue(ctrl))
        PostWarning(ctrl, warning, code);
}

uint32_t BitOf(EConnProtocol protocol)
{
    return 1u << protocol;
}

// An RTSP camera may take any unicast transport, whichever the user chose first: one that refuses TCP (461) often
// takes UDP. The other families roll only as they propose.
bool RollsThroughEveryTransport(const CKorvaneCtrl& ctrl)
{
    return IsEffectiveFamily(ctrl, Family::K7) || ctrl.connection.darwin;
}

// Where `failed` has failed, the transport to try next, beginning with the one proposed; each is tried once in a round,
// and nothing is left when the round is over, so that the reconnection wait follows.
std::optional<EConnProtocol> NextTransport(CKorvaneCtrl& ctrl, EConnProtocol failed, EConnProtocol proposed)
{
    const uint32_t tried = ctrl.connection.transportsTried.fetch_or(BitOf(failed)) | BitOf(failed);
    const EConnProtocol candidates[] = {proposed, eProtUDP, eProtTCP, eProtHTTP};
    const auto allowed = std::span{candidates}.first(RollsThroughEveryTransport(ctrl) ? std::size(candidates) : 1);
    const auto next = std::ranges::find_if(allowed, [&](EConnProtocol each) { return !(tried & BitOf(each)); });
    if (next == allowed.end())
        return std::nullopt;
    ctrl.connection.transportsTried |= BitOf(*next);
    return *next;
}

// The stream manager asks whether to roll to `to`; any answer but kOk ends the round.
Result AnswerRolling(CKorvaneCtrl& ctrl, StreamProtocol from, StreamProtocol to)
{
    // Multicast negotiated by RTSP is the same transport by another road.
    if (to == StreamProtocol::RtspMulticast || !RollsThroughEveryTransport(ctrl)) {
        OnProtocolRolling(ctrl, to);
        return kOk;
    }
    const auto next = NextTransport(ctrl, ConnProtocolOf(from), ConnProtocolOf(to));
    if (!next) {
        WarnOfFailure(ctrl, Warning::ConnectionFailed, kStreamErrTransportBlocked);
        return kFailed;
    }
    const StreamProtocol target = StreamProtocolOf(*next);
    if (target != to)
        // A setting the manager refuses keeps the one it had.
        IgnoreResult(StreamMgr_SetOption(ctrl.engine.connection.get(), stream_option::RollingTarget{target}));
    OnProtocolRolling(ctrl, target);
    return kOk;
}

// The next of UDP, TCP and HTTP; multicast falls back to UDP.
EConnProtocol TransportAfter(EConnProtocol failed)
{
    switch (failed) {
    case eProtUDP: return eProtTCP;
    case eProtTCP: return eProtHTTP;
    default: return eProtUDP;
    }
}

// The transport that a blocked one rolls to. Other families end with HTTP, the last resort: when that is blocked too,
// the failure is an ordinary one. A page's second URL comes before another transport of the first.
std::optional<EConnProtocol> TransportAfterBlocked(CKorvaneCtrl& ctrl)
{
    const EConnProtocol failed = ctrl.connection.currentProtocol;
    if (SecondUrlIsDue(ctrl))
        return std::nullopt;
    if (RollsThroughEveryTransport(ctrl))
        return NextTransport(ctrl, failed, TransportAfter(failed));
    return failed != eProtHTTP ? std::optional{eProtHTTP} : std::nullopt;
}

void OnFailure(CKorvaneCtrl& ctrl, Result code)
{
    ConnectionState& connection = ctrl.connection;
    const auto next = code == kStreamErrTransportBlocked ? TransportAfterBlocked(ctrl) : std::nullopt;
    if (next) {
        connection.rollingTarget = *next;
        connection.rollingPending = true;
    } else {
        WarnOfFailure(ctrl, Warning::ConnectionFailed, code);
    }
}

void OnAudioRefused(CKorvaneCtrl& ctrl, bool byAudioMode)
{
    ConnectionState& connection = ctrl.connection;
    PostWarning(ctrl, Warning::AudioRefused, byAudioMode);
    connection.currentMedia = eMediaNone;
    connection.audioRefused = true;
    ResetTalkParameters(ctrl.talk, TalkReach{ctrl});

    const bool mayTalk = MayTalkToServer(ctrl);
    if (PicturesArePolled(ctrl) && (mayTalk || !(connection.privilege & kPrivilegeListen))) {
        RunOnPolledPictures(ctrl);
    } else if (mayTalk && IsEffectiveFamily(ctrl, Family::K456)) {
        EnterRunning(ctrl);
        ctrl.PostCtrlMessage(UM_TALK_STATE);
    }

    // No frame will come to end "Connecting to". A channel that plays sound alone says that it is disabled.
    if (!PicturesArePolled(ctrl) && ctrl.engine.channel) {
        StopConnectingAnimation(ctrl.overlay);
        // A channel that does not start shows nothing, as before the start.
        IgnoreResult(AvSync_StartChannel(ctrl.engine.channel.get(), 0));
        SetChannelConfig(ctrl, {.mask = kAvSyncConfigMediaMode, .mediaMode = AvSyncMediaMode::Audio});
    }
}

void OnDetected(CKorvaneCtrl& ctrl, uint32_t flags, const TSysInfo* info)
{
    OnServerModelDetected(ctrl, info ? std::string_view{info->Model} : "", flags);
    StreamChoice choice = ChooseProtocolAndMedia(ctrl);
    if (choice.protocol == StreamProtocol::Multicast && ctrl.connection.rtspMulticast)
        choice.protocol = StreamProtocol::RtspMulticast;
    ApplyTransportRenderOption(ctrl, choice.protocol);
    // A setting the manager refuses keeps the one it had.
    IgnoreResult(StreamMgr_SetOption(ctrl.engine.connection.get(),
                                     stream_option::ProtocolAndMedia{choice.protocol, choice.media}));
}

// True when the limit of attempts has been reached instead.
bool ScheduleReconnect(CKorvaneCtrl& ctrl)
{
    ConnectionState& connection = ctrl.connection;
    if (!connection.autoReconnect) {
        connection.reconnections = 0;
        return false;
    }
    if (const LONG limit = connection.maxReconnections; limit >= 0 && connection.reconnections++ >= limit) {
        connection.reconnections = 0;
        return true;
    }
    connection.reconnectScheduled = ctrl.PostCtrlMessage(UM_SCHEDULE_RECONNECT);
    return false;
}

// Under the connection lock.
void DecideWhatFollows(CKorvaneCtrl& ctrl)
{
    ConnectionState& connection = ctrl.connection;
    const bool goOn = !connection.userStopped;
    if (connection.loginRefused.exchange(false)) {
        connection.rollingPending = false;
        connection.tunnelFailed = false;
    }
    if (goOn && connection.rollingPending) {
        const EConnProtocol next = connection.rollingTarget;
        connection.rolledProtocol = next;
        OnProtocolRolling(ctrl, StreamProtocolOf(next));
        ctrl.PostCtrlMessage(UM_PROTOCOL_ROLLING);
        return;
    }
    // The round is over: the next begins with the chosen transport.
    connection.rolledProtocol = eProtNone;

    bool limitReached = false;
    if (goOn && SecondUrlIsDue(ctrl))
        ctrl.PostCtrlMessage(UM_SWITCH_URL);
    else if (goOn && connection.reconnectAllowed)
        limitReached = ScheduleReconnect(ctrl);

    ctrl.PostCtrlMessage(UM_CONNECTION_STATE, kConnectionBroken, eConnVideo);
    if (connection.currentMedia & eMediaAudio)
        ctrl.PostCtrlMessage(UM_CONNECTION_STATE, kConnectionBroken, eConnAudio);
    if (limitReached)
        ctrl.PostCtrlMessage(UM_MAX_RECONNECTION);
}

void OnClosed(CKorvaneCtrl& ctrl)
{
    ConnectionState& connection = ctrl.connection;
    // Leaving Running first frees the producers that wait for the window thread, and stopping the channel waits for
    // them.
    const bool wasUp = connection.status.exchange(ctrlDisconnecting) != ctrlStopped;
    StopConnectingAnimation(ctrl.overlay);
    com::Guarded([&] {
        OnPollingConnectionClosed(ctrl.polling);
        ResetChannelAfterFailure(ctrl, wasUp);
        OnMediaStoreStreamEnd(ctrl);
        EndTalkOnClose(ctrl.talk, TalkReach{ctrl});
        return S_OK;
    });

    const Lock guard{connection.lock};
    FinishConnection(ctrl);
    if (IsEffectiveFamily(ctrl, Family::K7))
        ctrl.PostCtrlMessage(UM_RTSP_STATE, eRtspStateNone, true);
    ctrl.PostCtrlMessage(UM_TALK_STATE);
    ctrl.PostCtrlMessage(UM_AVI_STOP);
    ctrl.PostCtrlMessage(UM_MP4_STOP);
    RepaintVideo(ctrl);
    if (!ctrl.closing)
        DecideWhatFollows(ctrl);
}

// Whatever was posted or timed for a closed connection is void once the host has stopped it or connected again.
bool MayConnectAgain(CKorvaneCtrl& ctrl)
{
    const Lock guard{ctrl.connection.lock};
    return ctrl.connection.status == ctrlStopped && !ctrl.connection.userStopped;
}

void OnReconnectTimer(CKorvaneCtrl& ctrl, TimerId timer)
{
    ctrl.StopTimer(timer);
    if (!MayConnectAgain(ctrl))
        return;
    ctrl.connection.reconnecting = true;
    ++ctrl.connection.timerAttempts;
    ConnectOrReportFailure(ctrl, timer == TimerId::Reconnect ? Attempt::Automatic : Attempt::ByHost);
}

void SwitchToSecondUrl(CKorvaneCtrl& ctrl)
{
    SetUrl(ctrl, ctrl.server.url2.Get(), ctrl.server.url2FromPage ? UrlSetter::Caller : UrlSetter::Control);
    ctrl.server.url2 = L"";
    InstallHttpTransport(ctrl, WorkingCredentials::Store);
    ctrl.StartTimer(TimerId::SecondUrl, kSecondUrlDelayMs);
}

// What OnHttpRequestFailed carries for a refused login: the answer of the server, or of the proxy.
constexpr WPARAM kHttpLoginRefused = 401;
constexpr WPARAM kHttpProxyLoginRefused = 407;

// A host that shows no message boxes learns it from the event, which tells a wrong login from a wrong port: the
// status that the server or the proxy answered.
void OnLoginRefused(CKorvaneCtrl& ctrl, EStreamMgrStatus status)
{
    ConnectionState& connection = ctrl.connection;
    if (connection.userStopped)
        return;
    connection.reconnecting = false;
    connection.reconnectAllowed = true;
    connection.loginRefused = true;
    const bool proxy = status == StreamStatus::ProxyAuthFailed;
    ctrl.PostCtrlMessage(UM_HTTP_REQUEST_FAILED, proxy ? kHttpProxyLoginRefused : kHttpLoginRefused);
    if (!proxy)
        PostWarning(ctrl, Warning::AuthFailed);
}

} // namespace

Result OnStreamStatus(void* context, const StreamMgrStatus& status)
{
    auto& ctrl = *static_cast<CKorvaneCtrl*>(context);
    Result answer = kOk;
    com::Guarded([&] {
        if (ctrl.closing && !std::holds_alternative<stream_status::Closed>(status))
            return S_OK;
        if (const auto* rolling = std::get_if<stream_status::ProtocolRolling>(&status))
            answer = AnswerRolling(ctrl, rolling->from, rolling->to);
        else
            HandleStreamStatus(ctrl, status);
        return S_OK;
    });
    return answer;
}

void HandleStreamStatus(CKorvaneCtrl& ctrl, const StreamMgrStatus& status)
{
    namespace is = stream_status;
    ConnectionState& connection = ctrl.connection;
    switch (CodeOf(status)) {
    case StreamStatus::Connected: return OnConnected(ctrl, std::get<is::Connected>(status).info);
    case StreamStatus::Running: return OnMediaRunning(ctrl);
    case StreamStatus::Closed: return OnClosed(ctrl);
    case StreamStatus::Detected: {
        const auto& detected = std::get<is::Detected>(status);
        return OnDetected(ctrl, detected.flags, detected.info);
    }
    case StreamStatus::ProtocolRolling: return OnProtocolRolling(ctrl, std::get<is::ProtocolRolling>(status).to);
    case StreamStatus::Failure: return OnFailure(ctrl, std::get<is::Failure>(status).reason);
    case StreamStatus::Timeout: return WarnOfFailure(ctrl, Warning::Timeout, 0);
    case StreamStatus::UnknownHost: return PostWarning(ctrl, Warning::UnknownHost);
    case StreamStatus::AudioNotAvailable:
        return PostWarning(ctrl, Warning::VideoOnly, std::get<is::AudioNotAvailable>(status).byAudioMode);
    case StreamStatus::AudioOnlyRefused:
        return OnAudioRefused(ctrl, std::get<is::AudioOnlyRefused>(status).byAudioMode);
    case StreamStatus::AuthFailed:
    case StreamStatus::ProxyAuthFailed: return OnLoginRefused(ctrl, CodeOf(status));
    case StreamStatus::MediaChannelClosed:
        if (!connection.userStopped) {
            const MediaKind kind = std::get<is::MediaChannelClosed>(status).kind;
            connection.reconnectAllowed = true;
            PostWarning(ctrl, Warning::ConnectionClosed);
            ctrl.PostCtrlMessage(UM_CONNECTION_STATE, kConnectionBroken,
                                 kind == MediaKind::Audio ? eConnAudio : eConnVideo);
        }
        return;
    // A server that is full, busy or still starting (HTTP's 503) has room again later, so the attempts go on.
    case StreamStatus::ConnectionLimit: return PostWarning(ctrl, Warning::ConnectionLimit);
    case StreamStatus::DiDoChanged: {
        const auto& diDo = std::get<is::DiDoChanged>(status);
        ctrl.PostCtrlMessage(UM_DIDO_ALERT, diDo.changed, diDo.current);
        return;
    }
    case StreamStatus::VideoSignal:
        ctrl.PostCtrlMessage(UM_VIDEO_SIGNAL,
                             std::get<is::VideoSignal>(status).lost ? eVideoSignalOff : eVideoSignalOn);
        return;
    case StreamStatus::ServerText: return SetServerText(ctrl.overlay, std::get<is::ServerText>(status).text);
    case StreamStatus::Privilege:
        connection.privilege = std::get<is::Privilege>(status).bits;
        if (IsSingleJpegMode(ctrl) && connection.streamsNothing)
            RunOnPolledPictures(ctrl);
        return;
    case StreamStatus::PlaybackRange: {
        const auto& range = std::get<is::PlaybackRange>(status);
        ctrl.playback.rangeStart = range.startSeconds;
        ctrl.playback.rangeEnd = range.endSeconds;
        return CSharedAvSync::SetFlag(kAvSyncUnpacedVideo, range.endSeconds != 0);
    }
    case StreamStatus::AudioMode:
    case StreamStatus::TalkBusy:
    case StreamStatus::TalkStarted:
    case StreamStatus::TalkEnded:
    case StreamStatus::TalkNotAllowed:
    case StreamStatus::TalkAuthFailed: return OnTalkStreamStatus(ctrl.talk, TalkReach{ctrl}, status);
    default: return;
    }
}

void EnterRunning(CKorvaneCtrl& ctrl)
{
    const auto mode = static_cast<AvSyncMediaMode>(ctrl.connection.currentMedia.load());
    SetChannelConfig(ctrl, {.mask = kAvSyncConfigMediaMode, .mediaMode = mode});
    {
        const Lock guard{ctrl.connection.lock};
        EControlStatus connecting = ctrlConnecting;
        ctrl.connection.status.compare_exchange_strong(connecting, ctrlRunning);
    }
    ctrl.Repaint();
}

void NoteConnected(CKorvaneCtrl& ctrl)
{
    ConnectionState& connection = ctrl.connection;
    const Lock guard{connection.lock};
    connection.earlierSeconds += SecondsConnected(connection);
    GetSystemTime(&connection.connectedSince.emplace());
    connection.quietAttempt = false;
    connection.reconnecting = false;
    connection.reconnectAllowed = true;
    connection.reconnections = 0;
    connection.transportsTried = 0;
}

void FinishConnection(CKorvaneCtrl& ctrl)
{
    ConnectionState& connection = ctrl.connection;
    const Lock guard{connection.lock};
    connection.earlierSeconds += SecondsConnected(connection);
    connection.connectedSince.reset();
    connection.reconnecting = false;
    connection.status = ctrlStopped;
    connection.stopped.NotifyAll();
}

bool MayTalkToServer(const CKorvaneCtrl& ctrl)
{
    return (ctrl.connection.privilege & kPrivilegeTalk) && ctrl.connection.audioMode != ServerAudioMode::ListenOnly;
}

Text AudioModeName(ServerAudioMode mode)
{
    switch (mode) {
    case ServerAudioMode::FullDuplex: return Text::FullDuplex;
    case ServerAudioMode::HalfDuplex: return Text::HalfDuplex;
    case ServerAudioMode::TalkOnly: return Text::TalkOnly;
    case ServerAudioMode::ListenOnly: return Text::ListenOnly;
    default: return Text::AudioDisabled;
    }
}

com::Handled OnConnectionMessage(CKorvaneCtrl& ctrl, const com::Message& message)
{
    ConnectionState& connection = ctrl.connection;
    switch (message.id) {
    case UM_CONNECT_THREAD_END:
        // A late notice must not wait for the thread of a newer attempt, which the next stop or attempt joins anyway.
        if (!connection.connectThread.IsRunning())
            connection.connectThread.Join();
        return 0;
    case UM_CONNECTED:
        if (ctrl.frames.pictureWatched)
            ctrl.StartTimer(TimerId::PictureWatch, kPictureWatchPeriodMs);
        RequestMotionReload(ctrl);
        RequestMaskReload(ctrl);
        LoadPresetNames(ctrl);
        return 0;
    case UM_SCHEDULE_RECONNECT:
        if (MayConnectAgain(ctrl) && connection.reconnectScheduled)
            ctrl.StartTimer(TimerId::Reconnect, std::max<LONG>(connection.reconnectionWaitMs, 0));
        return 0;
    case UM_SWITCH_URL:
        if (MayConnectAgain(ctrl) && SecondUrlIsDue(ctrl))
            SwitchToSecondUrl(ctrl);
        return 0;
    case UM_PROTOCOL_ROLLING:
        // The settings are shared with every host of that ControlID; a page's values must not reach a trusted one.
        if (ctrl.server.siteReady && connection.readSettingByParam && !ctrl.IsUntrusted())
            ctrl.registry.SaveMain();
        if (MayConnectAgain(ctrl))
            ConnectOrReportFailure(ctrl, Attempt::Rolling);
        return 0;
    case UM_PRESENTATION_FAILED: DisconnectBody(ctrl, Wait::No); return 0;
    }
    if (IsTimer(message, TimerId::PictureWatch)) {
        CheckPictures(ctrl);
        return 0;
    }
    for (const TimerId timer : {TimerId::Reconnect, TimerId::SecondUrl}) {
        if (IsTimer(message, timer)) {
            OnReconnectTimer(ctrl, timer);
            return 0;
        }
    }
    return com::kUnhandled;
}

STDMETHODIMP CKorvaneCtrl::get_ControlStatus(EControlStatus* pVal)
{
    return Getter(pVal, [&] {
        const Lock guard{connection.lock};
        const EControlStatus status = connection.status;
        if (status == ctrlConnecting && connection.reconnecting)
            return ctrlReConnecting;
        return status == ctrlStopped && connection.reconnectScheduled ? ctrlConnectionBroken : status;
    });
}

STDMETHODIMP CKorvaneCtrl::GetConnectionStatus(VARIANT* pvData, LONG* plRet)
{
    if (!pvData)
        return E_POINTER;
    const OutVariant out{*this, pvData};
    return Method(plRet, [&] {
        const Lock guard{connection.lock};
        const LONG current = connection.status == ctrlRunning ? SecondsConnected(connection) : 0;
        const auto total = static_cast<LONG>(std::min<int64_t>(connection.earlierSeconds + current, LONG_MAX));
        const com::Variant figures[] = {connection.timerAttempts.load(), current, total};
        return CatchOutOfMemory(
            [&] {
                *pvData = com::Variant::ArrayOf(figures).Detach();
                return kOk;
            },
            kCannotCreateArray);
    });
}

} // namespace korvane
