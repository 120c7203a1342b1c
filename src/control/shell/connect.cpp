// Starting and stopping a connection.
#include "control/connection.h"

#include "control/family.h"
#include "control/features/engine.h"
#include "control/features/frames.h"
#include "control/features/overlay.h"
#include "control/features/playback.h"
#include "control/features/polling.h"
#include "control/features/talk.h"
#include "control/proxy.h"
#include "control/registry_settings.h"
#include "control/server.h"
#include "control/windows/mask_editor.h"
#include "control/windows/motion_editor.h"
#include "control/windows/region_editor.h"
#include "foundation/base/text.h"

namespace korvane {
namespace {

constexpr LONG kNoVideoUrl = 1413;
constexpr uint32_t kCloseWaitMs = 4000;

uint32_t StoredMedia(CRegistrySettings& registry)
{
    if (registry.mediaOption < LONG{kMediaAudio} || registry.mediaOption > LONG{kMediaBoth})
        registry.mediaOption = kMediaBoth;
    return registry.mediaOption;
}

EConnProtocol StoredProtocol(CKorvaneCtrl& ctrl)
{
    std::atomic<LONG>& stored = ctrl.registry.protocolOption;
    if (stored == eProtNone) {
        if (IsEffectiveFamily(ctrl, Family::K3))
            stored = eProtTCP;
        else
            stored = IsEffectiveFamily(ctrl, Family::K7) ? eProtUDP : eProtHTTP;
    }
    return static_cast<EConnProtocol>(stored.load());
}

uint32_t StreamMedia(EMediaType media)
{
    return media == eMediaVideo ? kMediaVideo : media == eMediaAudio ? kMediaAudio : kMediaBoth;
}

const char* ModelName(const CKorvaneCtrl& ctrl)
{
    if (ctrl.family.namePassOption || ctrl.family.autoModelType)
        return "Auto";
    if (IsEffectiveFamily(ctrl, Family::K2))
        return "QM-D04-QNMR";
    if (IsEffectiveFamily(ctrl, Family::K456))
        return "QM-C03-QNMR";
    if (IsEffectiveFamily(ctrl, Family::K3))
        return "QM-B02-QNMR";
    if (IsServerFamily(ctrl, Family::K7))
        return "QM-A0x";
    return IsServerFamily(ctrl, Family::K7DualStream) ? "QM-A01" : "Auto";
}

void SendProxyAndTimeouts(CKorvaneCtrl& ctrl)
{
    const std::string user = ctrl.proxy.httpUserName.Ansi();
    const std::string password = ctrl.proxy.httpPassword.Ansi();
    const bool hasLogin = !user.empty() && !password.empty();
    // A setting the manager refuses keeps the one it had.
    IgnoreResult(StreamMgr_SetOption(ctrl.engine.connection.get(),
                                     stream_option::ProxyCredentials{hasLogin ? user : std::string_view{},
                                                                     hasLogin ? password : std::string_view{}}));

    TProxySettings proxy = GetProxySettings(ctrl);
    ApplyProxyBypass(proxy, ctrl.server.host.Get());
    // Only WinINet can run a proxy's configuration script, speak HTTPS and share a page's login.
    const bool scripted = proxy.kind == ProxyKind::System && proxy.host.empty();
    const bool viaWinINet = ctrl.server.siteReady || ctrl.server.enableSsl || scripted;

    TStreamMgrOption options;
    options.mask = kStreamOptionConnectTimeout | kStreamOptionReadWriteTimeout | kStreamOptionProxyKind |
                   (viaWinINet ? kStreamOptionUseTransportFactory : kStreamOptionNoTransportFactory);
    options.connectTimeoutSeconds = ctrl.connection.ConnectTimeout() / 1000;
    options.readWriteTimeoutSeconds = ctrl.connection.ReadWriteTimeout() / 1000;
    if (proxy.kind != ProxyKind::None && !proxy.host.empty()) {
        options.mask |= kStreamOptionProxyPort | kStreamOptionProxyHost;
        options.proxyKind = 1;
        options.proxyPort = proxy.port;
        CopyText(options.proxyHost, proxy.host);
    }
    // A setting the manager refuses keeps the one it had.
    IgnoreResult(StreamMgr_SetOptions(ctrl.engine.manager.get(), &options));
}

Result SendConnectionParam(CKorvaneCtrl& ctrl)
{
    const ConnectionState& connection = ctrl.connection;
    StreamChoice choice = ChooseProtocolAndMedia(ctrl);
    if (connection.darwin) {
        const EConnProtocol rolled = connection.rolledProtocol;
        choice.protocol = StreamProtocolOf(rolled != eProtNone ? rolled : connection.protocolInUse.load());
        choice.model = "Darwin";
    }
    ApplyTransportRenderOption(ctrl, choice.protocol);

    const std::string host = ctrl.server.host.Ansi();
    const std::string user = DecodedCredential(ctrl.server.userName);
    const std::string password = DecodedCredential(ctrl.server.password);
    TStreamMgrConnParam param{
        .talkCallback = OnTalkReady,
        .statusContext = &ctrl,
        .frameContext = &ctrl,
        .talkContext = TalkReach{ctrl}.CallbackContext(),
        .port = ctrl.server.httpPort,
        .protocol = choice.protocol,
        .media = choice.media,
        .talkCodec = CodecId::G729A,
        .model = choice.model,
        .host = host.c_str(),
        .user = user.c_str(),
        .password = password.c_str(),
        .flags = kConnParamPort | kConnParamProtocolAndMedia | kConnParamStatusContext | kConnParamFrameContext |
                 kConnParamTalkCallback | kConnParamTalkContext | kConnParamTalkCodec,
    };
    if (IsEffectiveFamily(ctrl, Family::K2)) {
        param.flags |= kConnParamCamera | kConnParamSize | kConnParamQuality;
        param.camera = static_cast<uint16_t>(ctrl.server.camera);
        param.quality = connection.videoQuality2K;
        CopyText(param.size, std::to_string(static_cast<LONG>(connection.videoSize2K)));
    }
    return StreamMgr_SetConnectionParam(ctrl.engine.connection.get(), &param, 0, ctrl.server.controlPort);
}

// An empty URL leaves the choice to the stream manager, and makes it forget the one of an earlier connection.
Result SendVideoUrl(CKorvaneCtrl& ctrl, const std::wstring& url)
{
    const ParsedUrl parsed = ParseUrl(url);
    std::string path;
    if (parsed.scheme != UrlScheme::None)
        path = com::ToAnsi(parsed.path);
    else if (ctrl.connection.darwin)
        path = com::ToAnsi(WithoutFragment(url));

    std::string query;
    if (const size_t mark = path.find('?'); mark != path.npos && IsEffectiveFamily(ctrl, Family::K2)) {
        query = path.substr(mark);
        path.resize(mark);
    }
    return StreamMgr_SetUrls(ctrl.engine.connection.get(), path.c_str(), query.c_str(), nullptr, nullptr, nullptr,
                             nullptr);
}

void SendFamilyOptions(CKorvaneCtrl& ctrl)
{
    const HStreamMgrConn stream = ctrl.engine.connection.get();
    if (IsEffectiveFamily(ctrl, Family::K3))
        // A setting the manager refuses keeps the one it had.
        IgnoreResult(StreamMgr_SetOption(stream, stream_option::AudioTakesDiDo{true}));
    if (static_cast<LONG>(ctrl.connection.viewStream) > eStream4)
        ctrl.connection.viewStream = eStream4;
    // Settings the manager refuses keep the ones they had.
    IgnoreResult(StreamMgr_SetOption(
        stream, stream_option::StreamIndex{static_cast<uint32_t>(ctrl.connection.viewStream.load())}));
    IgnoreResult(StreamMgr_SetOption(stream, stream_option::RtspProxySwitch{ctrl.proxy.rtspEnabled.load()}));
    IgnoreResult(StreamMgr_SetOption(
        stream, stream_option::RtspProxy{ctrl.proxy.rtspHost.Ansi(), static_cast<uint32_t>(ctrl.proxy.rtspPort)}));
}

LONG ConfigureAndConnect(CKorvaneCtrl& ctrl)
{
    const std::wstring url = GetEffectiveUrl(ctrl, Page::Video);
    if (url.empty())
        return kNoVideoUrl;
    if (ctrl.server.host.Empty())
        return kNoServerAddress;
    SendProxyAndTimeouts(ctrl);
    if (Failed(SendConnectionParam(ctrl)) || Failed(SendVideoUrl(ctrl, url)))
        return kCannotStream;
    SendFamilyOptions(ctrl);

    // Posted first, because the stream manager's own news may follow at once.
    const bool isRtsp = IsEffectiveFamily(ctrl, Family::K7);
    if (isRtsp)
        ctrl.PostCtrlMessage(UM_RTSP_STATE, eRtspStatePlayBefore);
    if (!Failed(StreamMgr_Connect(ctrl.engine.connection.get())))
        return kDone;
    if (isRtsp)
        ctrl.PostCtrlMessage(UM_RTSP_STATE, eRtspStateNone);
    return kServerRefused;
}

// The part of an attempt that may take time, on the connect thread or the window thread.
LONG OpenStream(CKorvaneCtrl& ctrl)
{
    const LONG outcome =
        CatchOutOfMemory([&] { return static_cast<Result>(ConfigureAndConnect(ctrl)); }, kCannotStream);
    if (outcome != kDone) {
        StopConnectingAnimation(ctrl.overlay);
        ResetChannelAfterFailure(ctrl, true);
        FinishConnection(ctrl);
    }
    return outcome;
}

// The window thread's part of an attempt. An outcome means that there is no stream to open.
std::optional<LONG> PrepareAttempt(CKorvaneCtrl& ctrl, Attempt attempt)
{
    if (!ctrl.engine.connection || ctrl.closing)
        return kCannotStream;
    if (ctrl.connection.status == ctrlConnecting)
        EndPacketInput(ctrl);
    ctrl.connection.connectThread.Join();
    if (!BeginAttempt(ctrl, attempt))
        return kWrongState;
    if (ctrl.family.modelType == esrv7KDualStream)
        ctrl.family.effectiveType = esrv7KServer;
    ctrl.motionEditor.editor->Clear();
    ctrl.maskEditor.editor->Clear();
    // A 456K server still streams its sound while its pictures are polled.
    if (!IsEffectiveFamily(ctrl, Family::K456) && ConnectJpegPolling(ctrl.polling, PollingReach{ctrl}))
        return kDone;
    return std::nullopt;
}

LONG StartConnectThread(CKorvaneCtrl& ctrl)
{
    const bool started = ctrl.connection.connectThread.Start([&ctrl] {
        if (OpenStream(ctrl) != kDone)
            ctrl.PostCtrlMessage(UM_CONNECTION_STATE, kConnectionBroken, eConnVideo);
        ctrl.PostCtrlMessage(UM_CONNECT_THREAD_END);
    });
    if (started)
        return kDone;
    StopConnectingAnimation(ctrl.overlay);
    FinishConnection(ctrl);
    return kCannotStartThread;
}

bool AwaitStopped(ConnectionState& connection)
{
    const Lock guard{connection.lock};
    return connection.stopped.Wait(connection.lock, kCloseWaitMs, [&] { return connection.status == ctrlStopped; });
}

} // namespace

StreamProtocol StreamProtocolOf(EConnProtocol protocol)
{
    switch (protocol) {
    case eProtMulticast: return StreamProtocol::Multicast;
    case eProtUDP: return StreamProtocol::Udp;
    case eProtHTTP: return StreamProtocol::Http;
    default: return StreamProtocol::Tcp;
    }
}

StreamChoice ChooseProtocolAndMedia(CKorvaneCtrl& ctrl)
{
    ConnectionState& connection = ctrl.connection;
    if (IsEffectiveFamily(ctrl, Family::K2)) {
        connection.currentProtocol = eProtHTTP;
        return {kMediaVideo, StreamProtocol::Http, ModelName(ctrl)};
    }

    const bool is3K = IsEffectiveFamily(ctrl, Family::K3);
    const bool is456K = IsEffectiveFamily(ctrl, Family::K456);
    uint32_t media = StoredMedia(ctrl.registry);
    EConnProtocol protocol = StoredProtocol(ctrl);
    if (!ctrl.server.siteReady || connection.readSettingByParam) {
        protocol = connection.protocolInUse;
        media = is3K ? kMediaBoth : StreamMedia(connection.wantedMedia);
    }
    // A round of rolling tries its transports in place of the chosen one, which the next round begins with again.
    if (const EConnProtocol rolled = connection.rolledProtocol; rolled != eProtNone)
        protocol = rolled;
    if (is456K && IsSingleJpegMode(ctrl))
        media &= ~kMediaVideo;
    connection.streamsNothing = media == 0;

    // A 456K server has no TCP transport, and a 3K server sends video alone over HTTP, and only there.
    const bool offered = protocol == eProtMulticast || protocol == eProtUDP || (protocol == eProtTCP && !is456K);
    if (!offered || (is3K && media == kMediaVideo))
        protocol = eProtHTTP;
    if (is3K && protocol == eProtHTTP)
        media = kMediaVideo;
    connection.currentProtocol = protocol;
    return {media, StreamProtocolOf(protocol), ModelName(ctrl)};
}

void ApplyTransportRenderOption(CKorvaneCtrl& ctrl, StreamProtocol transport)
{
    const bool datagrams = transport != StreamProtocol::Http && transport != StreamProtocol::Tcp;
    SetChannelOption(ctrl, channel_option::Unpaced{datagrams});
}

bool BeginAttempt(CKorvaneCtrl& ctrl, Attempt attempt)
{
    ConnectionState& connection = ctrl.connection;
    {
        const Lock guard{connection.lock};
        if (connection.status != ctrlStopped)
            return false;
        connection.status = ctrlConnecting;
        connection.reconnectScheduled = false;
    }
    ctrl.StopTimer(TimerId::Reconnect);
    ctrl.StopTimer(TimerId::SecondUrl);
    connection.quietAttempt = attempt != Attempt::ByHost;
    if (attempt != Attempt::Rolling) {
        connection.transportsTried = 0;
        connection.rolledProtocol = eProtNone;
    }
    connection.reconnectAllowed = true;
    connection.rollingPending = false;
    connection.tunnelFailed = false;
    connection.audioRefused = false;
    connection.currentMedia = eMediaNone;
    connection.videoPort = 0;
    connection.audioPort = 0;
    ctrl.playback.rangeStart = 0;
    ctrl.playback.rangeEnd = 0;
    StopTalk(ctrl.talk, TalkReach{ctrl});
    if (!connection.reconnecting)
        ClearChannel(ctrl);
    ResetFramePath(ctrl);
    ResetOverlays(ctrl.overlay);
    StartConnectingAnimation(ctrl.overlay, OverlayReach{ctrl});
    return true;
}

LONG ConnectBody(CKorvaneCtrl& ctrl, Attempt attempt)
{
    const std::optional<LONG> outcome = PrepareAttempt(ctrl, attempt);
    return outcome ? *outcome : OpenStream(ctrl);
}

void ConnectOrReportFailure(CKorvaneCtrl& ctrl, Attempt attempt)
{
    const LONG outcome = ConnectBody(ctrl, attempt);
    if (outcome == kDone || outcome == kWrongState)
        return;
    HandleStreamStatus(ctrl, stream_status::Failure{});
    HandleStreamStatus(ctrl, stream_status::Closed{});
}

void DisconnectBody(CKorvaneCtrl& ctrl, Wait wait)
{
    ConnectionState& connection = ctrl.connection;
    if (ctrl.frames.packetInput)
        return;
    ctrl.StopTimer(TimerId::Reconnect);
    ctrl.StopTimer(TimerId::SecondUrl);
    // Joined first: a stop that came before its StreamMgr_Connect would be undone by it.
    connection.connectThread.Join();

    bool wasActive = false;
    {
        const Lock guard{connection.lock};
        connection.reconnectScheduled = false;
        wasActive = connection.status == ctrlConnecting || connection.status == ctrlRunning;
        if (wasActive)
            connection.status = ctrlDisconnecting;
    }
    StopTalk(ctrl.talk, TalkReach{ctrl});
    if (wasActive) {
        if (DisconnectJpegPolling(ctrl.polling))
            HandleStreamStatus(ctrl, stream_status::Closed{});
        else
            // A stop cannot be refused.
            IgnoreResult(StreamMgr_Disconnect(ctrl.engine.connection.get()));
    }
    if (wait == Wait::UntilClosed && !AwaitStopped(connection)) {
        // A stop cannot be refused.
        IgnoreResult(StreamMgr_Disconnect(ctrl.engine.connection.get()));
        AwaitStopped(connection);
    }
}

void StopByUser(CKorvaneCtrl& ctrl, Wait wait)
{
    ctrl.connection.userStopped = true;
    ctrl.connection.reconnections = 0;
    DisconnectBody(ctrl, wait);
}

void RestartConnection(CKorvaneCtrl& ctrl, const std::function<void()>& whileStopped)
{
    ConnectionState& connection = ctrl.connection;
    const EControlStatus before = connection.status;
    const bool restart = !ctrl.frames.packetInput && (before == ctrlConnecting || before == ctrlRunning);
    if (restart)
        StopByUser(ctrl, Wait::UntilClosed);
    whileStopped();
    if (restart) {
        connection.userStopped = false;
        ConnectOrReportFailure(ctrl, Attempt::ByHost);
    }
}

STDMETHODIMP CKorvaneCtrl::Connect(LONG* plRet)
{
    return Method(plRet, [&] {
        const EControlStatus status = connection.status;
        if (status == ctrlRunning || (status == ctrlConnecting && !frames.packetInput))
            return kDone;
        // What is left of the last connection goes first: packet input without packets, or a close in progress.
        EndPacketInput(*this);
        StopByUser(*this, Wait::UntilClosed);
        connection.userStopped = false;
        const std::optional<LONG> outcome = PrepareAttempt(*this, Attempt::ByHost);
        return outcome ? *outcome : StartConnectThread(*this);
    });
}

STDMETHODIMP CKorvaneCtrl::Disconnect()
{
    return Run([&] { StopByUser(*this, Wait::UntilClosed); });
}

STDMETHODIMP CKorvaneCtrl::CloseConnect()
{
    return Run([&] { StopByUser(*this, Wait::No); });
}

} // namespace korvane
