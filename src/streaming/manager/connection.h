// The stream manager's own records, shared by the files of this folder. See docs/internals/manager.md.
//
// A connection's lock guards its plain members. It is held for moments only: never across a callback, a call that
// raises events or a wait.
#pragma once

#include "foundation/os/sync.h"
#include "foundation/os/thread.h"
#include "streaming/client/streamingclient.h"
#include "streaming/manager/media_receiver.h"
#include "streaming/manager/server_profile.h"
#include "streaming/manager/talk_hook.h"

#include <atomic>
#include <mutex>

namespace korvane {

struct TStreamMgrTarget {
    uint32_t port = 0; // RTSP or control port
    std::string url;
    std::string model;
};

// What the control has asked for. It lasts until it is replaced.
struct ConnSettings {
    ControlCallbacks callbacks;
    StreamMgrTalkDataCallback talkCallback = nullptr;
    void* talkContext = nullptr;

    uint32_t flags = 0; // kConnParam*
    std::string host;
    uint16_t httpPort = 0;
    std::string user;
    std::string password;
    std::string proxyUser;
    std::string proxyPassword;
    HttpTransportFactory transportFactory = nullptr;
    void* transportContext = nullptr;

    TStreamMgrTarget target;
    bool standardRtspServer = false; // the model "Darwin"
    StreamProtocol protocol = StreamProtocol::Http;
    uint32_t media = 0;
    CodecSet videoCodecs;
    CodecSet audioCodecs;
    CodecId talkCodec = CodecId::None;
    uint32_t sessionId = 0;
    uint32_t streamIndex = 0;
    std::string txUrl;
    std::string rxUrl;

    uint16_t camera = 0;
    std::string size;
    uint32_t quality = 0;
    std::string query2K;

    BufferCounts bufferCounts;
    uint32_t intraIntervalMs = 0; // 0: no periodic requests
    bool sipTalk = false;

    uint16_t EffectiveHttpPort() const { return flags & kConnParamPort && httpPort != 0 ? httpPort : 80; }
};

struct SipIdentity {
    std::string serialNumber;
    uint16_t port = 0;
};

// What the server has said about itself. It outlives a connection, so that a reconnect need not ask again.
struct DetectedServer {
    TStreamMgrTarget target;
    std::optional<TStreamMgrServerProfile> profile; // once detection is complete
    bool fromViewerPage = false;
};

enum class DetectionPage { SysInfo, AdminParams, ViewerParams };

// One run from a connect or reconnect to its close.
struct ConnRun {
    DetectionPage page = DetectionPage::SysInfo;
    bool pageRepeated = false;
    bool unreadableReported = false;
    SipIdentity sip;

    TStreamMgrServerProfile profile;
    StreamProtocol protocol = StreamProtocol::Http;
    uint32_t media = 0;
    std::string resolution = "2";
    std::string language = "EN";
    ScMediaPorts ports;
    SdpRange range;
    CodecConfigs configs;

    bool httpDeclined = false;
    std::optional<StreamProtocol> rollingTarget;
    bool running = false;
    uint32_t lastIntraRequestMs = 0;
};

enum class ConnPhase {
    Closed,
    Open,    // detecting, connecting, running, stopping or between two runs
    Closing, // everything has stopped; the watchdog is about to say so
};

// How long the watchdog's thread stays without anything to do: long enough for the runs of one connect, and for a
// close to be followed by the next connect.
inline constexpr uint32_t kWatchdogIdleMs = 1000;

// What an event has asked of the watchdog, and how far that has come.
enum class ConnRequest { None, Reconnect, StoppingToReconnect, ConnectAgain, Disconnect, Disconnecting };

struct TStreamMgrConn final : ScConnOwner {
    TStreamMgrConn(TStreamMgr& owner, HSCConn client);

    ControlCallbacks Callbacks();
    // Sends a status to the control and returns its answer.
    Result Report(const StreamMgrStatus& status);
    // For a status whose answer changes nothing here.
    void Notify(const StreamMgrStatus& status) { IgnoreResult(Report(status)); }
    void ReportFailure(Result reason) { Notify(stream_status::Failure{reason}); }

