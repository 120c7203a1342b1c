// The 456K family's operations, and the way from the first HTTP request to a running control channel.
#include "foundation/base/trace.h"
#include "foundation/digest/random.h"
#include "streaming/client/family_numbers.h"
#include "streaming/family456k/answer_header.h"
#include "streaming/family456k/family456k.h"
#include "streaming/family456k/sc_5k_ops.h"

#include <utility>

namespace korvane {
namespace {

std::vector<TWyndrelMediaEntry> EntriesOf(const std::vector<CodecId>& codecs)
{
    std::vector<TWyndrelMediaEntry> entries;
    entries.reserve(codecs.size());
    for (const CodecId codec : codecs)
        entries.push_back({.codec = codec});
    return entries;
}

// Empty for an unknown command. `alerts` is the selection that was last asked for.
std::string RequestOf(const ScCommand& command, TmxAlertSelection& alerts)
{
    const auto hasBits = [&](ScCommandCode bits) {
        return (static_cast<uint16_t>(command.code) & static_cast<uint16_t>(bits)) == static_cast<uint16_t>(bits);
    };
    switch (command.code) {
    case ScCommandCode::ForceIntra: return CtrlChWyndrel_ComposeBareRequest("FORCE_INTRA");
    case ScCommandCode::GetLocation: return CtrlChWyndrel_ComposeBareRequest("GET_LOCATION");
    case ScCommandCode::StopAlerts: return CtrlChWyndrel_ComposeBareRequest("STOP_ALERT_MSG");
    case ScCommandCode::PacketLoss: return CtrlChWyndrel_ComposeBareRequest("PACKET_LOSS");
    default: break;
    }
    if (!hasBits(ScCommandCode::StartAlerts))
        return {};
    if (!hasBits(ScCommandCode::RestartAlerts)) {
        const auto selected = [](uint8_t mask) { return mask != 0 ? std::optional{mask} : std::nullopt; };
        alerts = {selected(command.motionMask), selected(command.inputMask), command.noSignalAlert};
    }
    return CtrlChWyndrel_ComposeStartAlert(alerts);
}

} // namespace

void SC_5K_RegisterOperations()
{
    const auto create = [](TSCConn& conn) -> std::unique_ptr<TSCFamilyOps> {
        return std::make_unique<Family456KOps>(conn);
    };
    SC_RegisterModule(ScModule::Family456K, {create, SC_5K_CreateHeaderReader, SC_OnHttpAnswerHeader});
}

Result Family456KOps::SetUp(const TSCConnectParam& param)
{
    if (param.family != ServerFamily::Server456K)
        return kScErrNotHandled;
    SC_SetCase(conn_, ScCase::Server456K);
    return kOk;
}

Result Family456KOps::Start()
{
    {
        const Lock lock{lock_};
        if (!channels_)
            channels_ = std::make_unique<Channels>(*this);
        channels_->control.Prepare();
        channels_->media.Prepare();
        ApplyOptions(SC_GetThreadOptions(conn_), 0);
        param_ = SC_GetConnectParam(conn_);
        pendingMedia_ = param_.media & (kMediaBoth | kMediaTalk);
        states_ = {};
    }
    const HHttpClientConn http = SC_GetHttpClient(conn_);
    if (Failed(HttpClient_SetURL(http, param_.mediaUrl.c_str(), "")) ||
        Failed(HttpClient_SetSessionCookie(http, RandomSessionCookie().c_str())))
        return kFailed;
    SC_SetState(conn_, ScState::HttpRequest);
    if (StartRequest(HttpRequestKind::TunnelGet) == kOk)
        return kOk;
    KORVANE_TRACE(Error, &conn_, "http is running, error\n");
    return kFailed;
}

void Family456KOps::Stop()
{
    const Lock lock{lock_};
    if (!channels_)
        return;
    channels_->media.StopChannel(StreamDirection::Downstream);
    channels_->media.StopChannel(StreamDirection::Upstream);
    channels_->control.Close();
}

void Family456KOps::Release()
{
    if (channels_)
        channels_->control.Join();
}

void Family456KOps::ApplyOptions(const ScThreadOptions& options, uint32_t)
{
    const Lock lock{lock_};
    if (!channels_)
        return;
    channels_->control.SetOptions(options.controlPriority, MillisecondsOfTimeout(options.connectTimeoutSeconds));
    channels_->media.SetOptions(options.mediaPriority, MillisecondsOfTimeout(options.readWriteTimeoutSeconds));
}

Result Family456KOps::Command(const ScCommand& command)
{
    const Lock lock{lock_};
    if (SC_GetState(conn_) != ScState::MediaRunning || !channels_) {
        KORVANE_TRACE(Error, &conn_, "not running\n");
        return kScErrNotRunning;
    }
    std::string request = RequestOf(command, alerts_);
    if (request.empty()) {
        KORVANE_TRACE(Error, &conn_, "invalid arg: %X\n", static_cast<unsigned>(command.code));
        return kErrBadArgument;
    }
    return channels_->control.Command(std::move(request));
}

ScByteCounts Family456KOps::TakeByteCounts()
{
    const Lock lock{lock_};
    return channels_ ? channels_->media.TakeByteCounts() : ScByteCounts{};
}

Result Family456KOps::StartTalk()
{
    const auto refuse = [&](const char* reason, Result result) {
        KORVANE_TRACE(Error, &conn_, "%s\n", reason);
        return result;
    };
    const Lock lock{lock_};
    if (SC_GetCase(conn_) != ScCase::Server456K)
        return kScErrTalkNotPossible;
    if (SC_GetState(conn_) != ScState::MediaRunning)
        return refuse("channel is not running", kScErrNotRunning);
    if (pendingMedia_ != 0)
        return refuse("media not set", kScErrWrongState);
    if (StateOf(StreamDirection::Upstream) != DirectionState::Idle)
        return refuse("channel is running", kScErrRunning);
    if (StateOf(StreamDirection::Downstream) == DirectionState::Starting)
        return refuse("state incorrect", kScErrWrongState);
    return OpenUpstream();
}

// The end is reported at once: reported with the server's answer, it could be taken for that of the next talk.
Result Family456KOps::StopTalk()
{
    if (SC_GetCase(conn_) != ScCase::Server456K)
        return kScErrTalkNotPossible;
    {
        const Lock lock{lock_};
        if (!ResetDirection(StreamDirection::Upstream))
            return kOk;
        channels_->media.StopChannel(StreamDirection::Upstream);
        channels_->control.StopChannel(StreamDirection::Upstream);
    }
    SC_Notify(conn_, sc_event::DirectionStopped{StreamDirection::Upstream});
    return kOk;
}

Result Family456KOps::StartRequest(HttpRequestKind kind)
{
    const Lock lock{lock_};
    const Result result = SC_StartHttp(conn_, kind, HttpStartMode::HandOver);
    if (result == kOk)
        ++openRequests_;
    return result;
}

void Family456KOps::OnHttpHeader(std::string_view language)
{
    SC_Notify(conn_, sc_event::ServerInfo{ScServerInfo{.language = language}});
}

// A connection that nobody takes is closed.
void Family456KOps::OnHttpSocket(SockLibRef channel, const HttpConnectedSocket& connected)
{
    const ScState state = SC_GetState(conn_);
    if (state == ScState::HttpRequest)
        return OnControlAnswered(std::move(channel), connected);
    if (state == ScState::AwaitingTunnel)
        return StartControlChannel(std::move(tunnelAnswers_), std::move(channel));
    const Lock lock{lock_};
    if (std::exchange(wantsMediaConnection_, false)) {
        mediaConnection_ = std::move(channel);
        channels_->control.Wake();
    }
}

void Family456KOps::OnHttpEnded()
{
    {
        const Lock lock{lock_};
        --openRequests_;
        requestEnded_.NotifyAll();
    }
    if (SC_GetState(conn_) == ScState::AwaitingTunnel) {
        if (StartRequest(HttpRequestKind::TunnelPost) == kOk)
            return;
        KORVANE_TRACE(Error, &conn_, "http is still running\n");
    }
    tunnelAnswers_.reset();
}

void Family456KOps::OnControlAnswered(SockLibRef channel, const HttpConnectedSocket& connected)
{
    sessionId_ = connected.sessionId;
    tunnelled_ = connected.tunnelled;
    SC_Notify(conn_, sc_event::ControlAnswered{});
    if (const auto mode = static_cast<ServerAudioMode>(connected.audioMode); mode != ServerAudioMode::NotGiven)
        SC_Notify(conn_, sc_event::AudioMode{mode});
    SC_Notify(conn_, sc_event::Privilege{connected.privilege});
    if (!tunnelled_)
        StartControlChannel(std::move(channel), {});
    else if (SC_SetState(conn_, ScState::AwaitingTunnel))
        tunnelAnswers_ = std::move(channel);
}

void Family456KOps::StartControlChannel(SockLibRef answers, SockLibRef requests)
{
    if (Failed(SetupPendingMedia()))
        return SC_StopConnection(conn_);
    if (!SC_SetState(conn_, ScState::MediaRunning) || !SC_BeginActivity(conn_, ScActivity::ControlChannel))
        return;
    if (!channels_->control.Start(std::move(answers), std::move(requests)))
        OnControlEnded(ControlEnd::OutOfResources);
}

// Talk waits until the downstream runs.
Result Family456KOps::SetupPendingMedia()
{
    const Lock lock{lock_};
    const uint32_t downstream = pendingMedia_ & kMediaBoth;
    if (downstream == 0)
        return std::exchange(pendingMedia_, 0) != 0 ? OpenUpstream() : kOk;
    pendingMedia_ &= ~kMediaBoth;
    return OpenDirection(StreamDirection::Downstream, {downstream, param_.protocol == StreamProtocol::Udp,
                                                       EntriesOf(param_.audioCodecs), EntriesOf(param_.videoCodecs)});
}

Result Family456KOps::OpenUpstream()
{
    return OpenDirection(StreamDirection::Upstream, {.media = kMediaAudio, .audio = EntriesOf(param_.talkCodecs)});
}

// Under the lock.
Result Family456KOps::OpenDirection(StreamDirection direction, TmxOffer offer)
{
    const Result result = channels_->control.OpenChannel(direction, std::move(offer));
    if (result == kOk)
        StateOf(direction) = DirectionState::Starting;
    return result;
}

bool Family456KOps::ResetDirection(StreamDirection direction)
{
    const Lock lock{lock_};
    return std::exchange(StateOf(direction), DirectionState::Idle) != DirectionState::Idle;
}

} // namespace korvane
