// The streaming-client core as a server family sees it. A family derives from TSCFamilyOps, keeps its state in that
// object and registers a factory; every connection gets one such object of each registered module, for life.
//
// A started connection runs for as long as any of its activities does: an HTTP request, a control channel, two media
// channels. When the last one ends, the core raises sc_event::Stopped. So a family begins the next activity before
// the previous one has ended, ends each one that it began, and never raises that event itself.
//
// The functions here may be called from any thread. Call those that reach the owner (SC_Raise, SC_Deliver,
// SC_NotifyStopped, SC_StopConnection and the talk packets) with no lock of your own held.
#pragma once

#include "streaming/client/streamingclient.h"

#include <memory>

namespace korvane {

enum class ScCase : uint32_t {
    None = 0,
    HttpWithSession = 1, // 3K: the control handshake, then the stream over HTTP
    HttpStream = 2,      // one HTTP request whose answer is the video; the core starts it by itself
    ChannelsWithSession = 3,
    ChannelsFromPage = 4, // 3K: port and session are read from a page first
    Server456K = 5,
    Server7K = 6,
};

enum class ScState : uint32_t {
    Stopped = 1,
    ControlStarting = 2,
    HttpRequest = 3, // the body of an answer is accumulated in this state
    ChannelsStarting = 4,
    MediaRunning = 5,
    Stopping = 6,
    AwaitingTunnel = 7, // a tunnel's first half is open
    Starting = 9,
};

enum class ScActivity : uint32_t { ControlChannel = 1, MediaChannel = 2, MediaChannel2 = 4 };

enum class ScModule { Family3K, Family456K, Family7K, Sip, Count };

// One module's operations on one connection.
class TSCFamilyOps {
public:
    virtual ~TSCFamilyOps() = default;

    // On a stopped connection, with checked parameters. Chooses the case with SC_SetCase, or gives kScErrNotHandled.
    virtual Result SetUp(const TSCConnectParam&) { return kScErrNotHandled; }
    // For every case but HttpStream. Success means that an activity has begun; after a failure none may be left.
    // The threads of the previous run may still be returning from their last SC_NotifyStopped.
    virtual Result Start() { return kScErrNotHandled; }
    // At most once for each start, never while Start runs, and on any thread, the family's own included: ask the
    // channels to end, and do not wait for them. The HTTP request has been told already.
    virtual void Stop() {}
    // Once, after Stop and with no HTTP callback under way: end all threads and wait for them.
    virtual void Release() {}

    // These may come from any thread at any time, also while Start or Stop runs.
    virtual void ApplyOptions(const ScThreadOptions&, uint32_t /*changedMask*/) {}
    virtual Result Command(const ScCommand&) { return kErrBadArgument; }
    virtual ScByteCounts TakeByteCounts() { return {}; }
    virtual Result StartTalk() { return kOk; }
    virtual Result StopTalk() { return kOk; }
    virtual Result Pause() { return kScErrNotHandled; }
    virtual Result Resume() { return kScErrNotHandled; }
    virtual Result Seek(uint32_t /*seconds*/) { return kScErrNotHandled; }
    virtual Result SetScale(double) { return kScErrNotHandled; }
    virtual Result GetRtspState(ScRtspState&) { return kScErrNotHandled; }

