// The 456K control channel: one thread for each run, which owns the control connection and holds the conversation on
// it. Other threads only leave requests. The owner is called on the channel's thread, with no lock held.
#pragma once

#include "foundation/os/thread.h"
#include "foundation/socket/poller.h"
#include "streaming/family456k/ctrlchwd_state.h"

namespace korvane {

inline constexpr Result kCtrlChErrBadParameter = ResultCode(0x80031000);

class CtrlChOwner : public TmxOwner {
public:
    // The last call of a run; the control connection is closed.
    virtual void OnControlEnded(ControlEnd reason) = 0;

protected:
    ~CtrlChOwner() = default;
};

class CtrlChWyndrel final : private TmxLink {
public:
    explicit CtrlChWyndrel(CtrlChOwner& owner) : owner_{owner}, conversation_{owner, *this} {}

    void SetOptions(uint32_t priority, uint64_t replyTimeoutMs);
    // Forgets the requests of the last run. Those made from here on count, also before Start.
    void Prepare();
    // `requests` is the second half of a tunnel, or null. False when there is no thread to be had.
    bool Start(SockLibRef answers, SockLibRef requests);
    void Join() { thread_.Join(); }

    // Sets the direction up as soon as that is possible. kCtrlChErrBadParameter when a medium has no codec.
    Result OpenChannel(StreamDirection direction, TmxOffer offer);
    void StopChannel(StreamDirection direction);
    // kFailed when too many are waiting.
    Result Command(std::string request);
    void Close();
    // Makes the thread look for the media connection.
    void Wake() { waker_.Wake(); }

    LossWindow& Losses() { return conversation_.Losses(); }

private:
    // A stop comes before the open that was asked for after it.
    struct Wish {
        bool stop = false;
        std::optional<TmxOffer> open;
    };

    bool Send(std::string_view message) override;
    uint64_t NowMs() override;
    void Run();
    void Converse();
    void ServeRequests();

    CtrlChOwner& owner_;
    TmxConversation conversation_;
    SockLibRef answers_;
    SockLibRef requests_;
    std::atomic<uint32_t> priority_ = kNormalPriority;
    std::atomic<uint64_t> replyTimeoutMs_ = 12000;
    std::atomic<bool> closing_ = false;
    SocketWaker waker_;

    CritSec lock_;
    std::array<Wish, 2> wishes_;
    std::vector<std::string> commands_;

    Thread thread_;
};

} // namespace korvane
