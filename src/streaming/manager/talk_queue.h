// Carries one connection's talk packets from whoever has the sound to the family's sender, at an even pace.
// Send may come from any thread; Pull and Return come from the one sending thread.
#pragma once

#include "foundation/http/httpclient.h"
#include "foundation/os/os.h"
#include "streaming/manager/stream_manager.h"
#include "streaming/manager/talk_packetizer.h"

namespace korvane {

// Keeps calls an interval apart on average: time that one call came late is taken off the next waits. Only a packet
// that was already waiting behind the one before is held. One that came later shows that its source is the slower
// side at the moment: it goes at once, and brings at most half an interval of credit. Without the first rule the
// delay would grow without end behind a source whose clock runs a little fast, as sound cards' do; without the second,
// a source that is slow or uneven would have the packets behind it sent back to back.
class TalkPacer {
public:
    // How long a call that comes at `now` has to wait; `queued` when its packet was there as the previous one left.
    uint32_t NextWait(uint64_t now, uint32_t intervalMs, bool queued);

private:
    std::optional<uint64_t> due_; // of the previous call
};

class TalkQueue final : TalkPacketSink {
public:
    struct Source {
        StreamMgrTalkDataCallback callback = nullptr; // asked at the first pull whether it will push or be pulled
        void* context = nullptr;
        uint32_t pushIntervalMs = 0;
    };

    TalkQueue();

    // Drops whatever the last talk has left behind. The sender takes the new source at its next pull.
    void Open(const Source& source);
    void Close() { open_ = false; }

    // A frame that finds no free buffer is dropped.
    Result Send(ByteView frame);
    // Null when no packet comes within a moment.
    THttpRecvBuffer* Pull();
    void Return(THttpRecvBuffer& packet);

private:
    static constexpr size_t kBufferCount = 11;

    enum class Mode { Undecided, Push, Pull };

    ByteSpan GetTalkBuffer() override;
    void PutTalkBuffer(size_t length) override;
    void TakeOpening();
    void AskSource();
    void Pace(uint32_t intervalMs, bool queued);

    std::array<std::array<uint8_t, kTalkPacketMaxSize>, kBufferCount> storage_;
    std::array<THttpRecvBuffer, kBufferCount> buffers_;
    MessageQueue<THttpRecvBuffer*> free_{kBufferCount};
    MessageQueue<THttpRecvBuffer*> filled_{kBufferCount};
    std::atomic<bool> open_{false};

    CritSec filling_; // guards the next three
    TTalkPacketizer packetizer_;
    THttpRecvBuffer* current_ = nullptr;
    Source opened_; // what the last Open gave, for the sender to take over
    std::atomic<uint32_t> opens_{0};

    // The sender's own: the sender of the last talk may still be pulling when the next one opens.
    uint32_t takenOpens_ = 0;
    Source source_;
    Mode mode_ = Mode::Undecided;
    TalkPacer pacer_;
    bool queued_ = false; // a packet was waiting when the last one left
};

} // namespace korvane
