// The 456K family's state on one connection, shared by its operations (sc_operation3000tx.cpp) and by what the
// channels call back (sc_callback3000tx.cpp).
//
// To the core the whole session is one activity, the control channel: its thread ends both media threads before it
// reports its own end. The lock here is taken before the channels' own, and is never held across an event or a join.
#pragma once

#include "streaming/family456k/ctrlchwd.h"
#include "streaming/family456k/mediachwd.h"

namespace korvane {

class Family456KOps final : public TSCFamilyOps, private CtrlChOwner, private MediaChOwner {
public:
    explicit Family456KOps(TSCConn& conn) : conn_{conn} {}

    Result SetUp(const TSCConnectParam& param) override;
    Result Start() override;
    void Stop() override;
    void Release() override;
    void ApplyOptions(const ScThreadOptions& options, uint32_t changedMask) override;
    Result Command(const ScCommand& command) override;
    ScByteCounts TakeByteCounts() override;
    Result StartTalk() override;
    Result StopTalk() override;

    void OnHttpSocket(SockLibRef channel, const HttpConnectedSocket& connected) override;
    void OnHttpHeader(std::string_view language) override;
    void OnHttpEnded() override;

private:
    enum class DirectionState { Idle, Starting, Running };

    // Made by the first start, since most connections never meet this family.
    struct Channels {
        explicit Channels(Family456KOps& ops) : control{ops}, media{ops.conn_, ops, control.Losses()} {}

        CtrlChWyndrel control;
        MediaChWD media;
    };

    PunchResult PunchMediaPorts(uint32_t media, ScMediaPorts ports) override;
    bool OpenMediaConnection(StreamDirection direction) override;
    bool HasMediaConnection() override;
    bool OnStarted(StreamDirection direction, const TWyndrelMediaInfo& media) override;
    void OnStopping(StreamDirection direction) override;
    void OnRefused(StreamDirection direction, TmxStatus status) override;
    void OnNotice(const ScEvent& event) override;
    void OnControlEnded(ControlEnd reason) override;
    void OnMediaFailed(StreamDirection direction, const ScEvent& event) override;

    Result StartRequest(HttpRequestKind kind);
    void OnControlAnswered(SockLibRef channel, const HttpConnectedSocket& connected);
    void StartControlChannel(SockLibRef answers, SockLibRef requests);
    Result SetupPendingMedia();
    Result OpenDirection(StreamDirection direction, TmxOffer offer);
    Result OpenUpstream();
    SockLibRef TakeMediaConnection();
    void ForgetMediaConnection();
    DirectionState& StateOf(StreamDirection direction) { return states_[static_cast<size_t>(direction)]; }
    // Whether the direction was in use.
    bool ResetDirection(StreamDirection direction);

    TSCConn& conn_;

    // Set before the control thread starts.
    TSCConnectParam param_;
    int32_t sessionId_ = 0;
    bool tunnelled_ = false;
    SockLibRef tunnelAnswers_; // the HTTP client's thread keeps it until the second half is there

    CritSec lock_;
    Condition requestEnded_;
    uint32_t openRequests_ = 0;
    uint32_t pendingMedia_ = 0; // the kMedia* bits that are still to be set up
    std::array<DirectionState, 2> states_{};
    bool wantsMediaConnection_ = false; // one direction at a time is set up
    SockLibRef mediaConnection_;
    TmxAlertSelection alerts_;
    std::unique_ptr<Channels> channels_;
};

} // namespace korvane
