/*
 * Holds a control conversation on its own thread while callers hand it work. OpenChannel,
 * StopChannel and Command leave wishes and requests under the lock and wake the thread; Converse
 * collects them, polls the conversation and feeds it what arrives. Prepare must precede a Start
 * that follows Close, or the new thread would find closing_ still set and finish at once.
 */
#include "streaming/family456k/ctrlchwd.h"

#include "foundation/base/trace.h"
#include "foundation/os/clock.h"
#include "streaming/client/channel_io.h"

#include <utility>

namespace korvane {
namespace {

constexpr size_t kMaxCommands = 12;
constexpr uint32_t kSendTimeoutMs = 1000;
// The longest wait for bytes, so that Poll gets to check its time limits on a quiet connection
// too.
constexpr uint32_t kTimerStepMs = 250;

} // namespace

void CtrlChWyndrel::SetOptions(uint32_t priority, uint64_t replyTimeoutMs)
{
    replyTimeoutMs_ = replyTimeoutMs;
    if (priority_.exchange(priority) != priority)
        thread_.SetPriority(priority);
}

void CtrlChWyndrel::Prepare()
{
    const Lock lock{lock_};
    wishes_ = {};
    commands_.clear();
    closing_ = false;
}

bool CtrlChWyndrel::Start(SockLibRef answers, SockLibRef requests)
{
    // An old thread still uses both connections, so it has to be gone before they are replaced.
    thread_.Join();
    answers_ = std::move(answers);
    requests_ = std::move(requests);
    if (thread_.Start([this] { Run(); }, {.priority = priority_}))
        return true;
    KORVANE_TRACE(Error, this, "thread start failed\n");
    answers_.reset();
    requests_.reset();
    return false;
}

Result CtrlChWyndrel::OpenChannel(StreamDirection direction, TmxOffer offer)
{
    if (((offer.media & kMediaAudio) && offer.audio.empty()) || ((offer.media & kMediaVideo) && offer.video.empty())) {
        KORVANE_TRACE(Error, this, "audio/video param error: A(%zu), V(%zu)\n", offer.audio.size(), offer.video.size());
        return kCtrlChErrBadParameter;
    }
    const Lock lock{lock_};
    wishes_[static_cast<size_t>(direction)].open = std::move(offer);
    Wake();
    return kOk;
}

void CtrlChWyndrel::StopChannel(StreamDirection direction)
{
    const Lock lock{lock_};
    // Replaces the whole wish, so an open not yet served is dropped. An open that comes after this
    // stop is kept beside it and served second.
    wishes_[static_cast<size_t>(direction)] = {.stop = true};
    Wake();
}

Result CtrlChWyndrel::Command(std::string request)
{
    const Lock lock{lock_};
    if (commands_.size() == kMaxCommands)
        return kFailed;
    commands_.push_back(std::move(request));
    Wake();
    return kOk;
}

void CtrlChWyndrel::Close()
{
    closing_ = true;
    Wake();
}

bool CtrlChWyndrel::Send(std::string_view message)
{
    // With a tunnel, messages leave by the request connection; without one, by the connection that
    // brings the answers.
    const bool tunnelled = static_cast<bool>(requests_);
    const std::string framed = CtrlChWyndrel_FrameMessage(message, tunnelled);
    return SendAll((tunnelled ? requests_ : answers_).get(), AsBytes(framed), kSendTimeoutMs) == SendResult::Sent;
}

uint64_t CtrlChWyndrel::NowMs()
{
    return OSTime_GetTickMs64();
}

void CtrlChWyndrel::Run()
{
    conversation_.Begin(static_cast<bool>(requests_));
    // WinINet's half of a tunnel is one POST for each message. The server says OPEN when it has seen the first, and
    // the last needs a moment to leave.
    const bool postsEachMessage = requests_ && SocketOf(requests_.get()) == kInvalidSocket;
    try {
        if (postsEachMessage)
            conversation_.SendKeepAlive();
        Converse();
        conversation_.Finish();
        if (postsEachMessage)
            // A message that did not go in time is seen by the peer's silence.
            IgnoreResult(SockLib_WaitSend(requests_.get(), kSendTimeoutMs));
    } catch (const std::bad_alloc&) {
        conversation_.End(ControlEnd::OutOfResources);
    }
    // Both connections are let go before the owner hears of the end.
    requests_.reset();
    answers_.reset();
    owner_.OnControlEnded(conversation_.Ending().value_or(ControlEnd::Requested));
}

void CtrlChWyndrel::Converse()
{
    uint8_t room[kTmxLengthSize + kTmxMaxMessage];
    for (;;) {
        // Reset comes before the wishes are read. A wake that arrives later then cuts the wait
        // short; resetting after reading could lose it.
        waker_.Reset();
        if (closing_)
            return;
        ServeRequests();
        conversation_.Poll(replyTimeoutMs_);
        if (conversation_.Ending())
            return;

        const auto received = ReceiveSome(answers_.get(), room, kTimerStepMs, waker_);
        // No value means a lost connection, while an empty view is just a wait that ran out or was
        // woken.
        if (!received)
            conversation_.End(ControlEnd::SocketFailed);
        else if (!received->empty())
            conversation_.Receive(*received);
        if (conversation_.Ending())
            return;
    }
}

void CtrlChWyndrel::ServeRequests()
{
    for (const StreamDirection direction : {StreamDirection::Downstream, StreamDirection::Upstream}) {
        std::unique_lock lock{lock_};
        Wish& wish = wishes_[static_cast<size_t>(direction)];
        // The lock is released while the conversation works, so callers are not held up. Another
        // stop may come in meanwhile, hence the loop.
        while (std::exchange(wish.stop, false)) {
            lock.unlock();
            conversation_.Stop(direction);
            lock.lock();
        }
        // An offer that cannot be opened yet stays in its wish for a later round.
        auto offer = conversation_.CanOpen(direction) ? std::exchange(wish.open, std::nullopt) : std::nullopt;
        lock.unlock();
        if (offer)
            conversation_.Open(direction, std::move(*offer));
    }

    std::unique_lock lock{lock_};
    // Takes the queue whole and sends without the lock; requests added meanwhile wait for the next
    // round.
    const auto commands = std::exchange(commands_, {});
    lock.unlock();
    for (const std::string& command : commands)
        conversation_.Send(command);
}

} // namespace korvane
