// What the 456K channels ask of the connection, and the events that their reports become. All of it runs on the control
// thread, except OnMediaFailed.
#include "foundation/base/trace.h"
#include "foundation/packet/codec_id.h"
#include "streaming/family456k/sc_5k_ops.h"

namespace korvane {
namespace {

// The longest that the control thread waits for earlier HTTP requests to end before a media
// connection counts as not opened.
constexpr uint32_t kPreviousRequestWaitMs = 3000;

// The refusal's event, for the direction that was refused. An event that names no direction is given none.
using RefusalEvent = ScEvent (*)(StreamDirection direction);

// Chosen at compile time: an event that can be built from a direction gets it, and another is made
// empty. That lets one table hold both kinds behind the same function type.
template <typename Event>
ScEvent ForDirection(StreamDirection direction)
{
    if constexpr (requires { Event{direction}; })
        return Event{direction};
    else
        return Event{};
}

// The mode is a template argument because a RefusalEvent can only be given the direction.
template <ServerAudioMode mode>
ScEvent Forbids(StreamDirection direction)
{
    return sc_event::AudioModeForbids{{.direction = direction, .mode = mode}};
}

struct Refusal {
    TmxStatus status;
    const char* reason;
    RefusalEvent event;
};

// Looked up by status in OnRefused. A status without a row still resets the direction, but raises
// no event.
constexpr Refusal kRefusals[] = {
    {TmxStatus::NotAuthorized, "not authorize", ForDirection<sc_event::AudioNotAuthorized>},
    {TmxStatus::UpstreamOccupied, "up stream occupied", ForDirection<sc_event::TalkBusy>},
    {TmxStatus::TalkOnly, "no support talk only", Forbids<ServerAudioMode::TalkOnly>},
    {TmxStatus::ListenOnly, "no support listen only", Forbids<ServerAudioMode::ListenOnly>},
    {TmxStatus::AudioDisabled, "no support audio disable", Forbids<ServerAudioMode::Disabled>},
    {TmxStatus::UdpRefused, "UDP not support or failed", ForDirection<sc_event::UdpFailed>},
    {TmxStatus::UdpNotHeard, "UDP not support or failed", ForDirection<sc_event::UdpFailed>},
    {TmxStatus::NoHttpSocket, "No http socket", ForDirection<sc_event::NoMediaConnection>},
    {TmxStatus::AudioCodecRefused, "audio codec not support", ForDirection<sc_event::AudioCodecRefused>},
    {TmxStatus::VideoCodecRefused, "video codec not support", ForDirection<sc_event::VideoCodecRefused>},
};

struct Ending {
    ControlEnd end;
    const char* reason;
    ScEvent event;
};

// Requested has no row, so an end that was asked for is not announced as a failure.
constexpr Ending kEndings[] = {
    {ControlEnd::BadMessage, "wrong ack or bad msg seq", sc_event::BadControlMessage{}},
    {ControlEnd::VersionRefused, "version not support", sc_event::VersionRefused{}},
    {ControlEnd::Timeout, "ctrl channel timeout", sc_event::ControlTimeout{}},
    {ControlEnd::SocketFailed, "socket close or error", sc_event::ControlChannelClosed{}},
    {ControlEnd::OutOfResources, "out of memory", sc_event::OutOfResources{}},
};

// After these the owner chooses other media or another transport, or stays for talk alone.
bool OwnerDecides(const ScEvent& event)
{
    return std::holds_alternative<sc_event::AudioNotAuthorized>(event) ||
           std::holds_alternative<sc_event::AudioModeForbids>(event) ||
           std::holds_alternative<sc_event::UdpFailed>(event);
}

// The owner would go without what the server has refused. If it does so already, it would ask the same for ever.
bool RefusesWhatWasNotAskedFor(const ScEvent& event, const TSCConnectParam& param)
{
    // For example, a UDP failure when the protocol is Http already, or a refusal over audio when
    // only video was asked for. OnRefused then sends NoMediaConnection instead, which stops the
    // connection.
    if (std::holds_alternative<sc_event::UdpFailed>(event))
        return param.protocol == StreamProtocol::Http;
    return OwnerDecides(event) && !(param.media & kMediaAudio);
}

ScMediaInfo StreamInfoOf(StreamDirection direction, bool udp, const TWyndrelMediaInfo& media)
{
    ScMediaInfo info{kMediaTalk, udp ? StreamProtocol::Udp : StreamProtocol::Http, media.audio.codec,
                     media.video.codec};
    // The downstream's media follow from the codecs that the server has agreed to, not from what
    // was asked for: with no audio codec and some video codec, only kMediaVideo is set. The
    // upstream stays kMediaTalk.
    if (direction == StreamDirection::Downstream)
        info.media =
            (info.audioCodec != CodecId::None ? kMediaAudio : 0) | (info.videoCodec != CodecId::None ? kMediaVideo : 0);
    return info;
}

} // namespace

PunchResult Family456KOps::PunchMediaPorts(uint32_t media, ScMediaPorts ports)
{
    return channels_->media.PunchMediaPorts(param_.host, sessionId_, media, ports);
}

bool Family456KOps::OpenMediaConnection(StreamDirection direction)
{
    const bool upstream = direction == StreamDirection::Upstream;
    const TSCConnectParam current = SC_GetConnectParam(conn_);
    const std::string& path = upstream ? current.txUrl : current.rxUrl;

    // With no request left, the next connection to come is the one asked for here.
    const Lock lock{lock_};
    // The order matters: the address is changed only when no request is open, and the request
    // starts only with the new address. The first step that fails ends the chain and leaves the
    // wish false. Session 7 asks for the path with "?SID=7"; only talk in a tunnel uses POST.
    wantsMediaConnection_ =
        requestEnded_.Wait(lock_, kPreviousRequestWaitMs, [&] { return openRequests_ == 0; }) &&
        HttpClient_SetURL(SC_GetHttpClient(conn_), path.c_str(), Format("?SID=%d", sessionId_).c_str()) == kOk &&
        StartRequest(upstream && tunnelled_ ? HttpRequestKind::Post : HttpRequestKind::Get) == kOk;
    return wantsMediaConnection_;
}

bool Family456KOps::HasMediaConnection()
{
    const Lock lock{lock_};
    return static_cast<bool>(mediaConnection_);
}

// The wish and the connection go together under one lock, so a caller leaves neither behind. An
// empty result means that no connection has come.
SockLibRef Family456KOps::TakeMediaConnection()
{
    const Lock lock{lock_};
    wantsMediaConnection_ = false;
    return std::move(mediaConnection_);
}

// A request left running could still fail, and that would end the whole connection.
void Family456KOps::ForgetMediaConnection()
{
    TakeMediaConnection();
    // A stop of our own connection cannot be refused.
    IgnoreResult(HttpClient_RequestStop(SC_GetHttpClient(conn_)));
}

bool Family456KOps::OnStarted(StreamDirection direction, const TWyndrelMediaInfo& media)
{
    SockLibRef connection = TakeMediaConnection();
    // No HTTP connection was set aside for this direction, so its media come by UDP.
    const bool udp = !connection;
    {
        const Lock lock{lock_};
        if (SC_IsStopping(&conn_))
            return true;
        // An Idle direction was given up while the server was still answering. It is told to stop
        // instead of being started, and true keeps the control channel going. The state is checked
        // and set to Running under one lock, so no stop can fall between.
        if (StateOf(direction) == DirectionState::Idle) {
            channels_->control.StopChannel(direction);
            return true;
        }
        StateOf(direction) = DirectionState::Running;
    }
    // Events are sent after the lock is released. The ports and Connected go out before the media
    // thread starts, so the owner hears of the stream before its first packet.
    if (udp)
        SC_Notify(conn_, sc_event::MediaPorts{media.ports});
    SC_Notify(conn_, sc_event::Connected{StreamInfoOf(direction, udp, media)});

    if (direction == StreamDirection::Downstream && param_.protocol > StreamProtocol::Udp) {
        KORVANE_TRACE(Error, &conn_, "protocol error: %u\n", static_cast<unsigned>(param_.protocol));
        return false;
    }
    if (!channels_->media.StartChannel(direction, std::move(connection))) {
        KORVANE_TRACE(Error, &conn_, "thread start failed\n");
        return false;
    }
    // Directions are set up one at a time, so what is still pending gets its turn now; a failure
    // there ends the channel.
    return !Failed(SetupPendingMedia());
}

void Family456KOps::OnStopping(StreamDirection direction)
{
    ForgetMediaConnection();
    // The downstream stops only with the connection, whose end waits for its thread after the server has been told.
    if (direction == StreamDirection::Upstream)
        channels_->media.CloseChannel(direction);
    else
        channels_->media.StopChannel(direction);
}

void Family456KOps::OnRefused(StreamDirection direction, TmxStatus status)
{
    ForgetMediaConnection();
    const auto* refusal = std::ranges::find(kRefusals, status, &Refusal::status);
    // ResetDirection stands first so that it runs whatever the other tests say. It also keeps the
    // refusal of a direction no longer in use silent.
    if (!ResetDirection(direction) || refusal == std::end(kRefusals) || SC_IsStopping(&conn_))
        return;
    KORVANE_TRACE(Notice, &conn_, "%s\n", refusal->reason);
    const bool downstream = direction == StreamDirection::Downstream;
    const ScEvent refused = refusal->event(direction);
    const ScEvent event =
        downstream && RefusesWhatWasNotAskedFor(refused, param_) ? ScEvent{sc_event::NoMediaConnection{}} : refused;
    SC_Notify(conn_, event);
    // A refused downstream that leaves the owner nothing to choose ends the connection; a refused
    // talk leaves it standing.
    if (downstream && !OwnerDecides(event))
        SC_StopConnection(conn_);
}

void Family456KOps::OnNotice(const ScEvent& event)
{
    SC_Notify(conn_, event);
}

void Family456KOps::OnControlEnded(ControlEnd reason)
{
    const auto* ending = std::ranges::find(kEndings, reason, &Ending::end);
    // Tested before the stop below, which would otherwise keep the reason from being told.
    if (ending != std::end(kEndings) && !SC_IsStopping(&conn_)) {
        KORVANE_TRACE(Notice, &conn_, "%s\n", ending->reason);
        SC_Notify(conn_, ending->event);
    }
    // The connection is marked as stopping before the media threads are joined, so failures that
    // they meet on the way out are not reported by OnMediaFailed.
    SC_StopConnection(conn_);
    channels_->media.CloseChannel(StreamDirection::Upstream);
    channels_->media.CloseChannel(StreamDirection::Downstream);
    TakeMediaConnection();
    ResetDirection(StreamDirection::Downstream);
    // Talk that has already ended with UpstreamFailed was reset then, so its end is not announced
    // twice.
    if (ResetDirection(StreamDirection::Upstream))
        SC_Notify(conn_, sc_event::DirectionStopped{StreamDirection::Upstream});
    // Comes last, when both media threads have ended and the directions are reset, because the
    // core takes this as the end of the whole session.
    SC_NotifyStopped(conn_, ScActivity::ControlChannel);
}

// Runs on the media thread that failed, which cannot join itself. It only asks for the stop; the
// joins are left to OnControlEnded on the control thread.
void Family456KOps::OnMediaFailed(StreamDirection direction, const ScEvent& event)
{
    if (SC_IsStopping(&conn_))
        return;
    KORVANE_TRACE(Notice, &conn_, "%s stream failed: %u\n", direction == StreamDirection::Upstream ? "up" : "down",
                  static_cast<unsigned>(CodeOf(event)));
    // This event is the end of the talk already.
    if (std::holds_alternative<sc_event::UpstreamFailed>(event))
        ResetDirection(direction);
    SC_Notify(conn_, event);
    SC_StopConnection(conn_);
}

} // namespace korvane