    Result OnEvent(const ScEvent& event) override;
    THttpRecvBuffer* LendBuffer(MediaKind kind) override { return receiver.LendBuffer(kind); }
    void OnData(MediaKind kind, THttpRecvBuffer& lent, PacketHeader header) override
    {
        receiver.OnData(kind, lent, header);
    }
    void OnPacket(MediaKind kind, const MediaPacket& packet) override { receiver.OnPacket(kind, packet); }
    void OnRtp(MediaKind kind, const ReceivedRtp& packet) override { receiver.OnRtp(kind, packet); }
    THttpRecvBuffer* PullTalkPacket() override { return talk ? talk->PullPacket() : nullptr; }
    void ReturnTalkPacket(THttpRecvBuffer& packet) override { talk->ReturnPacket(packet); }

    TStreamMgr& manager;
    const HSCInstance instance;
    const HSCConn sc;
    MediaReceiver receiver;
    std::unique_ptr<TalkUpload> talk; // null without a talk module

    // By the control, until its next connect.
    std::atomic<bool> stopRequested = false;
    // Only the thread that runs a detection touches this, and the control during StreamStatus::Detected.
    TSysInfo sysInfo;

    CritSec lock;
    ConnSettings settings;
    DetectedServer detected;
    uint32_t capVersion = 0; // of the last detection
    ConnRun run;
    ConnPhase phase = ConnPhase::Closed;
    ConnRequest request = ConnRequest::None;
    uint32_t closeTimeMs = 0;
    bool redetected = false;
    uint32_t fruitlessRuns = 0; // in a row, each ended by a reconnect before any frame had come
};

struct TStreamMgr {
    HSCInstance instance = nullptr;
    ControlCallbacks callbacks;
    std::atomic<CodecSet> supportedCodecs{};

    CritSec lock;                      // guards the next three
    std::vector<HStreamMgrConn> slots; // null is a free slot
    ScProxyOptions proxy;
    uint32_t bypassCount = 0;

    // The watchdog holds this while it serves a connection; only a release waits for it.
    CritSec serving;
    Event wakeUp;
    // The watchdog runs while it has something to do, and a while after. A leaf: it guards `watchdogOn` and
    // `exiting` against the watchdog's end, and the start of the next.
    CritSec watchdogLock;
    bool watchdogOn = false; // started, and not yet decided to end
    std::atomic<bool> exiting = false;
    Thread watchdog;
};

constexpr uint32_t StreamMgr_WholeSeconds(double seconds)
{
    return seconds > 0 ? static_cast<uint32_t>(std::min<double>(seconds, INT32_MAX)) : 0;
}

// lifecycle.cpp

// Begins a run, with detection where that is needed. After a failure nothing runs.
Result StreamMgr_OpenRun(TStreamMgrConn& conn);
// Stops the run that has just been started when the control's disconnect came too early to catch it.
void StreamMgr_CatchUpWithStop(TStreamMgrConn& conn);
// The run is over: connect again if that was asked for, else tell the control.
void StreamMgr_OnRunEnded(TStreamMgrConn& conn);
// `request` is Reconnect or Disconnect.
void StreamMgr_AskWatchdog(TStreamMgrConn& conn, ConnRequest request);
// Something may be due, now or later: the watchdog looks, and is started if it has ended. Any thread, under any lock.
void StreamMgr_WakeWatchdog(TStreamMgr& manager);
// Ends the watchdog for good.
void StreamMgr_EndWatchdog(TStreamMgr& manager);
// After a final failure.
void StreamMgr_DropReconnect(TStreamMgrConn& conn);
// Ends talk and begins the stop of whatever runs.
void StreamMgr_StopRun(TStreamMgrConn& conn);

// detection.cpp

struct DetectionNeed {
    bool detect = false;
    bool useDetected = false; // the detected target holds rather than the given one
};
// Under the connection's lock.
DetectionNeed StreamMgr_NeedDetection(const ConnSettings& settings, const DetectedServer& detected);
Result StreamMgr_StartDetection(TStreamMgrConn& conn);
// Tells the control why a CGI request failed.
void StreamMgr_ReportCgiFailure(TStreamMgrConn& conn, ESCEvent failure);
// The value in a line key='value'; the quotes are optional.
std::optional<std::string_view> StreamMgr_GetCgiValue(std::string_view answer, std::string_view key);
// The port is 0 when the answer has none.
SipIdentity StreamMgr_ParseSipParams(std::string_view answer);

inline constexpr size_t kCgiAnswerLimit = 6000;

// setup.cpp

// Sets the streaming client up for the given or detected server and starts it.
Result StreamMgr_ConnectNow(TStreamMgrConn& conn);

} // namespace korvane
