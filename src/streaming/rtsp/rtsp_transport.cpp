// A session's sockets: the connection, UDP ports and multicast groups, receiving, and the receiver reports.
#include "foundation/base/text.h"
#include "foundation/digest/base64.h"
#include "foundation/os/clock.h"
#include "streaming/client/channel_io.h"
#include "streaming/client/family_numbers.h"
#include "streaming/rtsp/rtsp_session.h"

#include <utility>

namespace korvane {
namespace {

constexpr uint32_t kSendBudgetMs = 8000;

constexpr uint16_t kFirstUdpPort = 8888;
constexpr uint16_t kUdpPortSpread = 1000;
constexpr uint16_t kUdpPortSearch = 200;
constexpr int kUdpReceiveBuffer = 524288;
constexpr int kRecordingReceiveBuffer = 256000;

constexpr int kDatagramsPerPunch = 2;

constexpr int kCopiesOfUdpReport = 3;
constexpr size_t kFrameLeadSize = 4;
constexpr size_t kMaxHeldBytes = 1024 * 1024;
constexpr int kMostDiscardedDatagrams = 4096;

bool BindPair(AddressFamily family, uint16_t base, Socket& rtp, Socket& rtcp)
{
    for (uint16_t port = base; port <= base + kUdpPortSearch; port += 2) {
        rtp = Socket::BindUdp(SocketAddress::Any(family, port));
        rtcp = Socket::BindUdp(SocketAddress::Any(family, port + 1));
        if (rtp && rtcp) {
            rtp.SetReceiveBufferSize(kUdpReceiveBuffer);
            rtcp.SetReceiveBufferSize(kUdpReceiveBuffer);
            return true;
        }
    }
    return false;
}

// The low 32 bits of an identifier that is all digits.
std::optional<uint32_t> NumberOfSession(std::string_view id)
{
    return std::ranges::all_of(id, IsDigit) ? std::optional{LeadingWord32(id)} : std::nullopt;
}

std::array<uint8_t, kFrameLeadSize> FrameLead(uint16_t channel, size_t length)
{
    return {kInterleaveMark, static_cast<uint8_t>(channel), static_cast<uint8_t>(length >> 8),
            static_cast<uint8_t>(length)};
}

} // namespace

Result RtspSession::Connect(uint32_t waitMs)
{
    if (Uses(RtspTransport::Tunnel))
        return Request({Method::Describe});
    if (!connection_ && !server_.Valid()) {
        if (!proxyLookup_.Wait(waitMs) || !serverLookup_.Wait(waitMs))
            return Now() - enteredAt_ < shared_.requestTimeoutMs ? kOk : kRtspErrConnect;
        if (const Result result = ChooseServer(); result != kOk)
            return result;
    }
    if (!connection_) {
        Socket socket = Socket::ConnectTcp(Peer());
        connectionRefused_ = !socket;
        if (!socket)
            return kRtspErrConnect;
        HSockLibObject wrapped = nullptr;
        if (Failed(SockLib_WrapSocket(&wrapped, std::move(socket))))
            return kFailed;
        connection_.reset(wrapped);
    }

    const Result result = SockLib_WaitConnect(connection_.get(), waitMs);
    if (result == kSockErrTimeout)
        return Now() - enteredAt_ < shared_.requestTimeoutMs ? kOk : kRtspErrConnect;
    connectionRefused_ = Failed(result);
    return Failed(result) ? kRtspErrConnect : Request({Method::Describe});
}

bool RtspSession::Send(ByteView bytes)
{
    const HSockLibObject channel = Uses(RtspTransport::Tunnel) ? params_.tunnelSend.get() : connection_.get();
    return SendAll(channel, bytes, kSendBudgetMs, &shared_.stop) == SendResult::Sent;
}

// A server may close the connection after any answer, or after a while, and keep the session: RTSP ties a session to
// its Session field, not to a connection (RFC 2326 §1.1). Only where the media come on the connection do they end.
bool RtspSession::MayReopen() const
{
    if (Uses(RtspTransport::Tunnel) || Uses(RtspTransport::MulticastFromSdp))
        return false;
    return !IsInterleaved() ||
           std::ranges::none_of(media_, [](const Medium& medium) { return medium.channels.has_value(); });
}

bool RtspSession::SendRequest(ByteView bytes)
{
    if (!connection_ && !Reopen())
        return false;
    if (!Send(bytes)) {
        // The server closed it as the request went.
        if (!MayReopen() || shared_.stop || abandoned_ || !Reopen() || !Send(bytes))
            return false;
    }
    connectionUsed_ = true;
    return true;
}

bool RtspSession::Reopen()
{
    connection_.reset();
    reader_.Clear();
    connectionUsed_ = false;
    Socket socket = Socket::ConnectTcp(Peer());
    HSockLibObject wrapped = nullptr;
    if (!socket || Failed(SockLib_WrapSocket(&wrapped, std::move(socket))))
        return false;
    connection_.reset(wrapped);
    // The media wait in their sockets meanwhile; a stop does not wait for the server.
    const uint32_t since = OSTime_GetTickMs();
    for (;;) {
        const Result result = SockLib_WaitConnect(connection_.get(), kBlindWaitMs);
        if (result != kSockErrTimeout)
            return !Failed(result);
        if (shared_.stop || OSTime_GetTickMs() - since >= shared_.requestTimeoutMs)
            return false;
    }
}

// Without free ports the session goes on over TCP.
void RtspSession::BindUdpPorts()
{
    const auto base = static_cast<uint16_t>((kFirstUdpPort + OSTime_GetTickMs() % kUdpPortSpread) & ~1u);
    const auto bind = [&](Medium& medium, uint16_t from) {
        return !IsSelected(medium) || BindPair(server_.Family(), from, medium.rtp, medium.rtcp);
    };
    if (!bind(Video(), base) || !bind(Audio(), base + 2)) {
        params_.transport = RtspTransport::Tcp;
        for (Medium& medium : media_) {
            medium.rtp.Close();
            medium.rtcp.Close();
        }
    }
    if (Video().rtp && play_.rangeEnd != 0)
        Video().rtp.SetReceiveBufferSize(kRecordingReceiveBuffer);
}

Result RtspSession::TakeTransport(Medium& medium, const RtspTransportField& transport)
{
    if (IsInterleaved()) {
        medium.channels = transport.interleaved;
        return medium.channels ? kOk : kRtspErrSetup;
    }
    if (Uses(RtspTransport::Multicast))
        return JoinGroup(medium, transport);

    medium.source = SocketAddress::Parse(transport.source).value_or(SocketAddress{});
    if (const auto& ports = transport.serverPorts) {
        medium.serverRtp = server_.WithPort(ports->rtp);
        medium.serverRtcp = Peer().WithPort(ports->rtcp);
    }
    return kOk;
}

// What the SETUP answer leaves out comes from the session description.
Result RtspSession::JoinGroup(Medium& medium, const RtspTransportField& transport)
{
    const SdpMedia& described = medium.kind == MediaKind::Video ? sdp_.video : sdp_.audio;
    const RtpPair ports =
        transport.groupPorts.value_or(RtpPair{described.UdpPort(), static_cast<uint16_t>(described.UdpPort() + 1)});
    const std::string_view candidates[] = {transport.destination, described.connection.address,
                                           sdp_.connection.address};
    for (const std::string_view text : candidates) {
        const SocketAddress group = SocketAddress::Ipv4(ParseDottedIpv4(text).value_or(0));
        if (!group.IsMulticast() || ports.rtp == 0 || ports.rtcp == 0)
            continue;
        medium.rtp = Socket::JoinMulticast(group.WithPort(ports.rtp));
        medium.rtcp = Socket::JoinMulticast(group.WithPort(ports.rtcp));
        if (!medium.rtp || !medium.rtcp)
            return kRtspErrUdpSocket;
        medium.rtp.SetReceiveBufferSize(kUdpReceiveBuffer);
        medium.rtcp.SetReceiveBufferSize(kUdpReceiveBuffer);
        return kOk;
    }
    return kRtspErrNoMulticast;
}

// Opens the way through a NAT router, and tells the server where that way ends.
void RtspSession::Punch()
{
    for (Medium& medium : media_) {
        const auto number = NumberOfSession(medium.sessionId);
        if (!number || !medium.serverRtp.Valid())
            continue;
        std::array<uint8_t, sizeof *number> datagram;
        ByteWriter{datagram}.U32LE(*number);
        for (int copy = 0; copy < kDatagramsPerPunch; ++copy)
            medium.rtp.SendTo(datagram, medium.serverRtp);
    }
}

Result RtspSession::Receive(uint32_t waitMs)
{
    // A channel of the tunnel may have no socket that could be polled, or hold bytes that its socket no longer shows.
    if (Uses(RtspTransport::Tunnel)) {
        const Result result = SockLib_WaitRecv(connection_.get(), std::min(waitMs, kBlindWaitMs));
        if (result == kSockErrTimeout)
            return kOk;
        return Failed(result) ? ConnectionError(false) : ReadConnection();
    }

    // Under Windows every wait and every read is a system call, so the session sleeps until something comes or the
    // owner wakes it, rather than looking up on a short clock.
    const State state = shared_.state;
    const bool readsUdp = !IsInterleaved() && !HoldsMedia() && (state == State::Streaming || state == State::Paused);
    const SocketHandle connection = SocketOf(connection_.get()); // none when started from a description
    poller_.Clear();
    poller_.Add(connection);
    for (const Medium& medium : readsUdp ? std::span{media_} : std::span<Medium>{}) {
        poller_.Add(medium.rtp);
        poller_.Add(medium.rtcp);
    }
    const uint32_t wait = WaitWithinSilence(shared_.waker.Valid() ? waitMs : std::min(waitMs, kBlindWaitMs));
    const WaitStatus status = poller_.Wait(wait, &shared_.waker);
    if (status == WaitStatus::Woken) {
        shared_.waker.Reset();
        return kOk;
    }
    if (status == WaitStatus::Failed)
        return ConnectionError(false);

    for (Medium& medium : media_) {
        for (const Socket* socket : {&medium.rtp, &medium.rtcp}) {
            if (const Result result = poller_.Readable(*socket) ? ReadDatagram(medium, *socket) : kOk; Failed(result))
                return result;
        }
    }
    return poller_.Readable(connection) ? ReadConnection() : kOk;
}

Result RtspSession::ReadConnection()
{
    uint32_t received = 0;
    if (Failed(SockLib_Recv(connection_.get(), reader_.Room(), &received)))
        return OnConnectionLost();
    reader_.Add(received);
    while (!shared_.stop) {
        const RtspItem item = reader_.Next();
        switch (item.kind) {
        case RtspItem::Kind::Incomplete: return kOk;
        case RtspItem::Kind::Malformed: return ConnectionError(true);
        case RtspItem::Kind::TooLarge: return kRtspErrTooLarge;
        case RtspItem::Kind::Request: AnswerServer(item.request); break;
        case RtspItem::Kind::Frame: OnFrame(item.channel, item.frame); break;
        case RtspItem::Kind::Answer:
            if (const Result result = OnAnswer(item.answer); Failed(result))
                return result;
            break;
        }
    }
    return kOk;
}

// An answer that does not go ends nothing here: a connection that is gone is found by the next read or request.
void RtspSession::AnswerServer(const RtspServerRequest& request)
{
    std::string text = AnswerToServer(request);
    if (Uses(RtspTransport::Tunnel))
        text = Base64_Encode(AsBytes(text));
    static_cast<void>(Send(AsBytes(text)));
}

bool RtspSession::IsServer(const Medium& medium, const SocketAddress& sender) const
{
    return sender.SameHost(server_) || sender.SameHost(proxy_) || sender.SameHost(medium.source);
}

Result RtspSession::ReadDatagram(Medium& medium, const Socket& socket)
{
    SocketAddress sender;
    const IoResult io = socket.ReceiveFrom(packet_, &sender);
    if (io.status == IoStatus::Error)
        return ConnectionError(false);
    const bool unicast = Uses(RtspTransport::Udp);
    if (!io.Ok() || (unicast && !IsServer(medium, sender)))
        return kOk;

    if (&socket == &medium.rtcp) {
        // Reports go to where the server's come from.
        if (unicast)
            medium.serverRtcp = sender;
        OnRtcp(medium, ByteView{packet_}.first(io.count));
    } else {
        OnRtp(medium, io.count);
    }
    return kOk;
}

void RtspSession::OnFrame(uint8_t channel, ByteView frame)
{
    if (HoldsMedia()) {
        if (heldFrames_.size() < kMaxHeldBytes) {
            const auto lead = FrameLead(channel, frame.size());
            heldFrames_.insert(heldFrames_.end(), lead.begin(), lead.end());
            heldFrames_.insert(heldFrames_.end(), frame.begin(), frame.end());
        }
        return;
    }
    if (shared_.state != State::Streaming && shared_.state != State::Paused)
        return;
    for (Medium& medium : media_) {
        if (medium.channels && channel == medium.channels->rtp) {
            std::copy(frame.begin(), frame.end(), packet_.begin());
            return OnRtp(medium, frame.size());
        }
        if (medium.channels && channel == medium.channels->rtcp)
            return OnRtcp(medium, frame);
    }
}

void RtspSession::ReleaseHeldFrames()
{
    const std::vector<uint8_t> held = std::exchange(heldFrames_, {});
    for (ByteReader in{held}; !in.AtEnd() && !shared_.stop;) {
        in.Skip(sizeof kInterleaveMark);
        const uint8_t channel = in.U8();
        OnFrame(channel, in.Bytes(in.U16BE()));
    }
}

// What is left from before a pause would be taken for the new position.
void RtspSession::DiscardQueuedRtp()
{
    for (const Medium& medium : media_) {
        for (int count = 0; medium.rtp && count < kMostDiscardedDatagrams && medium.rtp.Receive(packet_).Ok();
             ++count) {
        }
    }
}

void RtspSession::OnRtp(Medium& medium, size_t length)
{
    (medium.kind == MediaKind::Video ? shared_.videoBytes : shared_.audioBytes) += static_cast<uint32_t>(length);
    auto packet = ReadRtp(packet_, length, medium.ext);
    if (!packet)
        return;
    packet->arrival = NtpMiddleNow();
    mediaReceived_ = mediaInThisStep_ = true;
    pictureInThisStep_ |= medium.kind == MediaKind::Video;
    medium.stats.CountPacket(*packet);
    listener_.OnPacket(medium.kind, *packet);
}

void RtspSession::OnRtcp(Medium& medium, ByteView compound)
{
    if (const auto report = medium.stats.ParseRtcp(compound, NtpMiddleNow()))
        listener_.OnSenderReport(medium.kind, *report);
}

std::optional<uint32_t> RtspSession::SilenceLimitMs() const
{
    if (shared_.state != State::Streaming || HoldsMedia())
        return std::nullopt;
    return mediaReceived_ || IsInterleaved() ? shared_.receiveTimeoutMs.load() : params_.firstDataTimeoutMs;
}

uint32_t RtspSession::SilentSince() const
{
    const uint32_t now = Now();
    return IsSelected(Video()) && now - pictureAt_ > now - mediaAt_ ? pictureAt_ : mediaAt_;
}

Result RtspSession::CheckSilence()
{
    // Taken after the delivery, which may have lasted long.
    const uint32_t now = Now();
    if (std::exchange(mediaInThisStep_, false))
        mediaAt_ = now;
    if (std::exchange(pictureInThisStep_, false))
        pictureAt_ = now;
    const auto limit = SilenceLimitMs();
    if (!limit || now - SilentSince() <= *limit)
        return kOk;
    // Sound alone, where the description offers a picture too, is a stream that has lost its picture.
    return now - mediaAt_ > *limit ? MediaError() : kRtspErrMediaStopped;
}

// A wait ends soon enough for the silence to be noticed as soon as it has lasted too long.
uint32_t RtspSession::WaitWithinSilence(uint32_t waitMs) const
{
    const auto limit = SilenceLimitMs();
    const uint32_t silentMs = Now() - SilentSince();
    return limit && silentMs <= *limit
               ? static_cast<uint32_t>(std::min<uint64_t>(waitMs, uint64_t{*limit} - silentMs + 1))
               : waitMs;
}

Result RtspSession::SendReports()
{
    if (shared_.state != State::Streaming || !(Uses(RtspTransport::Udp) || Uses(RtspTransport::Tcp)))
        return kOk;
    const uint32_t now = Now();
    if (reportAt_ && now - *reportAt_ <= kReportIntervalMs)
        return kOk;
    reportAt_ = now;

    for (Medium& medium : media_) {
        if (!medium.channels && medium.serverRtcp.Port() == 0)
            continue;
        ByteWriter out{packet_};
        const ByteSpan lead = out.Reserve(kFrameLeadSize);
        medium.stats.ComposeReport(out, NtpMiddleNow());
        const ByteView report = out.Written().subspan(kFrameLeadSize);
        if (medium.channels) {
            std::ranges::copy(FrameLead(medium.channels->rtcp, report.size()), lead.begin());
            if (!Send(out.Written()))
                return kRtspErrMediaStopped;
            continue;
        }
        for (int copy = 0; copy < kCopiesOfUdpReport; ++copy) {
            if (medium.rtcp.SendTo(report, medium.serverRtcp).status == IoStatus::Error)
                return kRtspErrMediaStopped;
        }
    }
    return kOk;
}

} // namespace korvane
