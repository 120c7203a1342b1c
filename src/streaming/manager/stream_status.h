// What the stream manager tells the control about a connection: one record for each status, holding what that status
// carries. The control's status callback receives them as one StreamMgrStatus; what they point to lives for the call.
#pragma once

#include "foundation/base/bytes.h"
#include "foundation/base/result.h"
#include "foundation/packet/codec_id.h"
#include "streaming/client/stream_types.h"
#include "streaming/sdp/sdp_decoder.h"

#include <string_view>
#include <utility>
#include <variant>

namespace korvane {

struct TSysInfo;

// The number of each status, as the statuses are counted everywhere.
enum class EStreamMgrStatus : uint32_t {
    Connected = 0,
    AuthFailed = 1,
    Running = 2,
    MediaChannelClosed = 3,
    MediaChannelTimeout = 4,
    ProtocolRolling = 5,
    ParserError = 6,
    DiDoChanged = 7,
    ServerText = 8,
    NominalSize = 9,
    Failure = 10,
    Closed = 11,
    AudioMode = 12,
    AudioNotAvailable = 13,
    AudioOnlyRefused = 14,
    TalkBusy = 15,
    Privilege = 16,
    TalkStarted = 17,
    TalkEnded = 18,
    ControlChannelClosed = 19,
    VideoSignal = 20,
    ConnectionLimit = 21,
    TalkNotAllowed = 22,
    PlaybackRange = 23,
    VideoConfig = 24,
    AacConfig = 25,
    AmrConfig = 26,
    DetectionUnreadable = 27,
    ProxyAuthFailed = 28,
    Detected = 29,
    Timeout = 30,
    TalkAuthFailed = 31,
    TransportValue = 32,
    TransportQuestion = 33,
    TransportNotice1 = 34,
    TransportNotice2 = 35,
    FieldMode = 36,
    UserData = 37,
    UnknownHost = 38,
};
using StreamStatus = EStreamMgrStatus;

// StreamStatus::Detected's flags: one of the first two, plus the third.
inline constexpr uint32_t kDetectedServer = 1;
inline constexpr uint32_t kDetectedJpegOnly = 2;
inline constexpr uint32_t kDetectedFromParameterPage = 0x10000;

struct TStreamMgrConnectedInfo {
    uint32_t width = 0; // nominal; 0 for the 456K and 7K families
    uint32_t height = 0;
    char language[8] = {};
    CodecId audioCodec = CodecId::None;
    CodecId videoCodec = CodecId::None;
    uint32_t media = 0; // kMedia* bits actually delivered
    StreamProtocol transport = StreamProtocol::Http;
    uint16_t videoPort = 0;
    uint16_t audioPort = 0;
    char model[20] = {};
};

// The records. A question is answered by the callback's result: kOk goes ahead, anything else closes the connection.
namespace stream_status {

// A status that says nothing beyond what it is.
template <StreamStatus code>
struct Plain {
    static constexpr StreamStatus kCode = code;
};

using AuthFailed = Plain<StreamStatus::AuthFailed>;
using Running = Plain<StreamStatus::Running>;
using Closed = Plain<StreamStatus::Closed>;
using TalkBusy = Plain<StreamStatus::TalkBusy>;
using TalkStarted = Plain<StreamStatus::TalkStarted>;
using TalkEnded = Plain<StreamStatus::TalkEnded>;
using ControlChannelClosed = Plain<StreamStatus::ControlChannelClosed>;
using ConnectionLimit = Plain<StreamStatus::ConnectionLimit>;
using DetectionUnreadable = Plain<StreamStatus::DetectionUnreadable>;
using ProxyAuthFailed = Plain<StreamStatus::ProxyAuthFailed>;
using Timeout = Plain<StreamStatus::Timeout>;
using TalkAuthFailed = Plain<StreamStatus::TalkAuthFailed>;
using UnknownHost = Plain<StreamStatus::UnknownHost>;

struct Connected {
    static constexpr StreamStatus kCode = StreamStatus::Connected;
    TStreamMgrConnectedInfo info;
};

struct MediaChannelClosed {
    static constexpr StreamStatus kCode = StreamStatus::MediaChannelClosed;
    MediaKind kind = MediaKind::Video;
};

struct MediaChannelTimeout {
    static constexpr StreamStatus kCode = StreamStatus::MediaChannelTimeout;
    MediaKind kind = MediaKind::Video;
};

// A question, unless the server has moved the connection already (to TCP or HTTP).
struct ProtocolRolling {
    static constexpr StreamStatus kCode = StreamStatus::ProtocolRolling;
    StreamProtocol from = StreamProtocol::Http;
    StreamProtocol to = StreamProtocol::Http;
};

struct ParserError {
    static constexpr StreamStatus kCode = StreamStatus::ParserError;
    uint32_t lostPackets = 0;
    MediaKind kind = MediaKind::Video;
};

// Inputs in the low half of each, outputs in the high half. The first report marks every bit as changed.
struct DiDoChanged {
    static constexpr StreamStatus kCode = StreamStatus::DiDoChanged;
    uint32_t changed = 0;
    uint32_t current = 0;
};

struct ServerText {
    static constexpr StreamStatus kCode = StreamStatus::ServerText;
    std::string_view text;
};

struct NominalSize {
    static constexpr StreamStatus kCode = StreamStatus::NominalSize;
    uint32_t width = 0;
    uint32_t height = 0;
};

struct Failure {
    static constexpr StreamStatus kCode = StreamStatus::Failure;
    Result reason = kOk; // kOk where no reason is known
};

struct AudioMode {
    static constexpr StreamStatus kCode = StreamStatus::AudioMode;
    ServerAudioMode mode = ServerAudioMode::NotGiven;
};

// A question: go on with video alone?
struct AudioNotAvailable {
    static constexpr StreamStatus kCode = StreamStatus::AudioNotAvailable;
    bool byAudioMode = false; // the server's audio mode is the reason
};

// A question, where only audio was asked for.
struct AudioOnlyRefused {
    static constexpr StreamStatus kCode = StreamStatus::AudioOnlyRefused;
    bool byAudioMode = false;
};

struct Privilege {
    static constexpr StreamStatus kCode = StreamStatus::Privilege;
    uint32_t bits = 0;
};

struct VideoSignal {
    static constexpr StreamStatus kCode = StreamStatus::VideoSignal;
    bool lost = false;
};

struct TalkNotAllowed {
    static constexpr StreamStatus kCode = StreamStatus::TalkNotAllowed;
    ServerAudioMode mode = ServerAudioMode::NotGiven;
};

struct PlaybackRange {
    static constexpr StreamStatus kCode = StreamStatus::PlaybackRange;
    uint32_t startSeconds = 0;
    uint32_t endSeconds = 0;
};

struct VideoConfig {
    static constexpr StreamStatus kCode = StreamStatus::VideoConfig;
    SdpVideoConfig config;
};

struct AacConfig {
    static constexpr StreamStatus kCode = StreamStatus::AacConfig;
    uint32_t leadingNumber = 0; // of the configuration text
};

struct AmrConfig {
    static constexpr StreamStatus kCode = StreamStatus::AmrConfig;
    uint32_t clockRate = 0;
};

struct Detected {
    static constexpr StreamStatus kCode = StreamStatus::Detected;
    uint32_t flags = 0; // kDetected*
    const TSysInfo* info = nullptr;
};

// The values of the HTTP transport; the second is a question.
template <StreamStatus code>
struct TransportWord {
    static constexpr StreamStatus kCode = code;
    uint32_t value = 0;
};

using TransportValue = TransportWord<StreamStatus::TransportValue>;
using TransportQuestion = TransportWord<StreamStatus::TransportQuestion>;
using TransportNotice1 = TransportWord<StreamStatus::TransportNotice1>;
using TransportNotice2 = TransportWord<StreamStatus::TransportNotice2>;

struct FieldMode {
    static constexpr StreamStatus kCode = StreamStatus::FieldMode;
    bool fields = false; // they lie one above the other
    bool interlaced = false;
};

struct UserData {
    static constexpr StreamStatus kCode = StreamStatus::UserData;
    ByteView bytes;
};

} // namespace stream_status

using StreamMgrStatus = std::variant<
    stream_status::Connected, stream_status::AuthFailed, stream_status::Running, stream_status::MediaChannelClosed,
    stream_status::MediaChannelTimeout, stream_status::ProtocolRolling, stream_status::ParserError,
    stream_status::DiDoChanged, stream_status::ServerText, stream_status::NominalSize, stream_status::Failure,
    stream_status::Closed, stream_status::AudioMode, stream_status::AudioNotAvailable, stream_status::AudioOnlyRefused,
    stream_status::TalkBusy, stream_status::Privilege, stream_status::TalkStarted, stream_status::TalkEnded,
    stream_status::ControlChannelClosed, stream_status::VideoSignal, stream_status::ConnectionLimit,
    stream_status::TalkNotAllowed, stream_status::PlaybackRange, stream_status::VideoConfig, stream_status::AacConfig,
    stream_status::AmrConfig, stream_status::DetectionUnreadable, stream_status::ProxyAuthFailed,
    stream_status::Detected, stream_status::Timeout, stream_status::TalkAuthFailed, stream_status::TransportValue,
    stream_status::TransportQuestion, stream_status::TransportNotice1, stream_status::TransportNotice2,
    stream_status::FieldMode, stream_status::UserData, stream_status::UnknownHost>;

namespace stream_status {
template <size_t... index>
constexpr bool InNumberOrder(std::index_sequence<index...>)
{
    return ((std::variant_alternative_t<index, StreamMgrStatus>::kCode == static_cast<StreamStatus>(index)) && ...);
}
} // namespace stream_status

// The alternatives stand in the order of their numbers, every number once.
static_assert(std::variant_size_v<StreamMgrStatus> == static_cast<size_t>(StreamStatus::UnknownHost) + 1);
static_assert(stream_status::InNumberOrder(std::make_index_sequence<std::variant_size_v<StreamMgrStatus>>{}));

inline StreamStatus CodeOf(const StreamMgrStatus& status)
{
    return static_cast<StreamStatus>(status.index());
}

} // namespace korvane
