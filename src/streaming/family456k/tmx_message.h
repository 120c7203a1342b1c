// The messages of TMX/1.0, the 456K family's control protocol: composing ours, reading the server's, and the two
// length bytes in front of each. Stateless.
#pragma once

#include "streaming/client/streamingclient.h"

namespace korvane {

inline constexpr size_t kTmxLengthSize = 2;
inline constexpr size_t kTmxMaxMessage = 1023;

enum class TmxStatus : int {
    Ok = 200,
    NotAuthorized = 410,
    UpstreamOccupied = 411,
    TalkOnly = 412,
    ListenOnly = 413,
    AudioDisabled = 414,
    UdpRefused = 420,
    NoHttpSocket = 421,
    UdpNotHeard = 422,
    AudioCodecRefused = 430,
    VideoCodecRefused = 431,
    ServerError = 500,
    NotImplemented = 501,
};

// A codec and its parameters, of which 0 means "not given".
struct TWyndrelMediaEntry {
    CodecId codec = CodecId::None;
    uint32_t bitRate = 0;
    uint16_t sampleRate = 0;
    uint16_t channels = 0;

    bool operator==(const TWyndrelMediaEntry&) const = default;
};

// What we propose for one direction.
struct TmxOffer {
    uint32_t media = 0; // kMediaAudio and kMediaVideo
    bool udp = false;
    std::vector<TWyndrelMediaEntry> audio;
    std::vector<TWyndrelMediaEntry> video;
};

// A mask of 0 stands for all inputs or windows.
struct TmxAlertSelection {
    std::optional<uint8_t> motionMask;
    std::optional<uint8_t> inputMask;
    bool noSignal = false;
};

std::string CtrlChWyndrel_ComposeSetup(StreamDirection direction, uint16_t sequence, const TmxOffer& offer);
std::string CtrlChWyndrel_ComposeSetupAck(int32_t session, uint16_t sequence, const TWyndrelMediaEntry& chosen);
std::string CtrlChWyndrel_ComposeSetupRefusal(TmxStatus status);
std::string CtrlChWyndrel_ComposeStreamRequest(std::string_view method, StreamDirection direction, int32_t session,
                                               uint16_t sequence);
std::string CtrlChWyndrel_ComposeKeepAlive(uint8_t lostFraction);
std::string CtrlChWyndrel_ComposeStartAlert(const TmxAlertSelection& selection);
std::string CtrlChWyndrel_ComposeBareRequest(std::string_view method);
// The bytes to send. A tunnel carries our messages in base64, and the server's as they are.
std::string CtrlChWyndrel_FrameMessage(std::string_view text, bool tunnelled);

enum class TmxKind {
    SetupSynAck,
    MediaChannelAck,
    StartStreamAck,
    StopStreamAck,
    Alert,
    LocationAck,
    Broadcast,
    VersionRefused,
    Open, // the server has paired the two halves of a tunnel
};

// The headers of a reply are read only when its status is Ok.
struct TmxMessage {
    TmxKind kind = TmxKind::Open;
    TmxStatus status{};
    std::optional<StreamDirection> direction;
    std::optional<uint16_t> sequence;
    int32_t session = 0;
    TWyndrelMediaEntry talk;  // what the server accepts
    TWyndrelMediaEntry audio; // what it will send
    TWyndrelMediaEntry video;
    bool passedOverItem = false; // an Accept or Submit item that we could not read
    bool damagedItems = false;   // Accept or Submit holds bytes that no item is made of
    ScMediaPorts ports;
    std::optional<std::string_view> location; // within the parsed text
    std::optional<ServerAudioMode> audioMode;
    std::optional<TWyndrelAlertInfo> alert;
};

// Nothing for an unknown message or version.
std::optional<TmxMessage> CtrlChWyndrel_ParseMessage(std::string_view text);

} // namespace korvane
