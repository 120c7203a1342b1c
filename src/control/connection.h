// The life of the connection: starting and stopping it (connect.cpp), what the stream manager reports about it,
// reconnection and protocol rolling (connection_status.cpp), and its properties (connection_properties.cpp).
//
//   Stopped -> Connecting   only the window thread begins an attempt
//   Connecting -> Running   EnterRunning, from whichever thread sees the connection or its first frame
//   either -> Disconnecting a stop, or the start of the handling of a close
//   any -> Stopped          FinishConnection, at the very end of a close or a failed attempt
#pragma once

#include "control/korvane_ctrl.h"
#include "control/text_ids.h"
#include "foundation/os/thread.h"
#include "streaming/manager/stream_manager.h"

namespace korvane {

// Bits of the privilege that a server grants.
inline constexpr uint32_t kPrivilegeListen = 0x2;
inline constexpr uint32_t kPrivilegeTalk = 0x4;

struct ConnectionState {
    // What the host asks for.
    std::atomic<EConnProtocol> wantedProtocol{eProtTCP};
    std::atomic<EMediaType> wantedMedia{eMediaAV};
    std::atomic<EDualStreamOption> viewStream{eStream1};
    std::atomic<EVideoSize2K> videoSize2K{evsz2KNormal};
    std::atomic<EVideoQuality2K> videoQuality2K{evqua2KDetailed};
    std::atomic<bool> darwin{false};
    std::atomic<bool> readSettingByParam{false};
    std::atomic<bool> autoStart{true};
    std::atomic<bool> autoReconnect{true};
    std::atomic<LONG> reconnectionWaitMs{15000};
    std::atomic<LONG> maxReconnections{-1};
    static constexpr LONG kTimeoutDefaultMs = 25000;
    std::atomic<LONG> connectTimeoutMs{kTimeoutDefaultMs};
    std::atomic<LONG> readWriteTimeoutMs{kTimeoutDefaultMs};
    std::atomic<LONG> streamingBufferTime{0};

    // Makes the end of a connection, with its decision to reconnect, one act against a stop or a new attempt. Nothing
    // that may wait runs under it: no call of the stream manager or the engine, and no join.
    CritSec lock;
    Condition stopped;
    std::atomic<EControlStatus> status{ctrlStopped}; // never ctrlReConnecting or ctrlConnectionBroken
    Thread connectThread;

    std::atomic<bool> userStopped{false};
    std::atomic<bool> reconnectAllowed{false};
    std::atomic<bool> reconnectScheduled{false};
    std::atomic<bool> reconnecting{false}; // a timer began this attempt: the last picture stays, without overlays
    std::atomic<bool> quietAttempt{false}; // an automatic attempt shows no warnings
    std::atomic<bool> rollingPending{false};
    std::atomic<EConnProtocol> rollingTarget{eProtHTTP}; // where a pending roll goes
    std::atomic<uint32_t> transportsTried{0};            // bits of the EConnProtocols of this round of rolling
    std::atomic<bool> tunnelFailed{false};               // set by the transport
    // The server or proxy refused the login of this attempt: the next one waits ReconnectionWait like any other, and
    // neither another protocol nor the second URL is tried sooner with the same login.
    std::atomic<bool> loginRefused{false};
    std::atomic<LONG> reconnections{0};                   // since the last success
    std::atomic<LONG> timerAttempts{0};                   // over the control's life
    std::atomic<EConnProtocol> protocolInUse{eProtTCP};   // what each round of rolling begins with
    std::atomic<EConnProtocol> rolledProtocol{eProtNone}; // where this round has rolled to, in its place
    std::atomic<bool> streamsNothing{false};              // the pictures are polled and no sound is wanted
    std::atomic<bool> rtspMulticast{false};               // the server negotiates multicast through RTSP

