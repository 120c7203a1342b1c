// The conversation on a 456K control channel: setting up and stopping the two directions, the keep-alive and the reply
// time-out. It has no socket, thread or clock of its own; the control thread drives it and gets all its calls.
#pragma once

#include "streaming/family456k/loss_window.h"
#include "streaming/family456k/tmx_message.h"

namespace korvane {

// Why a control channel has ended.
enum class ControlEnd {
    Requested, // also when the owner could not go on
    BadMessage,
    VersionRefused,
    Timeout,
    SocketFailed,
    OutOfResources,
};

// What the server has agreed to for one direction.
struct TWyndrelMediaInfo {
    TWyndrelMediaEntry audio;
    TWyndrelMediaEntry video;
    ScMediaPorts ports;
};

enum class PunchResult { Sent, Unreachable, NoSocket };

class TmxOwner {
public:
    // Sends the session id to the UDP ports of these media, which tells the server where to send them.
    virtual PunchResult PunchMediaPorts(uint32_t media, ScMediaPorts ports) = 0;
    // Begins the direction's HTTP connection; HasMediaConnection tells when it is there.
    virtual bool OpenMediaConnection(StreamDirection direction) = 0;
    virtual bool HasMediaConnection() = 0;

    // False ends the channel.
    virtual bool OnStarted(StreamDirection direction, const TWyndrelMediaInfo& media) = 0;
    // Before the server hears of the stop, after which it may close the media connection.
    virtual void OnStopping(StreamDirection direction) = 0;
    // The direction is stopped, and the channel goes on. Our own failures come as the status that a server would give.
    virtual void OnRefused(StreamDirection direction, TmxStatus status) = 0;
    // A location, an alert or an audio mode.
    virtual void OnNotice(const ScEvent& event) = 0;

protected:
    ~TmxOwner() = default;
};

class TmxLink {
public:
    virtual bool Send(std::string_view message) = 0;
    virtual uint64_t NowMs() = 0;

protected:
    ~TmxLink() = default;
};

class TmxConversation {
public:
    TmxConversation(TmxOwner& owner, TmxLink& link) : owner_{owner}, link_{link} {}

    // The sequence numbers run on from the last conversation.
    void Begin(bool tunnelled);
    // Nothing more is sent or read once this is set, except by Finish.
    std::optional<ControlEnd> Ending() const { return ending_; }
    void End(ControlEnd reason);
    // Says goodbye; an end that was asked for stops both directions first.
    void Finish();

    // False before a tunnel's OPEN, and while the direction is in use or its stop has not been answered.
    bool CanOpen(StreamDirection direction) const;
    void Open(StreamDirection direction, TmxOffer offer);
    void Stop(StreamDirection direction);
    // For a request that no state depends on.
    void Send(std::string_view request);
    void SendKeepAlive();

    // The server's bytes, cut anywhere.
    void Receive(ByteView bytes);
    // Does what has become due, by the clock or by the arrival of a media connection.
    void Poll(uint64_t replyTimeoutMs);

    LossWindow& Losses() { return losses_; }

private:
    enum class Phase { Stopped, SetupSent, SetupAcked, AwaitingConnection, StartSent, Running, StopSent };

    struct Stream {
        StreamDirection direction;
        Phase phase = Phase::Stopped;
        uint16_t sequence = 0;
        uint16_t setupSequence = 0;
        int32_t session = 0;
        TmxOffer offer = {};
        TWyndrelMediaInfo media = {};
    };

    Stream& StreamOf(StreamDirection direction) { return streams_[static_cast<size_t>(direction)]; }
    void SendFor(Stream& stream, std::string_view request, Phase next);
    void SendStreamRequest(Stream& stream, std::string_view method, Phase next);
    void Refuse(Stream& stream, TmxStatus status);
    bool IsWaiting() const;

    void OnMessage(const TmxMessage& message);
    void OnReply(Stream& stream, const TmxMessage& reply);
    void OnFailureReply(Stream& stream, TmxStatus status);
    void OnSetupAnswered(Stream& stream, const TmxMessage& reply);
    bool AcknowledgeTalkCodec(Stream& stream, const TWyndrelMediaEntry& accepted);
    void OpenMediaPath(Stream& stream);
    bool CheckAck(const Stream& stream, const TmxMessage& reply) const;
    void StartWhenConnected(Stream& stream);

    TmxOwner& owner_;
    TmxLink& link_;
    std::array<Stream, 2> streams_{{{StreamDirection::Downstream}, {StreamDirection::Upstream}}};
    StreamDirection lastRequest_ = StreamDirection::Downstream;
    bool awaitingOpen_ = false;
    std::optional<ControlEnd> ending_;
    uint64_t lastActivityMs_ = 0;
    uint64_t lastKeepAliveMs_ = 0;
    std::string unread_; // the beginning of the next message
    LossWindow losses_;
};

} // namespace korvane
