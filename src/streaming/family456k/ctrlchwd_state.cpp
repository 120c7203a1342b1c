// One direction, with n as the number of its SETUP:
//
//   SETUP n ->   <- SETUP_SYN_ACK n   (talk: SETUP_ACK n ->)   the media path is opened
//   <- MEDIA_CH_ACK n+1   START_STREAM n+2 ->   <- START_STREAM_ACK n+2
#include "streaming/family456k/ctrlchwd_state.h"

#include "foundation/base/trace.h"
#include "foundation/base/wrap.h"
#include "foundation/packet/codec_id.h"

namespace korvane {
namespace {

constexpr uint64_t kKeepAliveMs = 25000;

// The refusals that leave the channel open.
bool RefusesSetup(TmxStatus status)
{
    using enum TmxStatus;
    constexpr TmxStatus kRefusals[] = {NotAuthorized, UpstreamOccupied, TalkOnly,          ListenOnly,
                                       AudioDisabled, UdpRefused,       AudioCodecRefused, VideoCodecRefused};
    return std::ranges::find(kRefusals, status) != std::end(kRefusals);
}

bool RefusesMediaPath(TmxStatus status)
{
    return status == TmxStatus::NoHttpSocket || status == TmxStatus::UdpNotHeard;
}

// A server may leave out a medium that it has not got, and may name beside it a codec or a parameter that we do not
// know: what we can read of its answer plays. But an answer with bytes in its media that no text holds was damaged, a
// picture left out beside an item that we could not read may have been lost to damage (and would then be missing for
// good, since nothing times out while the sound flows), and an answer that names no medium has nothing to start.
bool IsDamagedSubmission(const TmxOffer& offer, const TmxMessage& reply)
{
    const uint32_t asked = offer.media & kMediaBoth;
    const uint32_t named =
        (reply.audio.codec != CodecId::None ? kMediaAudio : 0) | (reply.video.codec != CodecId::None ? kMediaVideo : 0);
    const bool pictureMayBeLost = (asked & kMediaVideo) != 0 && (named & kMediaVideo) == 0 && reply.passedOverItem;
    return asked != 0 && (reply.damagedItems || named == 0 || pictureMayBeLost);
}

} // namespace

void TmxConversation::Begin(bool tunnelled)
{
    for (Stream& stream : streams_)
        stream.phase = Phase::Stopped;
    awaitingOpen_ = tunnelled;
    ending_.reset();
    lastActivityMs_ = lastKeepAliveMs_ = link_.NowMs();
    unread_.clear();
    losses_.Restart();
}

void TmxConversation::End(ControlEnd reason)
{
    if (!ending_)
        ending_ = reason;
}

void TmxConversation::Finish()
{
    if (!ending_) {
        Stop(StreamDirection::Downstream);
        Stop(StreamDirection::Upstream);
        ending_ = ControlEnd::Requested; // also when the server was gone already
    }
    link_.Send(CtrlChWyndrel_ComposeBareRequest("CLOSE"));
}

bool TmxConversation::CanOpen(StreamDirection direction) const
{
    return !awaitingOpen_ && streams_[static_cast<size_t>(direction)].phase == Phase::Stopped;
}

void TmxConversation::Open(StreamDirection direction, TmxOffer offer)
{
    Stream& stream = StreamOf(direction);
    stream.offer = std::move(offer);
    stream.setupSequence = ++stream.sequence;
    SendFor(stream, CtrlChWyndrel_ComposeSetup(direction, stream.sequence, stream.offer), Phase::SetupSent);
}

void TmxConversation::Stop(StreamDirection direction)
{
    Stream& stream = StreamOf(direction);
    if (stream.phase == Phase::Stopped || stream.phase == Phase::StopSent)
        return;
    owner_.OnStopping(direction);
    if (stream.phase == Phase::Running)
        SendStreamRequest(stream, "STOP_STREAM", Phase::StopSent);
    else
        SendStreamRequest(stream, "CLOSE_STREAM", Phase::Stopped);
}

void TmxConversation::Send(std::string_view request)
{
    if (!ending_ && !link_.Send(request))
        End(ControlEnd::SocketFailed);
}

void TmxConversation::SendKeepAlive()
{
    lastKeepAliveMs_ = link_.NowMs();
    Send(CtrlChWyndrel_ComposeKeepAlive(losses_.TakeLostFraction()));
}

void TmxConversation::SendFor(Stream& stream, std::string_view request, Phase next)
{
    lastRequest_ = stream.direction;
    stream.phase = next;
    Send(request);
    lastActivityMs_ = link_.NowMs();
}

void TmxConversation::SendStreamRequest(Stream& stream, std::string_view method, Phase next)
{
    ++stream.sequence;
    SendFor(stream, CtrlChWyndrel_ComposeStreamRequest(method, stream.direction, stream.session, stream.sequence),
            next);
}

void TmxConversation::Refuse(Stream& stream, TmxStatus status)
{
    stream.phase = Phase::Stopped;
    owner_.OnRefused(stream.direction, status);
}

bool TmxConversation::IsWaiting() const
{
    const auto isSettled = [](const Stream& each) {
        return each.phase == Phase::Stopped || each.phase == Phase::Running;
    };
    return awaitingOpen_ || !unread_.empty() || !std::ranges::all_of(streams_, isSettled);
}

void TmxConversation::Poll(uint64_t replyTimeoutMs)
{
    for (Stream& stream : streams_) {
        if (stream.phase == Phase::AwaitingConnection)
            StartWhenConnected(stream);
    }
    const uint64_t now = link_.NowMs();
    if (now - lastKeepAliveMs_ > kKeepAliveMs)
        SendKeepAlive();
    if (IsWaiting() && now - lastActivityMs_ > replyTimeoutMs)
        End(ControlEnd::Timeout);
}

void TmxConversation::Receive(ByteView bytes)
{
    unread_ += AsText(bytes);
    while (!ending_ && unread_.size() >= kTmxLengthSize) {
        ByteReader in{AsBytes(unread_)};
        const size_t length = in.U16BE();
        if (length > kTmxMaxMessage) {
            KORVANE_TRACE(Error, this, "msg size cxceed: %zu\n", length);
            return End(ControlEnd::BadMessage);
        }
        if (length > in.Remaining())
            break;
        if (const auto message = CtrlChWyndrel_ParseMessage(in.Text(length)))
            OnMessage(*message);
        unread_.erase(0, in.Position());
    }
    // Last, because the time that the owner has taken is not the server's silence.
    lastActivityMs_ = link_.NowMs();
}

void TmxConversation::OnMessage(const TmxMessage& message)
{
    switch (message.kind) {
    case TmxKind::Open: awaitingOpen_ = false; break;
    case TmxKind::VersionRefused: End(ControlEnd::VersionRefused); break;
    case TmxKind::Alert:
        if (message.alert)
            owner_.OnNotice(sc_event::Alert{*message.alert});
        break;
    case TmxKind::LocationAck:
        if (message.location)
            owner_.OnNotice(sc_event::ServerText{*message.location});
        break;
    case TmxKind::Broadcast:
        if (message.audioMode)
            owner_.OnNotice(sc_event::AudioMode{*message.audioMode});
        break;
    default: OnReply(StreamOf(message.direction.value_or(lastRequest_)), message);
    }
}

void TmxConversation::OnReply(Stream& stream, const TmxMessage& reply)
{
    constexpr std::pair<Phase, TmxKind> kAwaited[] = {
        {Phase::SetupSent, TmxKind::SetupSynAck},
        {Phase::SetupAcked, TmxKind::MediaChannelAck},
        {Phase::StartSent, TmxKind::StartStreamAck},
        {Phase::StopSent, TmxKind::StopStreamAck},
    };
    const auto* awaited = std::ranges::find(kAwaited, stream.phase, &std::pair<Phase, TmxKind>::first);
    // A set-up that we have abandoned may still be answered after the next one has begun.
    const bool outdated = reply.sequence && Distance16(*reply.sequence, stream.setupSequence) < 0;
    if (awaited == std::end(kAwaited) || outdated)
        return;
    if (reply.kind != awaited->second)
        return End(ControlEnd::BadMessage);
    if (reply.status != TmxStatus::Ok)
        return OnFailureReply(stream, reply.status);
    if (stream.phase == Phase::SetupSent)
        return OnSetupAnswered(stream, reply);
    if (!CheckAck(stream, reply))
        return;

    if (stream.phase == Phase::SetupAcked) {
        StartWhenConnected(stream);
    } else if (stream.phase == Phase::StopSent) {
        stream.phase = Phase::Stopped;
    } else {
        stream.phase = Phase::Running;
        if (!owner_.OnStarted(stream.direction, stream.media))
            End(ControlEnd::Requested);
    }
}

void TmxConversation::OnFailureReply(Stream& stream, TmxStatus status)
{
    KORVANE_TRACE(Warning, this, "status = %d\n", static_cast<int>(status));
    const bool serverFailed = status == TmxStatus::ServerError || status == TmxStatus::NotImplemented;
    if (stream.phase == Phase::StopSent && !serverFailed)
        stream.phase = Phase::Stopped;
    else if ((stream.phase == Phase::SetupSent && RefusesSetup(status)) ||
             (stream.phase == Phase::SetupAcked && RefusesMediaPath(status)))
        Refuse(stream, status);
    else
        End(ControlEnd::BadMessage);
}

void TmxConversation::OnSetupAnswered(Stream& stream, const TmxMessage& reply)
{
    if (reply.sequence != stream.sequence)
        return;
    if (stream.direction == StreamDirection::Downstream && IsDamagedSubmission(stream.offer, reply)) {
        KORVANE_TRACE(Error, this, "submitted media unreadable\n");
        return End(ControlEnd::BadMessage);
    }
    stream.session = reply.session;
    if (stream.direction == StreamDirection::Downstream)
        stream.media = {reply.audio, reply.video, reply.ports};
    else if (!AcknowledgeTalkCodec(stream, reply.talk))
        return;
    ++stream.sequence;
    stream.phase = Phase::SetupAcked;
    OpenMediaPath(stream);
}

bool TmxConversation::AcknowledgeTalkCodec(Stream& stream, const TWyndrelMediaEntry& accepted)
{
    const auto ours = std::ranges::find(stream.offer.audio, accepted.codec, &TWyndrelMediaEntry::codec);
    const bool offered = ours != stream.offer.audio.end();
    stream.media = {.audio = accepted};
    Send(offered ? CtrlChWyndrel_ComposeSetupAck(stream.session, stream.sequence, *ours)
                 : CtrlChWyndrel_ComposeSetupRefusal(TmxStatus::AudioCodecRefused));
    if (!offered && !ending_)
        Refuse(stream, TmxStatus::AudioCodecRefused);
    return offered && !ending_;
}

void TmxConversation::OpenMediaPath(Stream& stream)
{
    if (!stream.offer.udp) {
        if (!owner_.OpenMediaConnection(stream.direction))
            Refuse(stream, TmxStatus::NoHttpSocket);
        return;
    }
    switch (owner_.PunchMediaPorts(stream.offer.media, stream.media.ports)) {
    case PunchResult::Sent: break;
    case PunchResult::Unreachable: Refuse(stream, TmxStatus::UdpRefused); break;
    case PunchResult::NoSocket: End(ControlEnd::SocketFailed); break;
    }
}

bool TmxConversation::CheckAck(const Stream& stream, const TmxMessage& reply) const
{
    if (reply.sequence == stream.sequence && reply.session == stream.session)
        return true;
    KORVANE_TRACE(Detail, this, "seq or session not equal: Ack=(%d, %d), %s=(%d, %d)\n", reply.sequence.value_or(0),
                  reply.session, stream.direction == StreamDirection::Upstream ? "Up" : "Down", stream.sequence,
                  stream.session);
    return false;
}

void TmxConversation::StartWhenConnected(Stream& stream)
{
    if (stream.offer.udp || owner_.HasMediaConnection())
        SendStreamRequest(stream, "START_STREAM", Phase::StartSent);
    else
        stream.phase = Phase::AwaitingConnection;
}

} // namespace korvane
