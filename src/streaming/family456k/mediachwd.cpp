/*
 * Carries the media of a 456K session on up to two threads, one receiving and one sending talk.
 * For UDP, PunchMediaPorts must come first: it opens the sockets and keeps the server's address,
 * which the receiver then reads with. StartChannel puts the connection in place and starts a
 * thread in Run, which picks the loop by direction and by whether there is a connection. Received
 * packets from either transport meet in Deliver, which counts them and passes them to the core. A
 * loop that ends by itself returns an event for the owner; one that was stopped returns nothing.
 */
#include "streaming/family456k/mediachwd.h"

#include "foundation/base/trace.h"
#include "foundation/os/clock.h"
#include "foundation/socket/lookup.h"
#include "streaming/client/channel_io.h"

namespace korvane {
namespace {

constexpr int kUdpReceiveBufferSize = 512 * 1024;
constexpr int kPunchCount = 3;
constexpr uint32_t kPunchWaitMs = 1000;
constexpr size_t kMaxDatagram = 4096 + 8;
// So many in a row from one socket, then the other medium and a stop have their turn.
constexpr int kDatagramsPerTurn = 64;
// The receive loops wait in steps of this length, so a time-out is noticed up to about this much
// late.
constexpr uint32_t kTimerStepMs = 250;
constexpr uint32_t kNoTalkPauseMs = 10;

// The socket that sends the session id is kept, since the media are received on it as well.
PunchResult Punch(Socket& socket, const SocketAddress& target, int32_t sessionId)
{
    socket = Socket::Open(AddressFamily::Ipv4, SocketKind::Udp);
    if (!socket) {
        KORVANE_TRACE(Error, &socket, "create socket error: %d\n", LastSocketError());
        return PunchResult::NoSocket;
    }
    socket.SetReceiveBufferSize(kUdpReceiveBufferSize);
    uint8_t datagram[sizeof sessionId];
    ByteWriter{datagram}.U32BE(static_cast<uint32_t>(sessionId));
    bool sent = false;
    // All the tries are made even after one succeeds, as a datagram may get lost on the way; one
    // that was sent is enough for Sent. A socket that never becomes writable holds the caller for
    // 3 * 1000 ms.
    for (int i = 0; i < kPunchCount; ++i)
        sent |= socket.WaitWritable(kPunchWaitMs) == WaitStatus::Ready && socket.SendTo(datagram, target).Ok();
    return sent ? PunchResult::Sent : PunchResult::Unreachable;
}

} // namespace

void MediaChWD::SetOptions(uint32_t priority, uint64_t timeoutMs)
{
    priority_ = priority;
    timeoutMs_ = timeoutMs;
}

// Needed before PunchMediaPorts, whose look-up of a name would otherwise end at once on the stop
// of the last run.
void MediaChWD::Prepare()
{
    stopReceiving_.Reset();
}

PunchResult MediaChWD::PunchMediaPorts(const std::string& host, int32_t sessionId, uint32_t media, ScMediaPorts ports)
{
    // A stop ends the look-up of a name at once; what is refused during a stop is of no more interest.
    const auto found = ResolveHost(host, 0, stopReceiving_);
    if (!found || !found->ipv4)
        return PunchResult::Unreachable;
    server_ = *found->ipv4;
    // A camera without a microphone names no audio port, though it was asked for sound.
    const bool hasAudio = (media & kMediaAudio) && ports.audio != 0;
    const bool hasVideo = (media & kMediaVideo) && ports.video != 0;
    // Sent is the starting value so that video goes ahead when there is no audio to punch. If
    // audio fails, video is not tried, and its result is the one returned.
    PunchResult result = hasAudio || hasVideo ? PunchResult::Sent : PunchResult::Unreachable;
    if (hasAudio)
        result = Punch(audio_.udp, server_.WithPort(ports.audio), sessionId);
    if (hasVideo && result == PunchResult::Sent)
        result = Punch(video_.udp, server_.WithPort(ports.video), sessionId);
    return result;
}

bool MediaChWD::StartChannel(StreamDirection direction, SockLibRef connection)
{
    const bool downstream = direction == StreamDirection::Downstream;
    if (downstream) {
        stopReceiving_.Reset();
        losses_.Restart();
    } else {
        // The sender of the last talk was told to stop, but may not have ended yet.
        sender_.Join();
        stopSending_ = false;
    }
    (downstream ? downstream_ : upstream_) = std::move(connection);
    // The new thread reads the connection and the stop signal, so both are set before it starts.
    return (downstream ? receiver_ : sender_).Start([this, direction] { Run(direction); }, {.priority = priority_});
}

// Only signals. The waker breaks the receiver's waits; the sender looks at its flag between
// packets, and SendAll is given it too.
void MediaChWD::StopChannel(StreamDirection direction)
{
    if (direction == StreamDirection::Downstream)
        stopReceiving_.Wake();
    else
        stopSending_ = true;
}

void MediaChWD::CloseChannel(StreamDirection direction)
{
    StopChannel(direction);
    if (direction == StreamDirection::Upstream) {
        sender_.Join();
        upstream_.reset();
        return;
    }
    // The join comes before the closing, because the thread uses these sockets without a lock.
    receiver_.Join();
    downstream_.reset();
    audio_.udp.Close();
    video_.udp.Close();
}

void MediaChWD::Run(StreamDirection direction)
{
    Failure failure;
    try {
        failure = direction == StreamDirection::Upstream ? SendTalk()
                  : downstream_                          ? ReceiveStream()
                                                         : ReceiveDatagrams();
    } catch (const std::bad_alloc&) {
        // An exception that left the thread's body would end the process, so a failed allocation
        // becomes an event like other failures.
        failure = sc_event::OutOfResources{};
    }
    if (failure)
        owner_.OnMediaFailed(direction, *failure);
}

MediaChWD::Failure MediaChWD::ReceiveStream()
{
    // Half a packet left from an earlier connection would put the cutter out of step with the new
    // one.
    cutter_.Reset();
    uint64_t lastReceive = OSTime_GetTickMs64();
    // Only a read that found less than it had room for leaves the socket empty; after one that filled the room, a wait
    // would find bytes at once.
    bool drained = true;
    while (!stopReceiving_.Woken()) {
        const ByteSpan room = cutter_.Room();
        const auto received = drained ? ReceiveSome(downstream_.get(), room, kTimerStepMs, stopReceiving_)
                                      : ReceiveArrived(downstream_.get(), room);
        drained = !received || received->size() < room.size();
        if (!received)
            return sc_event::DownstreamFailed{};
        if (received->empty()) {
            // A silence in the middle of a packet, with its header already here, is a failed
            // stream; a silence between packets is a receive time-out.
            if (OSTime_GetTickMs64() - lastReceive > timeoutMs_)
                return cutter_.InsidePayload() ? ScEvent{sc_event::DownstreamFailed{}}
                                               : ScEvent{sc_event::MediaReceiveTimeout{}};
            continue;
        }
        cutter_.Add(received->size());
        for (ByteSpan packet; !stopReceiving_.Woken() && !(packet = cutter_.Next()).empty();) {
            // Next returns only packets whose header it could parse, so there is a value here.
            const Packet5KHeader header = *SC_5K_ParsePacketHeader(packet);
            if (header.type == Packet5KType::Audio || header.type == Packet5KType::Video)
                Deliver(header.type == Packet5KType::Video ? video_ : audio_, header, packet);
        }
        // Looked at after the loop, so the whole packets ahead of the bad length have been
        // delivered.
        if (cutter_.Broken())
            return sc_event::DownstreamFailed{};
        // Any bytes count as a sign of life, even if they do not yet complete a packet.
        lastReceive = OSTime_GetTickMs64();
    }
    return std::nullopt;
}

MediaChWD::Failure MediaChWD::ReceiveDatagrams()
{
    SocketPoller poller;
    poller.Add(audio_.udp);
    poller.Add(video_.udp);
    uint64_t lastReceive = OSTime_GetTickMs64();
    for (;;) {
        const WaitStatus status = poller.Wait(kTimerStepMs, &stopReceiving_);
        if (status == WaitStatus::Woken)
            return std::nullopt;
        Drained drained = status == WaitStatus::Failed ? Drained::Failed : Drained::Nothing;
        for (Medium* medium : {&audio_, &video_}) {
            // The larger value wins, so a failure on one socket is not hidden by media on the
            // other.
            if (poller.Readable(medium->udp))
                drained = std::max(drained, DrainSocket(*medium));
        }
        if (drained == Drained::Failed)
            return sc_event::DownstreamFailed{};
        const uint64_t now = OSTime_GetTickMs64();
        // Only a datagram with a readable header restarts the time-out; shorter ones leave the
        // clock running.
        if (drained == Drained::Media)
            lastReceive = now;
        else if (now - lastReceive > timeoutMs_)
            return sc_event::MediaReceiveTimeout{};
    }
}

// The socket decides the medium, whatever a datagram's header says.
MediaChWD::Drained MediaChWD::DrainSocket(Medium& medium)
{
    uint8_t room[kMaxDatagram];
    Drained drained = Drained::Nothing;
    for (int i = 0; i < kDatagramsPerTurn && !stopReceiving_.Woken(); ++i) {
        const IoResult io = ReceiveFromServer(medium.udp, room, server_);
        if (io.status == IoStatus::WouldBlock)
            break;
        if (io.status == IoStatus::Error)
            return Drained::Failed;
        // A receive that is neither an error nor a success gives an empty view, which has no
        // header, so it is skipped and the turn goes on.
        const ByteSpan packet{room, io.Ok() ? io.count : 0};
        if (const auto header = SC_5K_ParsePacketHeader(packet)) {
            Deliver(medium, *header, packet);
            drained = Drained::Media;
        }
    }
    return drained;
}

// The parser copies what it keeps, so it reads the packet where it lies.
void MediaChWD::Deliver(Medium& medium, Packet5KHeader header, ByteSpan packet)
{
    const ByteView payload = packet.subspan(k5KHeaderSize);
    // Payload only, without the five header bytes. It is atomic because TakeByteCounts may empty
    // it from another thread.
    medium.bytes += static_cast<uint32_t>(payload.size());
    // Audio has its own run of numbers, which would upset the window if both were counted.
    if (medium.kind == MediaKind::Video)
        losses_.Count(header.sequence);
    // The core gets a pointer to this call's own copy of the header, good only until the call
    // returns.
    SC_DeliverPacket(conn_, medium.kind, {payload, &header});
}

MediaChWD::Failure MediaChWD::SendTalk()
{
    while (!stopSending_) {
        THttpRecvBuffer* packet = SC_PullTalkPacket(conn_);
        if (!packet) {
            OSThread_Sleep(kNoTalkPauseMs);
            continue;
        }
        const SendResult result = SendAll(upstream_.get(), {packet->data, packet->length}, timeoutMs_, &stopSending_);
        // Given back before the result is looked at, so that no way out of the loop keeps the
        // packet.
        SC_ReturnTalkPacket(conn_, *packet);
        // A send cut short by a stop is not a failure, and the loop then ends without an event.
        if (result != SendResult::Sent && !stopSending_)
            return result == SendResult::TimedOut ? ScEvent{sc_event::MediaSendTimeout{}}
                                                  : ScEvent{sc_event::UpstreamFailed{}};
    }
    return std::nullopt;
}

} // namespace korvane
