// What a streaming-client connection reports to its owner, and what it borrows from it.
#pragma once

#include "foundation/http/httpclient.h"
#include "foundation/packet/codec_id.h"
#include "streaming/client/stream_types.h"
#include "streaming/parsers/media_packet_view.h"
#include "streaming/sdp/sdp_decoder.h"

#include <algorithm>
#include <array>
#include <functional>
#include <string_view>
#include <utility>
#include <variant>

namespace korvane {

// The number of each event. What each carries is its record's, in sc_event below.
enum class ESCEvent : uint32_t {
    ServerText = 0,
    Alert = 1,
    ControlAnswered = 2,
    Authorized = 3,
    AuthFailed = 4,
    Connected = 5,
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
    ServerInfo = 22,
    MediaPorts = 23,
    DirectionStopped = 24,
    ControlTimeout = 25,
    MediaReceiveTimeout = 26,
    MediaSendTimeout = 27,
    AudioNotAuthorized = 28,
    AudioCodecRefused = 29,
    VideoCodecRefused = 30,
    UdpFailed = 31, // asks to roll: to TCP for the 7K family, else to HTTP
    NoMediaConnection = 32,
    BadControlMessage = 33,
    UpstreamFailed = 34,
    DownstreamFailed = 35,
    AudioMode = 36,
    VersionRefused = 37,
    AudioModeForbids = 38,
    TalkBusy = 39,
    Privilege = 40,
    ConnectionLimit = 41,
    PlaybackRange = 42,
    AmrConfig = 44,
    AacConfig = 45,
    VideoConfig = 46,
    RollToHttp = 47,
    SendFailed = 48,
    RollToRtspMulticast = 49,
    RtspAuthFailed = 50,
    WrongServerType = 51,
    RollToUdp = 52,
    ProxyAuthFailed = 53,
    RtspRefused = 54,
    RtspTimeout = 55,
    TransportValue = 56,
    TransportQuestion = 57,
    TransportNotice1 = 58,
    TransportNotice2 = 59,
    RetryWithIpv4 = 60,
    // The rest tell what an RTP header extension held. Raise them on the thread that delivers the packet, before it.
    ExtVideoConfig = 61,
    ExtAudioConfig = 62,
    ExtHeader = 63,
    ExtUserData = 64,
    ExtShortText = 65,
    ExtMediaWords = 66,
    ExtRecords = 67,
    HostNotResolved = 68,
};

// Informational: the owner does not want the connection that was just reported.
inline constexpr Result kScDeclined{0x30001};

enum class StreamDirection : uint32_t { Downstream = 0, Upstream = 1 };

struct ScMediaInfo {
    uint32_t media = 0; // kMedia* bits; kMediaTalk reports the talk channel and nothing else
    StreamProtocol protocol = StreamProtocol::Http;
    CodecId audioCodec = CodecId::None;
    CodecId videoCodec = CodecId::None;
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

// One record for each event: its type says which event it is, its fields hold what that event carries. Views and
// references are valid during the event only.
namespace sc_event {

// An event that says nothing beyond what it is.
template <ESCEvent code>
struct Plain {
    static constexpr ESCEvent kCode = code;
};

// An event about one direction of the stream; none given counts as downstream.
template <ESCEvent code>
struct OfDirection {
    static constexpr ESCEvent kCode = code;
    StreamDirection direction = StreamDirection::Downstream;
};

template <ESCEvent code>
struct OfValue {
    static constexpr ESCEvent kCode = code;
    uint32_t value = 0;
};

// What an RTP header extension held.
template <ESCEvent code>
struct OfExtBytes {
    static constexpr ESCEvent kCode = code;
    ByteView bytes;
};

template <ESCEvent code>
struct OfExtMedia {
    static constexpr ESCEvent kCode = code;
    ScMediaBytes media;
};

struct ServerText {
    static constexpr ESCEvent kCode = ESCEvent::ServerText;
    std::string_view text;
};

struct ExtShortText {
    static constexpr ESCEvent kCode = ESCEvent::ExtShortText;
    std::string_view text;
};

struct Alert {
    static constexpr ESCEvent kCode = ESCEvent::Alert;
    TWyndrelAlertInfo alert;
};

// The owner may answer kScDeclined.
struct Connected {
    static constexpr ESCEvent kCode = ESCEvent::Connected;
    ScMediaInfo stream;
};

struct ServerInfo {
    static constexpr ESCEvent kCode = ESCEvent::ServerInfo;
    ScServerInfo info;
};

struct MediaPorts {
    static constexpr ESCEvent kCode = ESCEvent::MediaPorts;
    ScMediaPorts ports;
};

struct AudioMode {
    static constexpr ESCEvent kCode = ESCEvent::AudioMode;
    ServerAudioMode mode = ServerAudioMode::NotGiven;
};

struct AudioModeForbids {
    static constexpr ESCEvent kCode = ESCEvent::AudioModeForbids;
    ScAudioRefusal refusal;
};

struct Privilege {
    static constexpr ESCEvent kCode = ESCEvent::Privilege;
    uint32_t bits = 0;
};

struct PlaybackRange {
    static constexpr ESCEvent kCode = ESCEvent::PlaybackRange;
    SdpRange range;
};

// This and the next two come before Connected.
struct AmrConfig {
    static constexpr ESCEvent kCode = ESCEvent::AmrConfig;
    SdpAmrConfig config;
};

struct AacConfig {
    static constexpr ESCEvent kCode = ESCEvent::AacConfig;
    std::reference_wrapper<const SdpAacConfig> config;
};

struct VideoConfig {
    static constexpr ESCEvent kCode = ESCEvent::VideoConfig;
    SdpVideoConfig config;
};

using ControlAnswered = Plain<ESCEvent::ControlAnswered>;
using Authorized = Plain<ESCEvent::Authorized>;
using AuthFailed = OfDirection<ESCEvent::AuthFailed>;
using AnswerEnded = Plain<ESCEvent::AnswerEnded>;
using ControlChannelClosed = Plain<ESCEvent::ControlChannelClosed>;
using AudioChannelClosed = Plain<ESCEvent::AudioChannelClosed>;
using VideoChannelClosed = Plain<ESCEvent::VideoChannelClosed>;
using Timeout = Plain<ESCEvent::Timeout>;
using AudioTimeout = Plain<ESCEvent::AudioTimeout>;
using VideoTimeout = Plain<ESCEvent::VideoTimeout>;
using ReceiveFailed = Plain<ESCEvent::ReceiveFailed>;
using ConnectFailed = Plain<ESCEvent::ConnectFailed>;
using ChangedToTcp = Plain<ESCEvent::ChangedToTcp>;
using ChangedToHttp = Plain<ESCEvent::ChangedToHttp>;
using PageUnreadable = Plain<ESCEvent::PageUnreadable>;
using Stopped = Plain<ESCEvent::Stopped>;
using TransportBlocked = Plain<ESCEvent::TransportBlocked>;
using SessionRefused = Plain<ESCEvent::SessionRefused>;
using OutOfResources = Plain<ESCEvent::OutOfResources>;
using DirectionStopped = OfDirection<ESCEvent::DirectionStopped>;
using ControlTimeout = Plain<ESCEvent::ControlTimeout>;
using MediaReceiveTimeout = Plain<ESCEvent::MediaReceiveTimeout>;
using MediaSendTimeout = Plain<ESCEvent::MediaSendTimeout>;
using AudioNotAuthorized = OfDirection<ESCEvent::AudioNotAuthorized>;
using AudioCodecRefused = OfDirection<ESCEvent::AudioCodecRefused>;
using VideoCodecRefused = OfDirection<ESCEvent::VideoCodecRefused>;
using UdpFailed = Plain<ESCEvent::UdpFailed>;
using NoMediaConnection = Plain<ESCEvent::NoMediaConnection>;
using BadControlMessage = Plain<ESCEvent::BadControlMessage>;
using UpstreamFailed = Plain<ESCEvent::UpstreamFailed>;
using DownstreamFailed = Plain<ESCEvent::DownstreamFailed>;
using VersionRefused = Plain<ESCEvent::VersionRefused>;
using TalkBusy = Plain<ESCEvent::TalkBusy>;
using ConnectionLimit = Plain<ESCEvent::ConnectionLimit>;
using RollToHttp = Plain<ESCEvent::RollToHttp>;
using SendFailed = Plain<ESCEvent::SendFailed>;
using RollToRtspMulticast = Plain<ESCEvent::RollToRtspMulticast>;
using RtspAuthFailed = OfDirection<ESCEvent::RtspAuthFailed>;
using WrongServerType = Plain<ESCEvent::WrongServerType>;
using RollToUdp = Plain<ESCEvent::RollToUdp>;
using ProxyAuthFailed = Plain<ESCEvent::ProxyAuthFailed>;
using RtspRefused = Plain<ESCEvent::RtspRefused>;
using RtspTimeout = Plain<ESCEvent::RtspTimeout>;
using TransportValue = OfValue<ESCEvent::TransportValue>;
using TransportQuestion = OfValue<ESCEvent::TransportQuestion>; // the owner may answer kFailed
using TransportNotice1 = OfValue<ESCEvent::TransportNotice1>;
using TransportNotice2 = OfValue<ESCEvent::TransportNotice2>;
using RetryWithIpv4 = Plain<ESCEvent::RetryWithIpv4>;
using ExtVideoConfig = OfExtBytes<ESCEvent::ExtVideoConfig>;
using ExtAudioConfig = OfExtBytes<ESCEvent::ExtAudioConfig>;
using ExtHeader = OfExtMedia<ESCEvent::ExtHeader>; // the DataPacket header
using ExtUserData = OfExtBytes<ESCEvent::ExtUserData>;
using ExtMediaWords = OfExtMedia<ESCEvent::ExtMediaWords>;
using ExtRecords = OfExtMedia<ESCEvent::ExtRecords>; // from the first record to the end of the header
using HostNotResolved = Plain<ESCEvent::HostNotResolved>;

} // namespace sc_event

using ScEvent =
    std::variant<sc_event::ServerText, sc_event::Alert, sc_event::ControlAnswered, sc_event::Authorized,
                 sc_event::AuthFailed, sc_event::Connected, sc_event::AnswerEnded, sc_event::ControlChannelClosed,
                 sc_event::AudioChannelClosed, sc_event::VideoChannelClosed, sc_event::Timeout, sc_event::AudioTimeout,
                 sc_event::VideoTimeout, sc_event::ReceiveFailed, sc_event::ConnectFailed, sc_event::ChangedToTcp,
                 sc_event::ChangedToHttp, sc_event::PageUnreadable, sc_event::Stopped, sc_event::TransportBlocked,
                 sc_event::SessionRefused, sc_event::OutOfResources, sc_event::ServerInfo, sc_event::MediaPorts,
                 sc_event::DirectionStopped, sc_event::ControlTimeout, sc_event::MediaReceiveTimeout,
                 sc_event::MediaSendTimeout, sc_event::AudioNotAuthorized, sc_event::AudioCodecRefused,
                 sc_event::VideoCodecRefused, sc_event::UdpFailed, sc_event::NoMediaConnection,
                 sc_event::BadControlMessage, sc_event::UpstreamFailed, sc_event::DownstreamFailed, sc_event::AudioMode,
                 sc_event::VersionRefused, sc_event::AudioModeForbids, sc_event::TalkBusy, sc_event::Privilege,
                 sc_event::ConnectionLimit, sc_event::PlaybackRange, sc_event::AmrConfig, sc_event::AacConfig,
                 sc_event::VideoConfig, sc_event::RollToHttp, sc_event::SendFailed, sc_event::RollToRtspMulticast,
                 sc_event::RtspAuthFailed, sc_event::WrongServerType, sc_event::RollToUdp, sc_event::ProxyAuthFailed,
                 sc_event::RtspRefused, sc_event::RtspTimeout, sc_event::TransportValue, sc_event::TransportQuestion,
                 sc_event::TransportNotice1, sc_event::TransportNotice2, sc_event::RetryWithIpv4,
                 sc_event::ExtVideoConfig, sc_event::ExtAudioConfig, sc_event::ExtHeader, sc_event::ExtUserData,
                 sc_event::ExtShortText, sc_event::ExtMediaWords, sc_event::ExtRecords, sc_event::HostNotResolved>;

namespace sc_event {
template <size_t... index>
constexpr bool InCodeOrder(std::index_sequence<index...>)
{
    constexpr ESCEvent codes[] = {std::variant_alternative_t<index, ScEvent>::kCode...};
    return std::ranges::adjacent_find(codes, std::greater_equal{}) == std::end(codes);
}
} // namespace sc_event

// The records stand in the order of their numbers, so that no number has two.
static_assert(sc_event::InCodeOrder(std::make_index_sequence<std::variant_size_v<ScEvent>>{}));

// The number of the event, as the events are counted everywhere.
constexpr ESCEvent CodeOf(const ScEvent& event)
{
    return std::visit([](const auto& each) { return each.kCode; }, event);
}

// Called on the connection's threads, with none of its locks held. It must outlive the connection.
class ScConnOwner {
public:
    virtual Result OnEvent(const ScEvent& event) = 0;

    // Null when none is free. Every buffer lent goes back through OnData once, with length 0 when it holds nothing.
    virtual THttpRecvBuffer* LendBuffer(MediaKind kind) = 0;
    // The three deliveries may block while the frame callback is busy, until a stop begins. What they are handed need
    // only live for the call.
    // A buffer that LendBuffer lent, parsed with the packet's header as the family read it, and taken back.
    virtual void OnData(MediaKind kind, THttpRecvBuffer& lent, PacketHeader header) = 0;
    // Bytes that the family keeps: the payload, and the packet's header as the family read it.
    virtual void OnPacket(MediaKind kind, const MediaPacket& packet) = 0;
    // One RTP packet, parsed even without a payload: its sequence number tells of a loss.
    virtual void OnRtp(MediaKind kind, const ReceivedRtp& packet) = 0;

    // The next talk packet, or null. Every packet goes back once.
    virtual THttpRecvBuffer* PullTalkPacket() = 0;
    virtual void ReturnTalkPacket(THttpRecvBuffer& packet) = 0;

protected:
    ~ScConnOwner() = default;
};

} // namespace korvane
