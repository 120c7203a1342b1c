#include "streaming/manager/talk_queue.h"

#include <algorithm>

namespace korvane {
namespace {

constexpr uint32_t kQueueWaitMs = 10;
// One block from the microphone makes two packets at most, so more than one still waiting is a backlog.
constexpr size_t kBacklog = 2;

} // namespace

uint32_t TalkPacer::NextWait(uint64_t now, uint32_t intervalMs, bool queued)
{
    due_ = due_ ? *due_ + intervalMs : now;
    if (!queued) {
        const uint64_t creditMs = intervalMs / 2;
        due_ = std::clamp(*due_, now - std::min(now, creditMs), now);
    }
    return *due_ > now ? static_cast<uint32_t>(*due_ - now) : 0;
}

TalkQueue::TalkQueue()
{
    for (size_t i = 0; i < kBufferCount; ++i) {
        buffers_[i] = {.data = storage_[i].data(), .start = storage_[i].data(), .capacity = kTalkPacketMaxSize};
        free_.Send(&buffers_[i]);
    }
}

void TalkQueue::Open(const Source& source)
{
    const Lock lock{filling_};
    while (const auto stale = filled_.Receive(0))
        free_.Send(*stale);
    opened_ = source;
    ++opens_;
    open_ = true;
}

// The sender's: a talk that was opened since its last pull starts afresh.
void TalkQueue::TakeOpening()
{
    if (opens_.load() == takenOpens_)
        return;
    const Lock lock{filling_};
    takenOpens_ = opens_.load();
    source_ = opened_;
    mode_ = source_.callback ? Mode::Undecided : Mode::Push;
    pacer_ = {};
    queued_ = false;
}

Result TalkQueue::Send(ByteView frame)
{
    const Lock lock{filling_};
    if (!open_)
        return kErrNullArgument;
    // A frame that does not fit a packet is dropped; talk goes on with the next.
    IgnoreResult(TalkPacketizer_Packetize(packetizer_, frame, *this));
    return kOk;
}

ByteSpan TalkQueue::GetTalkBuffer()
{
    current_ = free_.Receive(kQueueWaitMs).value_or(nullptr);
    return current_ ? ByteSpan{current_->start, current_->capacity} : ByteSpan{};
}

void TalkQueue::PutTalkBuffer(size_t length)
{
    current_->data = current_->start;
    current_->length = static_cast<uint32_t>(length);
    filled_.Send(current_);
}

void TalkQueue::Pace(uint32_t intervalMs, bool queued)
{
    // In short naps, so that a long interval does not hold up a stop.
    uint32_t wait = pacer_.NextWait(OSTime_GetTickMs64(), intervalMs, queued);
    for (constexpr uint32_t kNapMs = 100; wait > 0 && open_; wait -= std::min(wait, kNapMs))
        OSThread_Sleep(std::min(wait, kNapMs));
}

void TalkQueue::AskSource()
{
    const uint8_t* frame = nullptr;
    uint32_t length = 0;
    uint32_t intervalMs = 0;
    const Result answer = source_.callback(source_.context, &frame, &length, &intervalMs);
    mode_ = answer == kStreamTalkPush ? Mode::Push : Mode::Pull;
    if (mode_ == Mode::Push || Failed(answer) || !frame || length == 0)
        return;
    // A source that is asked has its frame ready at once: the pace alone sets its rate.
    Pace(intervalMs, true);
    // A packet that cannot go is lost; talk goes on with the next.
    IgnoreResult(Send({frame, length}));
}

THttpRecvBuffer* TalkQueue::Pull()
{
    TakeOpening();
    if (open_ && (mode_ == Mode::Undecided || (mode_ == Mode::Pull && filled_.Count() == 0)))
        AskSource();

    // Waits also when nothing can come, so that the sender's loop never spins.
    THttpRecvBuffer* packet = filled_.Receive(kQueueWaitMs).value_or(nullptr);
    if (!packet)
        return nullptr;
    // More than one waiting is a backlog that a stall has left: it goes out at twice the pace.
    if (open_ && mode_ == Mode::Push) {
        Pace(filled_.Count() < kBacklog ? source_.pushIntervalMs : source_.pushIntervalMs / 2, queued_);
        queued_ = filled_.Count() > 0;
    }
    if (open_)
        return packet;
    Return(*packet);
    return nullptr;
}

void TalkQueue::Return(THttpRecvBuffer& packet)
{
    free_.Send(&packet);
}

} // namespace korvane
