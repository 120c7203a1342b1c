#include "streaming/family3k/controlchannelbrevant.h"

#include "foundation/base/trace.h"
#include "foundation/socket/lookup.h"
#include "streaming/client/family_numbers.h"

namespace korvane {
namespace {

constexpr uint32_t kConnectMs = 8000;
constexpr uint32_t kSendMs = 5000;
constexpr uint32_t kByeMs = 2000;
constexpr uint32_t kKeepAliveMs = 1000;
// Lets the receive threads get ready before the server sends.
constexpr uint32_t kPauseBeforeMediaMs = 20;
// How long a closing channel reads what the server still sends. A server that has stopped reading its control
// connection stays silent, and must not hold up the next connection for longer.
constexpr uint32_t kDrainMs = 800;
// A key frame comes as one burst of datagrams.
constexpr int kUdpReceiveBuffer = 1 << 20;

} // namespace

Result CtrlChBrevant::Start(const TCtrlChBrevantParam& param, const SocketWaker& stop)
{
    if (param.port == 0) {
        KORVANE_TRACE(Error, this, "port is zero\n");
        return kBrevantErrNoServer;
    }
    // A name is looked up on the channel's thread, where a stop need not wait for the name server.
    server_ = {};
    if (SocketAddress::Parse(param.host)) {
        const auto server = ResolveHost(param.host, param.port).ipv4;
        if (!server) {
            KORVANE_TRACE(Error, this, "no IPv4 address for %s\n", param.host.c_str());
            return kBrevantErrNoServer;
        }
        server_ = *server;
    }
    stop_ = &stop;
    host_ = param.host;
    port_ = param.port;
    session_ = param.session;
    transport_ = param.transport;
    codecBits_ = param.codecBits;
    wantsIntra_ = false;
    return thread_.Start([this] { Loop(); }, {.priority = param.priority}) ? kOk : kFailed;
}

void CtrlChBrevant::Loop()
{
    if (FindServer() && Connect()) {
        // Without memory the session ends, and the end is reported as for any other.
        IgnoreResult(CatchOutOfMemory([&] {
            RunSession();
            return kOk;
        }));
        Close();
    }
    control_.Close();
    owner_.OnControlEvent(BrevantControlEvent::Ended);
}

// A name that has no IPv4 address cannot be connected to, as far as the owner is concerned.
bool CtrlChBrevant::FindServer()
{
    if (server_.Valid())
        return true;
    const auto found = ResolveHost(host_, port_, *stop_);
    if (!found)
        return false;
    if (found->ipv4) {
        server_ = *found->ipv4;
        return true;
    }
    KORVANE_TRACE(Error, this, "no IPv4 address for %s\n", host_.c_str());
    owner_.OnControlEvent(BrevantControlEvent::ConnectFailed);
    return false;
}

bool CtrlChBrevant::Connect()
{
    control_ = Socket::ConnectTcp(server_);
    if (control_ && control_.WaitConnected(kConnectMs, stop_) == WaitStatus::Ready)
        return true;
    if (!stop_->Woken()) {
        KORVANE_TRACE(Error, this, "ctrl channel connect timeout: %d\n", LastSocketError());
        owner_.OnControlEvent(BrevantControlEvent::ConnectFailed);
    }
    return false;
}

void CtrlChBrevant::RunSession()
{
    const auto accept = RequestSession();
    if (!accept)
        return;
    auto sockets = NegotiateMedia(*accept);
    if (transport_ == BrevantTransport::Http)
        return owner_.OnControlEvent(BrevantControlEvent::ReturnToHttp);
    if (!sockets || !owner_.OnMediaSockets(std::move(*sockets)))
        return;
    OSThread_Sleep(kPauseBeforeMediaMs);
    if (!stop_->Woken() && Send(control_, Brevant_ComposeRequest(BrevantType::StartMedia, session_)))
        Serve();
}

std::optional<BrevantAccept> CtrlChBrevant::RequestSession()
{
    if (!Send(control_, Brevant_ComposeConnect(session_, transport_, codecBits_)))
        return std::nullopt;
    BrevantMessage reply;
    if (const BrevantIo io = ReadReply(reply); io != BrevantIo::Done) {
        if (io != BrevantIo::Stopped)
            owner_.OnControlEvent(BrevantControlEvent::NoAccept);
        return std::nullopt;
    }
    const auto accept = Brevant_ParseAccept(reply);
    if (!accept) {
        KORVANE_TRACE(MinorWarning, this, "server don't accept cmd: %u\n", reply[0]);
        return std::nullopt;
    }
    session_ = accept->session;
    if (accept->serverFull) {
        KORVANE_TRACE(MinorWarning, this, "server conn exceed\n");
        return std::nullopt;
    }
    if (accept->useHttp) {
        KORVANE_TRACE(MinorWarning, this, "server request to change to http protocol\n");
        transport_ = BrevantTransport::Http;
    }
    owner_.OnAccepted(*accept);
    return accept;
}

// Nothing after a failure, and when the transport is, or becomes, HTTP.
std::optional<BrevantMediaSockets> CtrlChBrevant::NegotiateMedia(const BrevantAccept& accept)
{
    bool changedToTcp = false;
    while (transport_ != BrevantTransport::Http) {
        BrevantMediaSockets sockets{.audio = OpenMediaSocket(accept.audioPort), .server = server_};
        if (sockets.audio)
            sockets.video = OpenMediaSocket(accept.videoPort);
        if (!sockets.video || !Greet(sockets.audio, accept.audioPort, BrevantGreeting::Audio) ||
            !Greet(sockets.video, accept.videoPort, BrevantGreeting::Video))
            break;

        BrevantMessage reply;
        const BrevantIo io = ReadReply(reply);
        if (io == BrevantIo::Stopped)
            break;
        // A server that asks for TCP a second time would keep us opening connections for ever.
        const bool usable = io == BrevantIo::Done && !(changedToTcp && Brevant_TypeOf(reply) == BrevantType::UseTcp);
        switch (usable ? Brevant_TypeOf(reply) : BrevantType{}) {
        case BrevantType::MediaAccepted: return sockets;
        case BrevantType::UseTcp:
            KORVANE_TRACE(MinorWarning, this, "server request to change to tcp protocol\n");
            transport_ = BrevantTransport::Tcp;
            changedToTcp = true;
            owner_.OnControlEvent(BrevantControlEvent::ChangedToTcp);
            break;
        case BrevantType::UseHttp:
            KORVANE_TRACE(MinorWarning, this, "server request to change to http protocol\n");
            transport_ = BrevantTransport::Http;
            break;
        default: owner_.OnControlEvent(BrevantControlEvent::MediaRefused); return std::nullopt;
        }
    }
    return std::nullopt;
}

Socket CtrlChBrevant::OpenMediaSocket(uint16_t port) const
{
    if (transport_ == BrevantTransport::Udp) {
        Socket socket = Socket::Open(server_.Family(), SocketKind::Udp);
        if (socket)
            socket.SetReceiveBufferSize(kUdpReceiveBuffer);
        else
            KORVANE_TRACE(Error, this, "create socket error: %d\n", LastSocketError());
        return socket;
    }
    Socket socket = Socket::ConnectTcp(server_.WithPort(port));
    if (socket && socket.WaitConnected(LimitMs(), stop_) == WaitStatus::Ready)
        return socket;
    KORVANE_TRACE(Error, this, "connect timeout: %d\n", LastSocketError());
    return {};
}

bool CtrlChBrevant::Greet(const Socket& socket, uint16_t port, BrevantGreeting channel) const
{
    const BrevantMessage greeting = Brevant_ComposeGreeting(session_, channel);
    return socket.Kind() == SocketKind::Udp ? socket.SendTo(greeting, server_.WithPort(port)).Ok()
                                            : Send(socket, greeting);
}

void CtrlChBrevant::Serve()
{
    BrevantMessage message;
    ByteSpan missing{message};
    while (Send(control_, Brevant_ComposeKeepAlive(session_, wantsIntra_.exchange(false)))) {
        const uint64_t nextKeepAlive = OSTime_GetTickMs64() + kKeepAliveMs;
        while (OSTime_GetTickMs64() < nextKeepAlive) {
            const BrevantIo io = Brevant_ReceiveAll(control_, missing, nextKeepAlive, *stop_);
            if (io == BrevantIo::TimedOut)
                break;
            if (io != BrevantIo::Done)
                return;
            if (Brevant_TypeOf(message) == BrevantType::Bye) {
                KORVANE_TRACE(State, this, "Server inform media stop\n");
                return;
            }
            missing = message;
        }
    }
}

// Closing over unread bytes would reset the connection, and the server might never see the bye. So the bye is
// followed by the end of our stream, and what the server still sends is read until it closes too.
void CtrlChBrevant::Close()
{
    if (!control_.SendAll(Brevant_ComposeRequest(BrevantType::Bye, session_), kByeMs).Ok())
        return;
    control_.FinishSending();
    BrevantMessage unread;
    const uint64_t deadline = OSTime_GetTickMs64() + kDrainMs;
    for (uint64_t now = OSTime_GetTickMs64(); now < deadline; now = OSTime_GetTickMs64()) {
        if (control_.WaitReadable(static_cast<uint32_t>(deadline - now)) != WaitStatus::Ready)
            return;
        const IoResult read = control_.Receive(unread);
        if (!read.Ok() && read.status != IoStatus::WouldBlock)
            return;
    }
}

bool CtrlChBrevant::Send(const Socket& socket, const BrevantMessage& message) const
{
    const IoResult sent = socket.SendAll(message, kSendMs, stop_);
    if (!sent.Ok())
        KORVANE_TRACE(Error, this, "send error: %d\n", sent.error);
    return sent.Ok();
}

BrevantIo CtrlChBrevant::ReadReply(BrevantMessage& reply) const
{
    ByteSpan missing{reply};
    const BrevantIo io = Brevant_ReceiveAll(control_, missing, OSTime_GetTickMs64() + LimitMs(), *stop_);
    if (io != BrevantIo::Done)
        KORVANE_TRACE(MinorWarning, this, "Got only %zu bytes\n", reply.size() - missing.size());
    return io;
}

uint32_t CtrlChBrevant::LimitMs() const
{
    return MillisecondsOfTimeout(limitSeconds_);
}

} // namespace korvane
