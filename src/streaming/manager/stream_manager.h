// The stream manager: the one door through which the control connects to a server and receives its frames.
//
// Any thread may call in. Statuses and frames come back on the manager's own threads, never under one of its locks,
// and what they point to is valid during the call only. A callback may call everything here except the two releases.
//
// Every StreamMgr_Connect that returns kOk is answered by exactly one StreamStatus::Closed; one that fails is answered
// by none. Between the two the connection is busy. Reconnects that the manager makes by itself stay inside that span.
#pragma once

#include "foundation/base/result.h"
#include "foundation/http/httpclient.h"
#include "foundation/packet/data_packet.h"
#include "streaming/client/stream_types.h"

#include <cstdint>

namespace korvane {

using HStreamMgr = struct TStreamMgr*;
using HStreamMgrConn = struct TStreamMgrConn*;

inline constexpr uint32_t kStreamMgrVersion = 0x3A000104;

// Results, and the reasons that StreamStatus::Failure carries.
inline constexpr Result kStreamErrNoFreeSlot = ResultCode(0x80060001);
inline constexpr Result kStreamErrBusy = ResultCode(0x80060002);
inline constexpr Result kStreamErrNotSetUp = ResultCode(0x80060003);
inline constexpr Result kStreamErrUnsuitableProtocol = ResultCode(0x80060004);
inline constexpr Result kStreamErrReceiveFailed = ResultCode(0x80060005);
inline constexpr Result kStreamErrConnectFailed = ResultCode(0x80060006);
inline constexpr Result kStreamErrTransportBlocked = ResultCode(0x80060007);
inline constexpr Result kStreamErrSessionRefused = ResultCode(0x80060008);
inline constexpr Result kStreamErrServerVersion = ResultCode(0x80060009);
inline constexpr Result kStreamErrNoMediaConnection = ResultCode(0x8006000C);
inline constexpr Result kStreamErrSendFailed = ResultCode(0x8006000D);
inline constexpr Result kStreamErrWrongServerType = ResultCode(0x8006000E);
inline constexpr Result kStreamErrRtspRefused = ResultCode(0x8006000F);

// Answers of the control's callbacks.
inline constexpr Result kStreamDeclineHttp{0x60001}; // to the notice of a change to HTTP: do not go on
inline constexpr Result kStreamFrameBusy{0x60002};   // offer the same frame again in 16 ms
inline constexpr Result kStreamTalkPush{0x60003};    // talk data will come through StreamMgr_SendTalkData

// The comments give p1 and p2. To a question, 0 means "go ahead" and anything else closes the connection.
enum class EStreamMgrStatus : uint32_t {
    Connected = 0, // const TStreamMgrConnectedInfo*
    AuthFailed = 1,
    Running = 2,
    MediaChannelClosed = 3,  // 0 audio, 1 video
    MediaChannelTimeout = 4, // 0 audio, 1 video
    ProtocolRolling = 5,     // question: the current and the new StreamProtocol
    ParserError = 6,         // an error or a count of lost packets; MediaKind
    DiDoChanged = 7,         // changed bits; current bits (inputs in the low half, outputs in the high half)
    ServerText = 8,          // const char*
    NominalSize = 9,         // width; height
    Failure = 10,            // a Result as uint32_t, or 0
    Closed = 11,
    AudioMode = 12,         // ServerAudioMode
    AudioNotAvailable = 13, // question: go on with video only? 1 when the server's audio mode is the reason
    AudioOnlyRefused = 14,  // question; p1 as above
    TalkBusy = 15,
    Privilege = 16, // the server's privilege bits
    TalkStarted = 17,
    TalkEnded = 18,
    ControlChannelClosed = 19,
    VideoSignal = 20, // 0 present, 1 lost
    ConnectionLimit = 21,
    TalkNotAllowed = 22, // ServerAudioMode
    PlaybackRange = 23,  // start; end, in whole seconds
    VideoConfig = 24,    // const TSDPVideoConfig*; its byte count
    AacConfig = 25,      // the configuration text read as a decimal number
    AmrConfig = 26,      // the clock rate
    DetectionUnreadable = 27,
    ProxyAuthFailed = 28,
    Detected = 29, // kDetected* flags; const TSysInfo*
    Timeout = 30,
    TalkAuthFailed = 31,
    TransportValue = 32,
    TransportQuestion = 33, // question: a value of the HTTP transport
    TransportNotice1 = 34,
    TransportNotice2 = 35,
    FieldMode = 36, // fields lie one above the other; interlaced
    UserData = 37,  // const uint8_t*; length
    UnknownHost = 38,
};
using StreamStatus = EStreamMgrStatus;

// p1 of StreamStatus::Detected: one of the first two, plus the third.
inline constexpr uint32_t kDetectedServer = 1;
inline constexpr uint32_t kDetectedJpegOnly = 2;
inline constexpr uint32_t kDetectedFromParameterPage = 0x10000;

struct TStreamMgrConnectedInfo {
    uint32_t width = 0; // nominal; 0 for the 456K and 7K families
    uint32_t height = 0;
    char language[8] = {};
    uint32_t audioCodec = 0;
    uint32_t videoCodec = 0;
    uint32_t media = 0; // kMedia* bits actually delivered
    StreamProtocol transport = StreamProtocol::Http;
    uint16_t videoPort = 0;
    uint16_t audioPort = 0;
    char model[20] = {};
};

// One received frame, with its picture size and its outer packet.
using TStreamMgrFrame = TDataPacketInfoEx;

using StreamMgrStatusCallback = Result (*)(void* context, EStreamMgrStatus status, uintptr_t p1, uintptr_t p2);
using StreamMgrFrameCallback = Result (*)(void* context, const TStreamMgrFrame* frame);
// Negative: no data. kStreamTalkPush, or kOk with one DataPacket and the time it covers.
using StreamMgrTalkDataCallback = Result (*)(void* context, const uint8_t** frame, uint32_t* length,
                                             uint32_t* intervalMs);

// Which fields of TStreamMgrConnParam count.
inline constexpr uint32_t kConnParamCamera = 0x1;
inline constexpr uint32_t kConnParamSize = 0x2;
inline constexpr uint32_t kConnParamQuality = 0x4;
inline constexpr uint32_t kConnParamPort = 0x8;
inline constexpr uint32_t kConnParamProtocolAndMedia = 0x10;
inline constexpr uint32_t kConnParamVideoCodecs = 0x20;
inline constexpr uint32_t kConnParamAudioCodecs = 0x40;
inline constexpr uint32_t kConnParamStatusCallback = 0x80;
inline constexpr uint32_t kConnParamFrameCallback = 0x100;
inline constexpr uint32_t kConnParamStatusContext = 0x200;
inline constexpr uint32_t kConnParamFrameContext = 0x400;
inline constexpr uint32_t kConnParamTalkCallback = 0x800;
inline constexpr uint32_t kConnParamTalkContext = 0x1000;
inline constexpr uint32_t kConnParamTalkCodec = 0x2000;
inline constexpr uint32_t kConnParamPassThrough = 0x80000000; // no picture probe; no parser reports a size instead

struct TStreamMgrConnParam {
    uint16_t camera = 0; // the first three serve the 2K family
    char size[10] = {};
    uint32_t quality = 0;
    StreamMgrStatusCallback statusCallback = nullptr;
    StreamMgrFrameCallback frameCallback = nullptr;
    StreamMgrTalkDataCallback talkCallback = nullptr;
    void* statusContext = nullptr;
    void* frameContext = nullptr;
    void* talkContext = nullptr;
    uint16_t port = 0; // HTTP
    StreamProtocol protocol = StreamProtocol::Http;
    uint32_t media = 0;
    uint32_t videoCodecs = 0;
    uint32_t audioCodecs = 0;
    uint32_t talkCodec = 0;
    const char* model = nullptr; // a model name; empty or "Auto" to detect it; "Darwin" for a standard RTSP server
    const char* host = nullptr;  // at most 127 characters
    const char* user = nullptr;  // at most 64, like the password
    const char* password = nullptr;
    uint32_t flags = 0;
};

// Which fields of TStreamMgrOption count. The two transport bits are also the flags of StreamMgr_Create.
inline constexpr uint32_t kStreamOptionProxyKind = 0x1;
inline constexpr uint32_t kStreamOptionProxyPort = 0x2;
inline constexpr uint32_t kStreamOptionProxyHost = 0x4;
inline constexpr uint32_t kStreamOptionProxyBypass = 0x8;
inline constexpr uint32_t kStreamOptionBypassCount = 0x10;
inline constexpr uint32_t kStreamOptionBypassList = 0x20;
inline constexpr uint32_t kStreamOptionUseTransportFactory = 0x40;
inline constexpr uint32_t kStreamOptionNoTransportFactory = 0x80; // wins over the former
inline constexpr uint32_t kStreamOptionConnectTimeout = 0x100;
inline constexpr uint32_t kStreamOptionReadWriteTimeout = 0x200;

struct TStreamMgrOption {
    uint32_t proxyKind = 0; // 1: HTTP requests go through the proxy
    uint32_t proxyPort = 0;
    char proxyHost[128] = {};
    uint32_t proxyBypass = 0; // whether the list below applies
    uint32_t bypassCount = 0; // 1 to 10
    const char (*bypassList)[128] = nullptr;
    uint32_t mask = 0;
    uint32_t connectTimeoutSeconds = 0;
    uint32_t readWriteTimeoutSeconds = 0;
};

// The comments give a and b of StreamMgr_SetOption. Other numbers are accepted and do nothing.
enum class StreamOption : uint32_t {
    BufferCounts = 1,      // video 1..80; audio 1..20
    PeriodicIntra = 2,     // on or off; interval in ms, at least 100
    VideoTakesDiDo = 3,    // video frames carry the values of the next option, not the stream's own
    VideoDiDo = 4,         // inputs; outputs
    AudioTakesDiDo = 5,    // 3K audio frames carry the inputs and outputs last seen in the video
    TargetPort = 6,        // the RTSP or control port
    ServerDescription = 7, // accepted; nothing reads it
    ProxyCredentials = 9,  // user text; password text
    StreamIndex = 10,      // which stream detection asks about; forgets what was detected
    RtspProxySwitch = 11,
    RtspProxy = 12,            // host text; port
    ProtocolAndMedia = 13,     // StreamProtocol; kMedia* bits; kStreamKeepValue leaves one alone
    RollingTarget = 14,        // during StreamStatus::ProtocolRolling: the StreamProtocol to take instead
    Credentials = 15,          // user text; password text
    SdpFirstDataTimeout = 16,  // ms
    UdpFirstDataTimeout = 17,  // ms
    SipTalk = 18,              // must be 1; forgotten by every connect
    Reserved = 19,             // handed to the streaming client, which refuses it
    PlaybackSpeed = 20,        // numerator; denominator
    ReversePlaybackSpeed = 21, // numerator; denominator
    ReportFieldMode = 22,      // b = 1 asks for StreamStatus::FieldMode
    GetRtspState = 11000,      // uint32_t* for the RTSP client's state; uint32_t* for whether its loop runs
};

inline constexpr uint32_t kStreamKeepValue = 0xFFFFFFFF;

// Makes every server family and SIP talk known. Call it before StreamMgr_Create, as often as you like.
Result StreamMgr_RegisterModules();

Result StreamMgr_Create(HStreamMgr* manager, uint32_t slots, StreamMgrStatusCallback statusCallback,
                        StreamMgrFrameCallback frameCallback, uint32_t supportedCodecs, uint32_t flags,
                        uint32_t version);
// Also releases the connections that are left.
Result StreamMgr_Release(HStreamMgr* manager);
Result StreamMgr_SetOptions(HStreamMgr manager, const TStreamMgrOption* options);

Result StreamMgr_CreateConnection(HStreamMgr manager, HStreamMgrConn* connection);
// Stops a running connection without StreamStatus::Closed. No callback runs after it has returned.
Result StreamMgr_ReleaseConnection(HStreamMgr manager, HStreamMgrConn* connection);

// `sessionId` serves the 3K family; `targetPort` is the RTSP or control port. kStreamErrBusy unless closed.
Result StreamMgr_SetConnectionParam(HStreamMgrConn connection, const TStreamMgrConnParam* param, uint32_t sessionId,
                                    uint32_t targetPort);
Result StreamMgr_SetOption(HStreamMgrConn connection, StreamOption option, uintptr_t a, uintptr_t b = 0);
// For the options whose first argument, or both, are texts.
Result StreamMgr_SetOption(HStreamMgrConn connection, StreamOption option, const char* a, const char* b);
Result StreamMgr_SetOption(HStreamMgrConn connection, StreamOption option, const char* a, uint32_t b);
// A null text stays as it is. The first two may have 2048 characters, the others 255.
Result StreamMgr_SetUrls(HStreamMgrConn connection, const char* url, const char* query2K, const char* txUrl,
                         const char* spare1, const char* rxUrl, const char* spare2);
Result StreamMgr_SetHttpOpenCallback(HStreamMgrConn connection, void* context, HttpTransportFactory callback);

// kStreamErrBusy unless closed.
Result StreamMgr_Connect(HStreamMgrConn connection);
// Begins the stop; it waits only for talk to end. Does nothing to a closed connection. A callback may run before it
// returns, even on the caller's thread, so hold no lock that the callbacks take.
Result StreamMgr_Disconnect(HStreamMgrConn connection);

Result StreamMgr_ForceIntra(HStreamMgrConn connection);
// Bytes received since the last call.
Result StreamMgr_GetBitRate(HStreamMgrConn connection, uint32_t* videoBytes, uint32_t* audioBytes);

Result StreamMgr_RtspPause(HStreamMgrConn connection);
Result StreamMgr_RtspPlay(HStreamMgrConn connection);
// `position` counts ten-thousandths of the playback range.
Result StreamMgr_RtspSeek(HStreamMgrConn connection, uint32_t position);

Result StreamMgr_StartTalk(HStreamMgrConn connection);
// kErrNullArgument while talk does not run.
Result StreamMgr_SendTalkData(HStreamMgrConn connection, const TDataPacketInfo* frame);
Result StreamMgr_StopTalk(HStreamMgrConn connection);

} // namespace korvane
