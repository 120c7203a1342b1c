// The RTSP 1.0 client: one session at a time, with RTP over UDP, TCP, an HTTP tunnel or multicast.
//
// It has no thread. After a start, its owner calls RtspClient_Process on one thread until that reports the end, and
// hears of everything through the listener, on that thread. The two starts and the reset must not overlap those calls.
// The other functions may be called from any thread at any time. A null client gives kFailed.
#pragma once

#include "foundation/net/socklib.h"
#include "streaming/client/stream_types.h"
#include "streaming/rtsp/rtcp.h"
#include "streaming/rtsp/rtsp_login.h"
#include "streaming/sdp/sdp_decoder.h"

#include <functional>

namespace korvane {

using HRtspClient = struct TRtspClient*;

// A call was refused.
inline constexpr Result kRtspErrWrongState{-2};
inline constexpr Result kRtspErrBadUrl{-3}; // also a host that is not found, or a line break in the user name
inline constexpr Result kRtspErrProxyNeedsIpv4{-33};

// A session failed.
inline constexpr Result kRtspErrBadSdp{-4};
inline constexpr Result kRtspErrConnect{-10};
inline constexpr Result kRtspErrSendDescribe{-11}; // or OPTIONS
inline constexpr Result kRtspErrDescribe{-12};
inline constexpr Result kRtspErrSendSetup{-13};
inline constexpr Result kRtspErrSetup{-14}; // or the first PLAY
inline constexpr Result kRtspErrSendPlay{-15};
inline constexpr Result kRtspErrPlay{-16};
inline constexpr Result kRtspErrPause{-18};
inline constexpr Result kRtspErrSendPause{-21}; // or TEARDOWN
inline constexpr Result kRtspErrMediaStopped{-23};
inline constexpr Result kRtspErrNoMedia{-24};
inline constexpr Result kRtspErrServerFull{-25};
inline constexpr Result kRtspErrNoMulticast{-26};
inline constexpr Result kRtspErrUdpSocket{-27};
inline constexpr Result kRtspErrNoAudio{-28};
inline constexpr Result kRtspErrNoVideo{-29};
inline constexpr Result kRtspErrNotFound{-30};
inline constexpr Result kRtspErrOptions{-31};
inline constexpr Result kRtspErrNoAnswer{-32};
inline constexpr Result kRtspErrTooLarge{-34}; // an answer or a request of the server past 64 KB

// From RtspClient_Process: the session was stopped, or there is none.
inline constexpr Result kRtspEnded{24};

// The numbers are what the stream manager's callers see. Composing and sending a request takes no state of its own.
enum class ERtspClientState : uint32_t {
    Idle = 0,
    Connect = 1,
    RecvDescribe = 4,
    RecvSetupVideo = 8,
    RecvSetupAudio = 11,
    RecvPlay = 16,
    Streaming = 17,
    Paused = 22,
    StartedFromSDP = 25,
};

enum class RtspTransport { Udp, Tcp, Tunnel, Multicast, MulticastFromSdp };

struct TRtspClientStartParams {
    RtspTransport transport = RtspTransport::Udp;
    uint32_t media = kMediaBoth;
    std::string url;
    RtspAuthMode authMode = RtspAuthMode::None;
    std::string user;
    std::string password;
    SockLibRef tunnelSend;
    SockLibRef tunnelReceive;
    // Each takes its default unless it lies between one second and two minutes.
    uint32_t requestTimeoutMs = 0;
    uint32_t receiveTimeoutMs = 0;
    uint32_t firstDataTimeoutMs = 0;
    std::string proxyHost;
    uint16_t proxyPort = 0;
    // Of several media of a kind, one of a codec in this mask is set up rather than one of a codec outside it.
    CodecSet playableCodecs = kSdpAnyCodec;
    // The millisecond ticks that the session's time-outs and keep-alives count; the system's when empty.
    std::function<uint32_t()> clock{};
};

enum class RtspOption { RequestTimeout, ReceiveTimeout, PreferIpv4 };
enum class RtspRequest { Pause, Resume, Seek, ForceIntra };

struct TRtspPlayRequest {
    uint32_t position = 0;         // whole seconds
    std::optional<double> scale{}; // for a seek; without one the scale stays
};

struct RtspFailure {
    Result code = kFailed;
    bool connectionRefused = false;
    bool credentialsRefused = false;
    bool transportRefused = false; // a SETUP was answered 461 Unsupported Transport
};

// What the session description says of the media that are set up.
struct RtspDescription {
    uint32_t media = 0;
    uint32_t videoClockRate = 0;
    uint32_t audioClockRate = 0;
    SdpVideoConfig videoConfig;
    std::optional<SdpAacConfig> aac;
    std::optional<SdpAmrConfig> amr;
    // What the sound is, as far as the description tells: AAC, AMR or G.711; CodecId::None for any other.
    CodecId audioCodec = CodecId::None;
    std::optional<SdpRange> range; // of a recording
};

// Where the media begin after a PLAY.
struct RtspPlayStart {
    int64_t positionMs = 0;
    std::optional<uint32_t> videoTimestamp{};
    std::optional<uint32_t> audioTimestamp{};
};

class RtspClientListener {
public:
    virtual void OnDescribed(const RtspDescription& description) = 0;
    // Before the packets of each PLAY.
    virtual void OnPlaying(const RtspPlayStart& start, bool first) = 0;
    // The listener may fill in the capture time.
    virtual void OnPacket(MediaKind kind, ReceivedRtp& packet) = 0;
    virtual void OnSenderReport(MediaKind kind, const SenderReport& report) = 0;
    // The client has been reset.
    virtual void OnFailure(const RtspFailure& failure) = 0;

protected:
    ~RtspClientListener() = default;
};

// The listener must outlive the client.
Result RtspClient_Initial(HRtspClient* client, RtspClientListener& listener);
Result RtspClient_Release(HRtspClient* client);
// The release for owners, which have nobody to tell of a failure.
void RtspClient_Close(HRtspClient client);
using RtspClientOwner = Owner<HRtspClient, RtspClient_Close>;
Result RtspClient_SetOption(HRtspClient client, RtspOption option, uint32_t value);

// Looks the server's and the proxy's names up, which may block.
Result RtspClient_Start(HRtspClient client, TRtspClientStartParams params);
// Joins the multicast groups that the text names, without any RTSP. Only a missing medium also reaches the listener.
Result RtspClient_StartFromSDP(HRtspClient client, std::string_view sdp, uint32_t media, uint32_t receiveTimeoutMs,
                               uint32_t firstDataTimeoutMs);
// One step, which waits for at most `waitMs`. kOk while the session goes on; after anything else the client is idle.
Result RtspClient_Process(HRtspClient client, uint32_t waitMs);
// Closes everything without a word to the server.
Result RtspClient_Reset(HRtspClient client);

// The next step ends the session, whatever its state.
Result RtspClient_Stop(HRtspClient client);
// Once the session plays. A seek needs a position before the end of a recording, and also resumes.
Result RtspClient_Control(HRtspClient client, RtspRequest request, const TRtspPlayRequest* play = nullptr);
Result RtspClient_GetState(HRtspClient client, ERtspClientState* state);
// RTP bytes since the last call.
Result RtspClient_GetByteCounts(HRtspClient client, uint32_t* audioBytes, uint32_t* videoBytes);

} // namespace korvane
