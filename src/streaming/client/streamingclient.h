// The streaming-client core as its owner, the stream manager, sees it: a table of connections, each with an HTTP
// client connection of its own, that are set up, started and stopped through their server family's operations.
// The families' side is in sc_family.h.
//
// Any thread may call in, also from an event, except for the two releases. Nothing but those waits for a thread.
// A connection that does not belong to the instance gives kFailed.
#pragma once

#include "streaming/client/sc_events.h"

#include <optional>
#include <string>
#include <vector>

namespace korvane {

using HSCInstance = struct TSCInstance*;
using HSCConn = struct TSCConn*;

inline constexpr uint32_t kSCVersion = 0x6000004;

inline constexpr Result kScStopIssued{0x30000};
inline constexpr Result kScTextPacket{0x30002};
inline constexpr Result kScErrRunning = ResultCode(0x80030000);
inline constexpr Result kScErrHttpRefused = ResultCode(0x80030001);
inline constexpr Result kScErrNoCase = ResultCode(0x80030002);
inline constexpr Result kScErrWrongState = ResultCode(0x80030003);
inline constexpr Result kScErrTalkNotPossible = ResultCode(0x80030004);
inline constexpr Result kScErrNotRunning = ResultCode(0x80030005);
inline constexpr Result kScErrNotHandled = ResultCode(0x80030006);
inline constexpr Result kScErrBadTextPacket = ResultCode(0x80030007);

inline constexpr size_t kScMaxCodecs = 5;
inline constexpr size_t kScMaxShortUrl = 255;

// Which fields of TSCOptions count.
inline constexpr uint32_t kScOptionControlPriority = 0x1;
inline constexpr uint32_t kScOptionMediaPriority = 0x2;
inline constexpr uint32_t kScOptionHttpPriority = 0x4;
inline constexpr uint32_t kScOptionConnectTimeout = 0x8;
inline constexpr uint32_t kScOptionReadWriteTimeout = 0x10;
inline constexpr uint32_t kScOptionUseProxy = 0x20;
inline constexpr uint32_t kScOptionProxyAddress = 0x40;
inline constexpr uint32_t kScOptionProxyBypass = 0x80;
inline constexpr uint32_t kScOptionBypassList = 0x100;
inline constexpr uint32_t kScOptionUseTransportFactory = 0x200;
inline constexpr uint32_t kScOptionNoTransportFactory = 0x400;

// What the families need of the instance's options.
struct ScThreadOptions {
    uint32_t controlPriority = 128;
    uint32_t mediaPriority = 128;
    uint32_t httpPriority = 128;
    uint32_t connectTimeoutSeconds = 15;
    uint32_t readWriteTimeoutSeconds = 15;
};

struct ScProxyOptions {
    bool use = false;
    uint16_t port = 0;
    std::string host;
    bool bypass = false;
    std::vector<std::string> bypassList;
};

struct TSCOptions {
    uint32_t mask = 0;
    ScThreadOptions threads;
    ScProxyOptions proxy;
};

struct TSCConnectParam {
    std::string host;
    uint16_t httpPort = 0;   // 0 means 80
    uint16_t secondPort = 0; // the 3K control port or the RTSP port
    uint32_t sessionId = 0;
    std::string user;
    std::string password;
    std::string pagePath;
    std::string mediaUrl;
    std::string rxUrl;
    std::string txUrl;
    std::string query2K; // with its "?"
    ServerFamily family = ServerFamily::Unknown;
    StreamProtocol protocol = StreamProtocol::Http;
    uint32_t media = 0;
    // Codec identifiers in order of preference; the core refuses more than kScMaxCodecs.
    std::vector<CodecId> audioCodecs;
    std::vector<CodecId> videoCodecs;
    std::vector<CodecId> talkCodecs;
    // What the owner can play: of several media of a kind that a server offers, it takes one of these.
    CodecSet playableCodecs = CodecSet::All();
    ScConnOwner* owner = nullptr;
};

// What SC_SetParam sets beside the connect parameters: one record for each, and its number, as the parameters are
// counted everywhere.
namespace sc_param {

struct RtspProxySwitch {
    static constexpr uint32_t kId = 7;
    bool on = false;
};

struct RtspProxy {
    static constexpr uint32_t kId = 8;
    std::string_view host; // kept to kScMaxShortUrl characters
    uint16_t port = 0;
};

struct SdpFirstDataTimeout {
    static constexpr uint32_t kId = 9;
    uint32_t ms = 0;
};

struct UdpFirstDataTimeout {
    static constexpr uint32_t kId = 10;
    uint32_t ms = 0;
};

// The server's SIP address: the user part, and the port, at the connection's host.
struct SipTarget {
    static constexpr uint32_t kId = 12;
    std::string_view user;
    uint16_t port = 0;
};

struct ForceIpv4 {
    static constexpr uint32_t kId = 13;
    bool on = false;
};

struct TalkThroughSip {
    static constexpr uint32_t kId = 14;
};

} // namespace sc_param

using ScParamValue =
    std::variant<sc_param::RtspProxySwitch, sc_param::RtspProxy, sc_param::SdpFirstDataTimeout,
                 sc_param::UdpFirstDataTimeout, sc_param::SipTarget, sc_param::ForceIpv4, sc_param::TalkThroughSip>;

enum class ScCommandCode : uint16_t {
    ForceIntra = 1,
    GetLocation = 2,
    StartAlerts = 3,
    StopAlerts = 4,
    PacketLoss = 5,
    RestartAlerts = 0x1003, // with the previous selection
};

struct ScCommand {
    ScCommandCode code = ScCommandCode::ForceIntra;
    bool noSignalAlert = false; // these three select the alerts
    uint8_t inputMask = 0;
    uint8_t motionMask = 0;
};

struct ScByteCounts {
    uint32_t audio = 0;
    uint32_t video = 0;
};

struct ScRtspState {
    uint32_t clientState = 0;
    bool loopRunning = false;
};

// `failure` is empty when the page was read. The answer is valid during the call, which runs on the HTTP client's
// thread with the connection stopped again, so that it may be started or asked for the next page.
using ScGetCompletion = void (*)(void* context, std::optional<ESCEvent> failure, std::string_view answer);

struct TSCGetRequest {
    std::string_view path;  // at most 1023 characters
    size_t answerLimit = 0; // the rest of a longer answer is dropped; 16383 bytes are kept at most
    ScGetCompletion completion = nullptr;
    void* context = nullptr;
};

Result SC_Initial(HSCInstance* instance, uint32_t version, uint32_t maxConnections);
Result SC_Deinit(HSCInstance* instance);
Result SC_SetOptions(HSCInstance instance, const TSCOptions& options);

// Null when the table is full or memory runs out.
HSCConn SC_CreateConnection(HSCInstance instance);
// Stops the connection and waits for its threads.
Result SC_ReleaseConnection(HSCInstance instance, HSCConn connection);

Result SC_SetOwner(HSCConn connection, ScConnOwner* owner);
// The target of SC_HttpGet.
Result SC_SetServer(HSCInstance instance, HSCConn connection, const char* host, const char* user, const char* password,
                    uint16_t port);
Result SC_SetParam(HSCInstance instance, HSCConn connection, const ScParamValue& param);
Result SC_SetProxyCredentials(HSCInstance instance, HSCConn connection, const char* user, const char* password);
Result SC_SetTransportFactory(HSCInstance instance, HSCConn connection, void* context, HttpTransportFactory factory);

// These three need a stopped connection. A start that succeeds ends with one sc_event::Stopped, a GET with its
// completion instead.
Result SC_SetupConnection(HSCInstance instance, HSCConn connection, const TSCConnectParam& param);
Result SC_StartConnection(HSCInstance instance, HSCConn connection);
Result SC_HttpGet(HSCInstance instance, HSCConn connection, const TSCGetRequest& request);
// kScStopIssued, or kOk when the connection was stopped already.
Result SC_Disconnect(HSCInstance instance, HSCConn connection);
// True from the beginning of a stop until the next start.
bool SC_IsStopping(HSCConn connection);

Result SC_SendCommand(HSCInstance instance, HSCConn connection, const ScCommand& command);
// The bytes received since the last call.
Result SC_GetStatistics(HSCInstance instance, HSCConn connection, ScByteCounts* counts);
// kOk when the connection has no talk operations.
Result SC_StartTalk(HSCInstance instance, HSCConn connection);
Result SC_StopTalk(HSCInstance instance, HSCConn connection);

// Playback of a recording; kScErrNotHandled outside the 7K family.
Result SC_7K_Pause(HSCInstance instance, HSCConn connection);
Result SC_7K_Resume(HSCInstance instance, HSCConn connection);
Result SC_7K_Seek(HSCInstance instance, HSCConn connection, uint32_t seconds);
Result SC_7K_SetScale(HSCInstance instance, HSCConn connection, double scale);
Result SC_7K_GetRtspState(HSCInstance instance, HSCConn connection, ScRtspState* state);

// Takes a family's packet header off a buffer, for callers that have packets from elsewhere than its receive path.
class TSCHeaderReader {
public:
    virtual ~TSCHeaderReader() = default;
    // Moves `buffer.data` past the header; `text` gets any text that the packet carries.
    virtual Result Read(THttpRecvBuffer& buffer, std::string& text) = 0;
    // The header that the last successful Read took off, for the frame parser; valid until the next Read.
    virtual PacketHeader Header() const { return {}; }
};

// Null for a family that has no reader.
std::unique_ptr<TSCHeaderReader> HeaderReaderFor(ServerFamily family, StreamProtocol transport);
// kErrBadArgument for a family that has no reader.
Result SC_CreateHeaderReader(std::unique_ptr<TSCHeaderReader>* reader, ServerFamily family, StreamProtocol transport);

} // namespace korvane
