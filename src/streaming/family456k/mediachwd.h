// The 456K media channel: a thread that receives the downstream and one that sends talk, each for as long as its
// direction runs. It owns the media sockets, and closes one only after its thread has ended.
//
// The control thread starts and ends the directions; the calls marked so may come from any thread.
#pragma once

#include "foundation/os/thread.h"
#include "foundation/socket/poller.h"
#include "streaming/client/sc_family.h"
#include "streaming/family456k/ctrlchwd_state.h"
#include "streaming/family456k/media_packet.h"

namespace korvane {

class MediaChOwner {
public:
    // On the thread of the direction that has ended by itself, with the event that says why.
    virtual void OnMediaFailed(StreamDirection direction, const ScEvent& event) = 0;

protected:
    ~MediaChOwner() = default;
};

class MediaChWD {
public:
    MediaChWD(TSCConn& conn, MediaChOwner& owner, LossWindow& losses) : conn_{conn}, owner_{owner}, losses_{losses} {}

    // Any thread. The priority counts from a direction's next start.
    void SetOptions(uint32_t priority, uint64_t timeoutMs);
    // Any thread: the payload bytes since the last call.
    ScByteCounts TakeByteCounts() { return {audio_.bytes.exchange(0), video_.bytes.exchange(0)}; }

    // Before a run: forgets the stop of the last one. No direction may be running.
    void Prepare();
    // Opens a UDP socket for each of the media, and sends the session id from it. A stop of the downstream ends the
    // look-up of a name, with Unreachable.
    PunchResult PunchMediaPorts(const std::string& host, int32_t sessionId, uint32_t media, ScMediaPorts ports);
    // Without a connection, the downstream comes from the UDP sockets. False when there is no thread to be had.
    bool StartChannel(StreamDirection direction, SockLibRef connection);
    // Any thread: asks the direction's thread to end.
    void StopChannel(StreamDirection direction);
    // Also waits for it, and closes the direction's sockets.
    void CloseChannel(StreamDirection direction);

private:
    struct Medium {
        const MediaKind kind;
        Socket udp = {};
        std::atomic<uint32_t> bytes = 0;
    };

    enum class Drained { Nothing, Media, Failed }; // the later outweighs the earlier

    // A thread's body gives the event that has ended it, or nothing after a stop.
    using Failure = std::optional<ScEvent>;

    void Run(StreamDirection direction);
    Failure ReceiveStream();
    Failure ReceiveDatagrams();
    Drained DrainSocket(Medium& medium);
    void Deliver(Medium& medium, Packet5KHeader header, ByteSpan packet);
    Failure SendTalk();

    TSCConn& conn_;
    MediaChOwner& owner_;
    LossWindow& losses_;
    std::atomic<uint32_t> priority_ = kNormalPriority;
    std::atomic<uint64_t> timeoutMs_ = 5000;

    Medium audio_{MediaKind::Audio};
    Medium video_{MediaKind::Video};
    SocketAddress server_;
    SockLibRef downstream_;
    Packet5KCutter cutter_;
    SocketWaker stopReceiving_;

    SockLibRef upstream_;
    std::atomic<bool> stopSending_ = false;

    Thread receiver_;
    Thread sender_;
};

} // namespace korvane