    // On the HTTP client's thread, for the family's own requests.
    // Sees every status but RequestEnded first. False leaves it to the core, which turns a failure into its event and
    // the state Stopping, and which plays the answer of the two HTTP cases as the video.
    virtual bool OnHttpStatus(HttpStatus) { return false; }
    // Owns the channel from here on.
    virtual void OnHttpSocket(SockLibRef /*channel*/, const HttpConnectedSocket&) {}
    // What the header hook passed to HttpClient_CallHeaderCallback.
    virtual void OnHttpHeader(std::string_view) {}
    // The request still counts as an activity, and the next one may be started.
    virtual void OnHttpEnded() {}
};

struct ScModuleEntry {
    std::unique_ptr<TSCFamilyOps> (*create)(TSCConn& conn) = nullptr; // starts no thread
    std::unique_ptr<TSCHeaderReader> (*createHeaderReader)(StreamProtocol transport) = nullptr;
    HttpHeaderHook httpHeaderHook = nullptr; // one module may set it; it sees the answers of all
};

// At start-up, before any instance exists.
void SC_RegisterModule(ScModule module, const ScModuleEntry& entry);

// What SC_SetParam has stored beside the connect parameters.
struct ScSettings {
    bool useRtspProxy = false;
    std::string rtspProxyHost;
    uint16_t rtspProxyPort = 0;
    uint32_t sdpFirstDataTimeoutMs = 0;
    uint32_t udpFirstDataTimeoutMs = 0;
    std::string sipUser;
    std::string sipHost;
    uint16_t sipPort = 0;
    bool forceIpv4 = false; // SC_StartHttp applies it by itself
};

// Copies, since the owner may change them at any time. Read them in Start.
TSCConnectParam SC_GetConnectParam(TSCConn& conn);
ScSettings SC_GetSettings(TSCConn& conn);
ScThreadOptions SC_GetThreadOptions(TSCConn& conn);

ScCase SC_GetCase(const TSCConn& conn);
void SC_SetCase(TSCConn& conn, ScCase connCase);
// The protocol in use: the one set up, until the server moves the connection.
StreamProtocol SC_GetProtocol(const TSCConn& conn);
void SC_SetProtocol(TSCConn& conn, StreamProtocol protocol);

ScState SC_GetState(const TSCConn& conn);
// False, changing nothing, once the state is Stopping or Stopped. Only the core sets Stopped.
bool SC_SetState(TSCConn& conn, ScState state);

// Before the channel's thread starts. False when a stop has begun: start nothing then. A stop that comes between this
// call and the channel's start has missed the channel, so ask SC_IsStopping again afterwards.
bool SC_BeginActivity(TSCConn& conn, ScActivity activity);
// Ends an activity; harmless when it does not run. The owner may start the connection again as soon as the last one
// has ended, so make this the last thing that a run does with its state.
void SC_NotifyStopped(TSCConn& conn, ScActivity activity);
// Begins the stop of the whole connection, without waiting. Only the first call of a run does anything.
void SC_StopConnection(TSCConn& conn);

// The event's answer; kOk when there is no owner.
Result SC_Raise(TSCConn& conn, const ScEvent& event);
// For an event whose answer the family does not act on.
inline void SC_Notify(TSCConn& conn, const ScEvent& event)
{
    IgnoreResult(SC_Raise(conn, event));
}
// See ScConnOwner.
THttpRecvBuffer* SC_LendBuffer(TSCConn& conn, MediaKind kind);
void SC_Deliver(TSCConn& conn, MediaKind kind, THttpRecvBuffer& lent, PacketHeader header = {});
void SC_DeliverPacket(TSCConn& conn, MediaKind kind, const MediaPacket& packet);
void SC_DeliverRtp(TSCConn& conn, MediaKind kind, const ReceivedRtp& packet);
THttpRecvBuffer* SC_PullTalkPacket(TSCConn& conn);
void SC_ReturnTalkPacket(TSCConn& conn, THttpRecvBuffer& packet);

// For the path, cookie, tunnel flag and credentials. The target is the media URL after SC_SetupConnection, and the
// tunnel flag is clear at Start. The callbacks and the start belong to the core.
HHttpClientConn SC_GetHttpClient(const TSCConn& conn);
// Starts a request as an activity and empties the accumulated answer. kScErrNotRunning when a stop has begun, kFailed
// while another request runs. It leaves the state alone.
Result SC_StartHttp(TSCConn& conn, HttpRequestKind kind, HttpStartMode mode, bool rawDelivery = false);
// The failure's event, or nothing for the statuses that are no failure.
std::optional<ScEvent> SC_EventOfHttpFailure(HttpStatus status);
// Call it before SC_StartHttp when the family has raised Connected for the HTTP stream itself.
void SC_SetMediaReported(TSCConn& conn);

struct ScAnswer {
    std::string_view text; // at most 64 KB
    bool cut = false;
};
// On the HTTP client's thread: the body so far.
ScAnswer SC_GetAnswer(const TSCConn& conn);

} // namespace korvane
