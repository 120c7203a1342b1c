// One session of the RTSP client, from its connect to its end; private to the client. The dialogue is in
// rtsp_dialogue.cpp and the sockets are in rtsp_transport.cpp. A function that fails returns the session's error code.
#pragma once

#include "foundation/os/clock.h"
#include "foundation/os/sync.h"
#include "foundation/socket/lookup.h"
#include "streaming/rtsp/rtsp_client.h"
#include "streaming/rtsp/rtsp_message.h"

namespace korvane {

// What the owner wants of the playback. The session works towards it one request at a time, so wishes that come faster
// than the server answers are neither lost nor refused.
struct PlaybackWish {
    bool paused = false;
    bool seek = false;
    bool intra = false;
    uint32_t position = 0;
    uint32_t rangeEnd = 0;
    double scale = 1.0;
};

// The part of the client that other threads touch.
struct RtspShared {
    std::atomic<ERtspClientState> state = ERtspClientState::Idle;
    std::atomic<bool> stop = false;
    std::atomic<uint32_t> requestTimeoutMs = 0;
    std::atomic<uint32_t> receiveTimeoutMs = 0;
    std::atomic<uint32_t> videoBytes = 0;
    std::atomic<uint32_t> audioBytes = 0;
    // Ends the session's wait for its sockets when the owner stops it or wishes for something.
    SocketWaker waker;

    CritSec lock;
    std::optional<PlaybackWish> wish; // while an RTSP session plays or is paused
};

class RtspSession {
public:
    RtspSession(RtspShared& shared, RtspClientListener& listener, TRtspClientStartParams params);

    Result Open(bool preferIpv4);
    Result OpenFromSdp(std::string_view text);
    Result Step(uint32_t waitMs);
    RtspFailure FailureOf(Result code) const
    {
        return {code, connectionRefused_, credentialsRefused_, transportRefused_};
    }
    // After a failure: tears down what the server set up, on the connection as it stands.
    void Abandon();

private:
    using State = ERtspClientState;

    static constexpr uint32_t kReportIntervalMs = 7000;
    // A wait that the waker cannot end, for a connect, a look-up or the tunnel, is no longer than this, so that a stop
    // or a wish is taken up as soon.
    static constexpr uint32_t kBlindWaitMs = 16;

    struct Medium {
        explicit Medium(MediaKind mediaKind) : kind{mediaKind} {}

        const MediaKind kind;
        std::string controlUrl;
        std::string sessionId;
        std::optional<RtpPair> channels;
        Socket rtp;
        Socket rtcp;
        SocketAddress serverRtp;
        SocketAddress serverRtcp;
        SocketAddress source; // a sender that the server has named beside itself
        TRtpRecvStats stats;
        TRtpExtInfo ext;
    };

    enum class Method {
        Describe,
        SetupVideo,
        SetupAudio,
        FirstPlay,
        Play,
        Pause,
        ForceIntra,
        KeepAlive,
        KeepAliveByParameter,
        Teardown
    };

    struct Awaited {
        Method method;
        uint32_t sequence = 0;
        uint32_t sentAt = 0;
        bool answered = false;      // it carried the login
        bool resent = false;        // on a connection opened again for it
        bool behindAnother = false; // a keep-alive that went while another request was awaited
    };

    static bool IsKeepAlive(Method method)
    {
        return method == Method::KeepAlive || method == Method::KeepAliveByParameter;
    }

    // The dialogue.
    Result Request(Awaited request);
    std::string TargetOf(Method method) const;
    std::string FieldsOf(Method method) const;
    std::string SetupFields(const Medium& medium) const;
    Result OnAnswer(const RtspAnswer& answer);
    std::optional<Result> AnswerChallenge(const Awaited& request, const RtspAnswer& answer);
    // The request that an answer belongs to, if it is still of interest.
    std::optional<Awaited> TakeAnswered(const RtspAnswer& answer);
    std::optional<uint32_t> OldestUnanswered() const;
    void RememberUnanswered(const Awaited& request);
    Result OnDescribed(const RtspAnswer& answer);
    // Nothing when the description can be taken as it is.
    std::optional<Result> DoubtDescription(const RtspAnswer& answer, bool hasVideo, bool hasAudio);
    Result SelectMedia(bool hasVideo, bool hasAudio);
    void ReportDescription();
    Result OnSetUp(Medium& medium, const RtspAnswer& answer);
    Result OnPlaying(const RtspAnswer& answer, bool first);
    Result FollowWish();
    Result OnKeptAlive(Method method, uint32_t status);
    // How long until a keep-alive is owed; none while the session has nothing to keep.
    std::optional<uint32_t> KeepAliveInMs() const;
    Result KeepAlive();
    Result CheckAnswerBudget() const;
    Result Finish();
    Result ConnectionError(bool malformed) const;