    // What the server reported.
    std::atomic<EConnProtocol> currentProtocol{eProtNone};
    std::atomic<EMediaType> currentMedia{eMediaNone};
    std::atomic<LONG> videoPort{0};
    std::atomic<LONG> audioPort{0};
    std::atomic<ServerAudioMode> audioMode{ServerAudioMode::NotGiven};
    std::atomic<uint32_t> privilege{UINT32_MAX};
    std::atomic<bool> audioRefused{false};

    // Under the lock.
    std::optional<SYSTEMTIME> connectedSince;
    int64_t earlierSeconds = 0;

    // The host ended the connection, perhaps inside an event: news of it still on its way is not told after that.
    // Packet input runs while the host's stop still stands.
    bool IsEndedByHost() const { return userStopped && status != ctrlRunning; }

    // The time-outs as the connection applies them. One that is not positive is the default: a host that puts -1 for
    // "no particular limit" must not get a connection that never gives up on a camera that has stopped answering.
    uint32_t ConnectTimeout() const { return PositiveOrDefault(connectTimeoutMs); }
    uint32_t ReadWriteTimeout() const { return PositiveOrDefault(readWriteTimeoutMs); }

    static uint32_t PositiveOrDefault(LONG timeoutMs) { return timeoutMs > 0 ? timeoutMs : kTimeoutDefaultMs; }
};

// A rolling attempt tries the next transport of a round, which the other attempts begin.
enum class Attempt { ByHost, Automatic, Rolling };
enum class Wait { No, UntilClosed };

// For a server that offers every transport.
StreamProtocol StreamProtocolOf(EConnProtocol protocol);

// ---- On the window thread ----

// Begins an attempt and returns its plRet; the stream manager's statuses tell the rest.
LONG ConnectBody(CKorvaneCtrl& ctrl, Attempt attempt);
// Like ConnectBody, but a failure goes the way of a lost connection: events, and perhaps another attempt.
void ConnectOrReportFailure(CKorvaneCtrl& ctrl, Attempt attempt);
// Stops whatever runs or is scheduled, except packet input. Reconnection is ruled out only by StopByUser.
void DisconnectBody(CKorvaneCtrl& ctrl, Wait wait);
void StopByUser(CKorvaneCtrl& ctrl, Wait wait);
// Stops a connection, runs `whileStopped`, and connects again unless it was closing anyway.
void RestartConnection(
    CKorvaneCtrl& ctrl, const std::function<void()>& whileStopped = [] {});
// Takes the status from Stopped to Connecting and forgets the last connection. False in any other status.
bool BeginAttempt(CKorvaneCtrl& ctrl, Attempt attempt);

MessageHandler OnConnectionMessage;

// ---- On any thread ----

Result OnStreamStatus(void* context, const StreamMgrStatus& status);
// Also serves the sources that stand in for the stream manager. Closed stops the channel, ends talk and recordings,
// fires OnConnectionBroken and schedules a reconnection; it never joins the poller or the connect thread.
void HandleStreamStatus(CKorvaneCtrl& ctrl, const StreamMgrStatus& status);
// Gives the channel CurrentMediaType as its mode, and turns Connecting into Running.
void EnterRunning(CKorvaneCtrl& ctrl);
// Starts the connection's clock and its count of reconnections afresh.
void NoteConnected(CKorvaneCtrl& ctrl);
// Sets the status to Stopped, counts the time connected and wakes a waiting Disconnect.
void FinishConnection(CKorvaneCtrl& ctrl);

// What the stream manager is asked for. Choosing also sets CurrentProtocol.
struct StreamChoice {
    uint32_t media;
    StreamProtocol protocol;
    const char* model;
};
StreamChoice ChooseProtocolAndMedia(CKorvaneCtrl& ctrl);
void ApplyTransportRenderOption(CKorvaneCtrl& ctrl, StreamProtocol transport);

// Whether the server's privilege and audio mode let this user talk.
bool MayTalkToServer(const CKorvaneCtrl& ctrl);
Text AudioModeName(ServerAudioMode mode);

} // namespace korvane
