// What a streaming-client connection reports to its owner, and what it borrows from it.
#pragma once

#include "foundation/http/httpclient.h"
#include "streaming/client/stream_types.h"
#include "streaming/parsers/media_packet_view.h"
#include "streaming/sdp/sdp_decoder.h"

#include <array>
#include <string_view>
#include <variant>

namespace korvane {

// The comments give the event's data where it has any.
enum class ESCEvent : uint32_t {
    ServerText = 0, // std::string_view
    Alert = 1,      // TWyndrelAlertInfo
    ControlAnswered = 2,
    Authorized = 3,
    AuthFailed = 4, // StreamDirection; none counts as Downstream
    Connected = 5,  // ScMediaInfo; the owner may answer kScDeclined
    AnswerEnded = 6,
    ControlChannelClosed = 7,
    AudioChannelClosed = 8,
    VideoChannelClosed = 9,
    Timeout = 10,
    AudioTimeout = 11,
    VideoTimeout = 12,
    ReceiveFailed = 13,
    ConnectFailed = 14,
    ChangedToTcp = 15,
    ChangedToHttp = 16,
    PageUnreadable = 17,
    Stopped = 18, // raised by the core alone, once for each successful start
    TransportBlocked = 19,
    SessionRefused = 20,
    OutOfResources = 21,
    ServerInfo = 22,       // ScServerInfo
    MediaPorts = 23,       // ScMediaPorts
    DirectionStopped = 24, // StreamDirection
    ControlTimeout = 25,
    MediaReceiveTimeout = 26,
    MediaSendTimeout = 27,
    AudioNotAuthorized = 28, // StreamDirection
    AudioCodecRefused = 29,  // StreamDirection
    VideoCodecRefused = 30,  // StreamDirection
    UdpFailed = 31,          // asks to roll: to TCP for the 7K family, else to HTTP
    NoMediaConnection = 32,
    BadControlMessage = 33,
    UpstreamFailed = 34,
    DownstreamFailed = 35,
    AudioMode = 36, // ServerAudioMode
    VersionRefused = 37,
    AudioModeForbids = 38, // ScAudioRefusal
    TalkBusy = 39,
    Privilege = 40, // uint32_t
    ConnectionLimit = 41,
    PlaybackRange = 42, // SdpRange
    AmrConfig = 44,     // SdpAmrConfig; like the next two, it must come before Connected
    AacConfig = 45,     // SdpAacConfig
    VideoConfig = 46,   // SdpVideoConfig
    RollToHttp = 47,
    SendFailed = 48,
    RollToRtspMulticast = 49,
    RtspAuthFailed = 50,
    WrongServerType = 51,
    RollToUdp = 52,
    ProxyAuthFailed = 53,
    RtspRefused = 54,
    RtspTimeout = 55,
    TransportValue = 56,    // uint32_t, like the next three
    TransportQuestion = 57, // the owner may answer kFailed
    TransportNotice1 = 58,
    TransportNotice2 = 59,
    RetryWithIpv4 = 60,
    // The rest tell what an RTP header extension held. Raise them on the thread that delivers the packet, before it.
    ExtVideoConfig = 61, // ByteView
    ExtAudioConfig = 62, // ByteView
    ExtHeader = 63,      // ScMediaBytes: the DataPacket header
    ExtUserData = 64,    // ByteView
    ExtShortText = 65,   // std::string_view
    ExtMediaWords = 66,  // ScMediaBytes
    ExtRecords = 67,     // ScMediaBytes: from the first record to the end of the header
    HostNotResolved = 68,
};

// Informational: the owner does not want the connection that was just reported.
inline constexpr Result kScDeclined{0x30001};

enum class StreamDirection : uint32_t { Downstream = 0, Upstream = 1 };

struct ScMediaInfo {
    uint32_t media = 0; // kMedia* bits; kMediaTalk reports the talk channel and nothing else
    StreamProtocol protocol = StreamProtocol::Http;
    uint32_t audioCodec = 0;
    uint32_t videoCodec = 0;
};

struct ScServerInfo {
    std::string_view language; // empty when not given
    std::string_view resolution;
};

struct ScMediaPorts {
    uint16_t audio = 0;
    uint16_t video = 0;
};

struct ScAudioRefusal {
    StreamDirection direction = StreamDirection::Downstream;
    ServerAudioMode mode = ServerAudioMode::NotGiven;
    // The stream runs on without the audio, as when a description offers none; otherwise its run has ended.
    bool streamGoesOn = false;
};

enum class AlertInputState : uint8_t { NotReported, On, Off, Rising, Falling };

struct TWyndrelAlertInfo {
    std::array<AlertInputState, 4> inputs{};
    std::array<uint8_t, 4> motion{};
    bool noSignal = false;

    bool operator==(const TWyndrelAlertInfo&) const = default;
};

struct ScMediaBytes {
    MediaKind kind = MediaKind::Video;
    ByteView bytes;
};

// Views are valid during the event only.
using ScEventData = std::variant<std::monostate, uint32_t, std::string_view, ByteView, StreamDirection, ServerAudioMode,
                                 ScMediaInfo, ScServerInfo, ScMediaPorts, ScAudioRefusal, ScMediaBytes, SdpRange,
                                 SdpAmrConfig, SdpAacConfig, SdpVideoConfig, TWyndrelAlertInfo>;

// Called on the connection's threads, with none of its locks held. It must outlive the connection.
class ScConnOwner {
public:
    virtual Result OnEvent(ESCEvent event, const ScEventData& data) = 0;

    // Null when none is free. Every buffer goes back through OnData once, with length 0 when it holds nothing.
    virtual THttpRecvBuffer* LendBuffer(MediaKind kind) = 0;
    // With the packet's header as the family read it, which need only live for this call. A buffer that was not lent
    // is parsed all the same. This may block while the frame callback is busy, until a stop begins.
    virtual void OnData(MediaKind kind, THttpRecvBuffer& buffer, PacketHeader header) = 0;

    // The next talk packet, or null. Every packet goes back once.
    virtual THttpRecvBuffer* PullTalkPacket() = 0;
    virtual void ReturnTalkPacket(THttpRecvBuffer& packet) = 0;

protected:
    ~ScConnOwner() = default;
};

} // namespace korvane
