// The 3K media channel: an audio and a video socket, each read by a thread of its own into the owner's buffers.
// A delivered buffer holds one video packet's payload or one unit of sound, with a TBrevantPacketInfo on its `owner`.
#pragma once

#include "foundation/http/httpclient.h"
#include "foundation/os/thread.h"
#include "foundation/packet/codec_id.h"
#include "streaming/client/stream_types.h"
#include "streaming/family3k/brevant_io.h"
#include "streaming/family3k/brevant_wire.h"

namespace korvane {

// Called on the receive threads.
class MediaChBrevantOwner {
public:
    // Null when none is free. Every buffer goes back through OnMediaData, with length 0 when it holds nothing.
    virtual THttpRecvBuffer* LendMediaBuffer(MediaKind kind) = 0;
    virtual void OnMediaData(MediaKind kind, THttpRecvBuffer& buffer, const TBrevantPacketInfo& packet) = 0;
    virtual void OnMediaTimeout(MediaKind kind) = 0;
    // The channel has given the socket up by itself.
    virtual void OnMediaClosed(MediaKind kind) = 0;
    // The last call of a started socket's run.
    virtual void OnMediaEnded(MediaKind kind) = 0;

protected:
    ~MediaChBrevantOwner() = default;
};

struct BrevantSocketParam {
    SocketAddress server; // datagrams from other hosts are dropped
    CodecId audioCodec = CodecId::None;
    bool internetMode = false;
    uint32_t priority = kNormalPriority;
};

// The receiver of one medium.
class BrevantSocket {
public:
    BrevantSocket(MediaChBrevantOwner& owner, MediaKind kind) : owner_{owner}, kind_{kind} {}

    // Takes the socket, also when it fails, and starts a run, which waking `stop` ends. The previous run must have
    // been joined.
    bool Start(Socket socket, const BrevantSocketParam& param, const SocketWaker& stop);
    void Join() { thread_.Join(); }

    // Any thread. A socket that stays silent for so long is given up.
    void SetTimeout(uint32_t seconds) { timeoutSeconds_ = seconds; }
    // Any thread. The payload bytes received since the last call.
    uint32_t TakeByteCount() { return byteCount_.exchange(0); }

private:
    void Loop();
    BrevantIo ForwardPacket();
    BrevantIo ForwardUnits();
    BrevantIo Borrow(THttpRecvBuffer*& buffer);
    void Deliver(THttpRecvBuffer& buffer, TBrevantPacketInfo info, size_t offset, size_t length);

    BrevantIo ReadPacket(ByteSpan room, BrevantPacket& packet);
    BrevantIo ReadDatagram(ByteSpan room, uint64_t deadline, ByteView& bytes) const;
    BrevantIo ReadFramed(ByteSpan room, uint64_t deadline, ByteView& bytes);
    BrevantIo ReceiveMore(uint64_t deadline);

    MediaChBrevantOwner& owner_;
    const MediaKind kind_;
    std::atomic<uint32_t> timeoutSeconds_ = 0;
    std::atomic<uint32_t> byteCount_ = 0;

    // Set by Start, and the thread's own from then on.
    const SocketWaker* stop_ = nullptr;
    Socket socket_;
    BrevantSocketParam param_;
    uint32_t packetsToDrop_ = 0;
    BrevantPacketCutter cutter_; // over TCP
    bool drained_ = false;       // the last read found less than it had room for

    Thread thread_;
};

} // namespace korvane
