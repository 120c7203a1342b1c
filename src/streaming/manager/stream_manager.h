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
#include "foundation/os/owner.h"
#include "foundation/packet/data_packet.h"
#include "foundation/packet/media_frame.h"
#include "streaming/client/stream_types.h"
#include "streaming/manager/stream_status.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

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

// One received frame, with its picture size, and its outer packet: a big-endian length and tagged records, the last
// of which holds this frame's DataPacket header. The payload follows it in memory.
struct TStreamMgrFrame : MediaFrame {
    ByteView outerPacket{};
};

// Its result answers a question; to any other status it is ignored.
using StreamMgrStatusCallback = Result (*)(void* context, const StreamMgrStatus& status);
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
    CodecSet videoCodecs;
    CodecSet audioCodecs;
    CodecId talkCodec = CodecId::None;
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

// The options of StreamMgr_SetOption: one record for each, and its number, as the options are counted everywhere.
namespace stream_option {

// Receive buffers for the next connected stream; video 1..80, audio 1..20.
struct BufferCounts {
    static constexpr uint32_t kId = 1;
    uint32_t video = 8;
    uint32_t audio = 5;
};

struct PeriodicIntra {
    static constexpr uint32_t kId = 2;
    bool on = false;
    uint32_t intervalMs = 0; // at least 100
};

// Video frames carry the values of VideoDiDo, not the stream's own.
struct VideoTakesDiDo {
    static constexpr uint32_t kId = 3;
    bool on = false;
};

struct VideoDiDo {
    static constexpr uint32_t kId = 4;
    uint32_t inputs = 0;
    uint32_t outputs = 0;
};

// 3K audio frames carry the inputs and outputs last seen in the video.
struct AudioTakesDiDo {
    static constexpr uint32_t kId = 5;
    bool on = false;
};

struct TargetPort {
    static constexpr uint32_t kId = 6;
    uint32_t port = 0; // the RTSP or control port
};

// Texts of at most kHttpMaxCredential characters each.
struct ProxyCredentials {
    static constexpr uint32_t kId = 9;
    std::string_view user;
    std::string_view password;
};

inline constexpr uint32_t kStreamIndexUnset = 0xFFFFFFFF;

// Which stream detection asks about; forgets what was detected.
struct StreamIndex {
    static constexpr uint32_t kId = 10;
    uint32_t index = 0; // kStreamIndexUnset counts as 0
};

struct RtspProxySwitch {
    static constexpr uint32_t kId = 11;
    bool on = false;
};

struct RtspProxy {
    static constexpr uint32_t kId = 12;
    std::string_view host; // at most kScMaxShortUrl characters
    uint32_t port = 0;
};

// The given target's; an empty one is left as it is.
struct ProtocolAndMedia {
    static constexpr uint32_t kId = 13;
    std::optional<StreamProtocol> protocol;
    std::optional<uint32_t> media; // kMedia* bits
};

// During StreamStatus::ProtocolRolling: the transport to take instead of the one proposed; empty takes that one.
struct RollingTarget {
    static constexpr uint32_t kId = 14;
    std::optional<StreamProtocol> protocol;
};

// Texts of at most kHttpMaxCredential characters each.
struct Credentials {
    static constexpr uint32_t kId = 15;
    std::string_view user;
    std::string_view password;
};

struct SdpFirstDataTimeout {
    static constexpr uint32_t kId = 16;
    uint32_t ms = 0;
};

struct UdpFirstDataTimeout {
    static constexpr uint32_t kId = 17;
    uint32_t ms = 0;
};

// Talk through SIP; forgotten by every connect.
struct SipTalk {
    static constexpr uint32_t kId = 18;
};

// Of a recording; the reverse one plays backwards. The denominator may not be 0.
struct PlaybackSpeed {
    static constexpr uint32_t kId = 20;
    uint32_t numerator = 1;
    uint32_t denominator = 1;
};

struct ReversePlaybackSpeed {
    static constexpr uint32_t kId = 21;
    uint32_t numerator = 1;
    uint32_t denominator = 1;
};

// Asks for StreamStatus::FieldMode.
struct ReportFieldMode {
    static constexpr uint32_t kId = 22;
};

} // namespace stream_option

using StreamMgrOption =
    std::variant<stream_option::BufferCounts, stream_option::PeriodicIntra, stream_option::VideoTakesDiDo,
                 stream_option::VideoDiDo, stream_option::AudioTakesDiDo, stream_option::TargetPort,
                 stream_option::ProxyCredentials, stream_option::StreamIndex, stream_option::RtspProxySwitch,
                 stream_option::RtspProxy, stream_option::ProtocolAndMedia, stream_option::RollingTarget,
                 stream_option::Credentials, stream_option::SdpFirstDataTimeout, stream_option::UdpFirstDataTimeout,
                 stream_option::SipTalk, stream_option::PlaybackSpeed, stream_option::ReversePlaybackSpeed,
                 stream_option::ReportFieldMode>;

// Makes every server family and SIP talk known. Call it before StreamMgr_Create, as often as you like.
Result StreamMgr_RegisterModules();

Result StreamMgr_Create(HStreamMgr* manager, uint32_t slots, StreamMgrStatusCallback statusCallback,
                        StreamMgrFrameCallback frameCallback, uint32_t supportedCodecs, uint32_t flags,
                        uint32_t version);
// Also releases the connections that are left.
Result StreamMgr_Release(HStreamMgr* manager);
// The codecs that the owner can decode, as StreamMgr_Create took them; the next connect takes the new ones.
Result StreamMgr_SetSupportedCodecs(HStreamMgr manager, CodecSet supportedCodecs);
Result StreamMgr_SetOptions(HStreamMgr manager, const TStreamMgrOption* options);

Result StreamMgr_CreateConnection(HStreamMgr manager, HStreamMgrConn* connection);
// Stops a running connection without StreamStatus::Closed. No callback runs after it has returned.
Result StreamMgr_ReleaseConnection(HStreamMgr manager, HStreamMgrConn* connection);

// The releases above for owners, which have nobody to tell of a failure. A connection goes back to its own manager.
void StreamMgr_Close(HStreamMgr manager);
void StreamMgr_CloseConnection(HStreamMgrConn connection);
using StreamMgrOwner = Owner<HStreamMgr, StreamMgr_Close>;
using StreamMgrConnOwner = Owner<HStreamMgrConn, StreamMgr_CloseConnection>;

// `sessionId` serves the 3K family; `targetPort` is the RTSP or control port. kStreamErrBusy unless closed.
Result StreamMgr_SetConnectionParam(HStreamMgrConn connection, const TStreamMgrConnParam* param, uint32_t sessionId,
                                    uint32_t targetPort);
// kErrBadArgument for a text that is too long, or a speed of no denominator.
Result StreamMgr_SetOption(HStreamMgrConn connection, const StreamMgrOption& option);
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
Result StreamMgr_SendTalkData(HStreamMgrConn connection, const MediaFrame& frame);
Result StreamMgr_StopTalk(HStreamMgrConn connection);

} // namespace korvane
