// The 3K control channel. Each run has a thread of its own, which opens the session, opens and greets the two media
// sockets, hands them to the owner, and then keeps the session alive until either side ends it.
#pragma once

#include "foundation/os/thread.h"
#include "streaming/family3k/brevant_io.h"
#include "streaming/family3k/brevant_wire.h"

namespace korvane {

inline constexpr Result kBrevantErrNoServer{-2};

struct TCtrlChBrevantParam {
    std::string host;
    uint16_t port = 0;
    uint32_t session = 0;
    BrevantTransport transport = BrevantTransport::Udp;
    uint8_t codecBits = 0;
    uint32_t priority = kNormalPriority;
};

struct BrevantMediaSockets {
    Socket audio;
    Socket video;
    SocketAddress server;
};

enum class BrevantControlEvent {
    ConnectFailed,
    NoAccept,
    ChangedToTcp,
    MediaRefused, // the media reply is missing, unknown or no use
    ReturnToHttp, // the run ends next
    Ended,        // the last event of every run
};

// Called on the channel's thread.
class CtrlChBrevantOwner {
public:
    virtual void OnControlEvent(BrevantControlEvent event) = 0;
    virtual void OnAccepted(const BrevantAccept& accept) = 0;
    // False ends the run.
    virtual bool OnMediaSockets(BrevantMediaSockets sockets) = 0;

protected:
    ~CtrlChBrevantOwner() = default;
};

class CtrlChBrevant {
public:
    explicit CtrlChBrevant(CtrlChBrevantOwner& owner) : owner_{owner} {}

    // Starts a run, which waking `stop` ends. The previous run must have been joined. An address is checked here, a
    // name is looked up by the run: one that has no IPv4 address ends it with ConnectFailed.
    Result Start(const TCtrlChBrevantParam& param, const SocketWaker& stop);
    void Join() { thread_.Join(); }

    // Any thread. The limit holds for each reply and for each media connection.
    void SetLimit(uint32_t seconds) { limitSeconds_ = seconds; }
    // Any thread. The request travels with the next keep-alive.
    void RequestIntra() { wantsIntra_ = true; }

private:
    void Loop();
    bool FindServer();
    bool Connect();
    void RunSession();
    std::optional<BrevantAccept> RequestSession();
    std::optional<BrevantMediaSockets> NegotiateMedia(const BrevantAccept& accept);
    Socket OpenMediaSocket(uint16_t port) const;
    bool Greet(const Socket& socket, uint16_t port, BrevantGreeting channel) const;
    void Serve();
    void Close();

    bool Send(const Socket& socket, const BrevantMessage& message) const;
    BrevantIo ReadReply(BrevantMessage& reply) const;
    uint32_t LimitMs() const;

    CtrlChBrevantOwner& owner_;
    std::atomic<uint32_t> limitSeconds_ = 0;
    std::atomic<bool> wantsIntra_ = false;

    // Set by Start, and the thread's own from then on.
    const SocketWaker* stop_ = nullptr;
    std::string host_;
    uint16_t port_ = 0;
    SocketAddress server_; // not Valid() until a name is looked up
    uint32_t session_ = 0;
    BrevantTransport transport_ = BrevantTransport::Udp;
    uint8_t codecBits_ = 0;
    Socket control_;

    Thread thread_;
};

} // namespace korvane
