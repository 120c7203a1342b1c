// Plays the control's part towards one stream-manager connection, and keeps every status and frame that comes back.
// Link test_stream_rig.
//
//   SimulatedCamera camera{"--family 2k"};
//   StreamRig rig{camera.Port()};
//   ASSERT_EQ(rig.Connect(), kOk);
//   ASSERT_TRUE(rig.WaitForVideo(3)) << rig.History();
#pragma once

#include "foundation/os/sync.h"
#include "streaming/manager/stream_manager.h"
#include "support/files.h"
#include "support/process.h"

#include <functional>

namespace korvane::test {

struct ReceivedStatus {
    StreamStatus code{};
    StreamMgrStatus status; // its views and pointers are void after the call: `text` keeps what they showed
    std::string text;       // the server's text, the user data, or the detected model
    TStreamMgrConnectedInfo connected{}; // with StreamStatus::Connected
};

struct ReceivedFrame {
    FrameHeader info;
    Bytes outerPacket;
    Bytes header;
    Bytes payload;
};

class StreamRig {
public:
    // Video only, over HTTP, from 127.0.0.1, of a model that has to be detected.
    explicit StreamRig(uint16_t httpPort);
    ~StreamRig();

    // Change these before Connect.
    TStreamMgrConnParam param;
    uint32_t sessionId = 0;
    uint32_t targetPort = 0;
    // The control's answers. They run on the manager's threads; a frame that gets kStreamFrameBusy is not kept.
    std::function<Result(const ReceivedStatus&)> onStatus;
    std::function<Result(const TStreamMgrFrame&)> onFrame;

    HStreamMgr Manager() const { return manager_; }
    HStreamMgrConn Connection() const { return connection_; }
    Result SetTimeouts(uint32_t connectSeconds, uint32_t readWriteSeconds);
    Result SetUrl(const char* url, const char* query2K = nullptr);

    // Forgets what was received, hands over the parameters and connects.
    Result Connect();
    // Disconnects and waits for StreamStatus::Closed.
    bool Close();

    bool WaitFor(StreamStatus code, size_t count = 1);
    // These two give up when the connection closes.
    bool WaitForVideo(size_t count);
    bool WaitForAudio(size_t count);

    std::vector<ReceivedStatus> Statuses(StreamStatus code) const;
    size_t Count(StreamStatus code) const { return Statuses(code).size(); }
    // The records of one status, in order.
    template <typename Status>
    std::vector<Status> All() const
    {
        std::vector<Status> chosen;
        for (const ReceivedStatus& each : Statuses(Status::kCode))
            chosen.push_back(std::get<Status>(each.status));
        return chosen;
    }
    // The status numbers in order, a failure with its reason: "29 10:80060006 11".
    std::string History() const;
    std::vector<ReceivedFrame> Video() const;
    std::vector<ReceivedFrame> Audio() const;

private:
    static Result OnStatus(void* context, const StreamMgrStatus& status);
    static Result OnFrame(void* context, const TStreamMgrFrame* frame);
    bool WaitForFrames(const std::vector<ReceivedFrame>& frames, size_t count);

    mutable CritSec lock_;
    Condition changed_;
    std::vector<ReceivedStatus> statuses_;
    std::vector<ReceivedFrame> video_;
    std::vector<ReceivedFrame> audio_;
    HStreamMgr manager_ = nullptr;
    HStreamMgrConn connection_ = nullptr;
};

} // namespace korvane::test