    // The sockets.
    // Once the look-ups of the server and the proxy are done.
    Result ChooseServer();
    Result Connect(uint32_t waitMs);
    bool Send(ByteView bytes);
    // A request goes on the connection, which is opened again where the server has closed it and may.
    bool SendRequest(ByteView bytes);
    // Whether the session can go on over another connection: unless the media come on this one.
    bool MayReopen() const;
    bool Reopen();
    Result OnConnectionLost();
    void BindUdpPorts();
    Result TakeTransport(Medium& medium, const RtspTransportField& transport);
    Result JoinGroup(Medium& medium, const RtspTransportField& transport);
    void Punch();
    Result Receive(uint32_t waitMs);
    Result ReadConnection();
    void AnswerServer(const RtspServerRequest& request);
    Result ReadDatagram(Medium& medium, const Socket& socket);
    bool IsServer(const Medium& medium, const SocketAddress& sender) const;
    void OnFrame(uint8_t channel, ByteView frame);
    void ReleaseHeldFrames();
    void DiscardQueuedRtp();
    void OnRtp(Medium& medium, size_t length);
    void OnRtcp(Medium& medium, ByteView compound);
    Result SendReports();
    // How long the media may be silent; nothing while that is not watched.
    std::optional<uint32_t> SilenceLimitMs() const;
    // Since when the media, or the picture that the description offers, has been silent.
    uint32_t SilentSince() const;
    Result CheckSilence();
    uint32_t WaitWithinSilence(uint32_t waitMs) const;

    Medium& Video() { return media_[0]; }
    const Medium& Video() const { return media_[0]; }
    Medium& Audio() { return media_[1]; }
    bool IsSelected(const Medium& medium) const { return (params_.media & static_cast<uint32_t>(medium.kind)) != 0; }
    bool Uses(RtspTransport transport) const { return params_.transport == transport; }
    bool IsInterleaved() const { return Uses(RtspTransport::Tcp) || Uses(RtspTransport::Tunnel); }
    bool Awaits(Method method) const { return awaited_ && awaited_->method == method; }
    // A packet's time depends on the answer to its PLAY, so none is delivered before that.
    bool HoldsMedia() const { return Awaits(Method::FirstPlay) || Awaits(Method::Play); }
    const std::string& SessionId() const { return media_[params_.media == kMediaAudio].sessionId; }
    // Where every request on the whole session goes (RFC 2326 C.1.1): its aggregate control URL, and before the
    // description the URL that the user gave.
    const std::string& SessionUrl() const { return aggregateUrl_.empty() ? params_.url : aggregateUrl_; }
    // Over a direct connection or the tunnel every request reaches the camera on its own socket, whatever host its
    // URL names: a camera behind port forwarding writes its own address into the URLs that it hands out. Only an RTSP
    // proxy forwards by URL, and the login goes through it only to the host and port of the URL that the user gave.
    bool IsToCamera(std::string_view target) const { return !proxy_.Valid() || NamesSameServer(target, params_.url); }
    // The server, or the proxy in its place.
    const SocketAddress& Peer() const { return proxy_.Valid() ? proxy_ : server_; }
    Result MediaError() const { return mediaReceived_ ? kRtspErrMediaStopped : kRtspErrNoMedia; }
    void Enter(State state);
    uint32_t Now() const { return params_.clock ? params_.clock() : OSTime_GetTickMs(); }

    RtspShared& shared_;
    RtspClientListener& listener_;
    TRtspClientStartParams params_;
    RtspLogin login_;
    bool preferIpv4_ = false;
    HostLookup serverLookup_;
    HostLookup proxyLookup_; // done, with nothing, when there is no proxy
    SocketAddress server_;   // not Valid() until the look-ups are done
    SocketAddress proxy_;
    TSDPDecoder sdp_;
    std::string contentBase_;  // what relative control URLs stand on
    std::string aggregateUrl_; // none before the description
    std::array<Medium, 2> media_{Medium{MediaKind::Video}, Medium{MediaKind::Audio}};

    SockLibRef connection_;       // in the tunnel it only receives
    bool connectionUsed_ = false; // a request went on it since it was opened
    RtspReader reader_;
    SocketPoller poller_;
    std::array<uint8_t, kRtspMaxFrame + 1> packet_;
    std::vector<uint8_t> heldFrames_;

    std::optional<Awaited> awaited_;
    std::optional<Awaited> keepAlive_; // the latest, which nothing else waits for
    std::string sentRequest_;          // the text of the latest request, for a connection opened again
    // Requests that a later one has replaced, oldest first. Their answers may still come, late or without a CSeq, and
    // must not be taken for the answer to what is awaited now.
    static constexpr size_t kMostUnanswered = 4;
    std::array<Awaited, kMostUnanswered> unanswered_{};
    size_t unansweredCount_ = 0;
    // The media of a description that lacks the picture that was asked for, until the camera gives the same again.
    std::string doubtedMedia_;
    uint32_t describes_ = 0;
    bool getParameterUnlisted_ = false; // the server's latest list of methods (Public) leaves it out
    bool getParameterRefused_ = false;  // or it has refused one, or left one unanswered
    bool keepAliveDue_ = false;         // at once, in place of a refused one
    uint32_t sequence_ = 0;
    PlaybackWish play_; // what the latest PLAY asks for
    std::optional<uint32_t> sessionTimeoutSeconds_;
    bool mediaReceived_ = false;
    bool mediaInThisStep_ = false;
    bool pictureInThisStep_ = false;
    bool connectionRefused_ = false;
    bool credentialsRefused_ = false;
    bool transportRefused_ = false;
    bool abandoned_ = false; // no connection is opened again after a failure

    // Millisecond ticks.
    uint32_t enteredAt_ = 0;
    uint32_t keptAliveAt_ = 0; // the latest SETUP or keep-alive
    uint32_t mediaAt_ = 0;
    uint32_t pictureAt_ = 0;
    std::optional<uint32_t> reportAt_;
};

} // namespace korvane
