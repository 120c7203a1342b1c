#include "streaming/rtsp/sc_operation7000.h"

#include "foundation/base/text.h"
#include "foundation/base/trace.h"
#include "foundation/digest/random.h"
#include "foundation/os/thread.h"
#include "streaming/client/family_numbers.h"
#include "streaming/rtsp/frame_parser7k.h"
#include "streaming/rtsp/rtsp_message.h"
#include "streaming/rtsp/sc_callback7000.h"

#include <utility>

namespace korvane {
namespace {

// A stop or a wish wakes the session at once; this is how late it may notice a time-out, or that it owes a
// keep-alive or a report.
constexpr uint32_t kStepWaitMs = 100;
constexpr ThreadOptions kLoopThread{.stackSize = 30720, .priority = 255};

std::string RtspUrlOf(const TSCConnectParam& param)
{
    // A whole URL, or a path, whose query may hold another URL.
    const std::string& path = param.mediaUrl;
    if (StartsWithNoCase(path, "rtsp://"))
        return RequestUrlOf(path);
    const bool bareIpv6 = param.host.find(':') != param.host.npos && !param.host.starts_with('[');
    return Format(bareIpv6 ? "rtsp://[%s]:%d%s%s" : "rtsp://%s:%d%s%s", param.host.c_str(),
                  param.secondPort != 0 ? param.secondPort : kRtspDefaultPort, path.starts_with('/') ? "" : "/",
                  path.c_str());
}

RtspTransport TransportOf(StreamProtocol protocol)
{
    switch (protocol) {
    case StreamProtocol::Http: return RtspTransport::Tunnel;
    case StreamProtocol::Tcp: return RtspTransport::Tcp;
    case StreamProtocol::RtspMulticast: return RtspTransport::Multicast;
    default: return RtspTransport::Udp;
    }
}

class Family7K final : public TSCFamilyOps {
public:
    explicit Family7K(TSCConn& conn) : conn_{conn}, events_{conn}
    {
        if (Failed(RtspClient_Initial(client_.put(), events_)))
            throw std::bad_alloc{};
    }
    // The loop ends before the client goes.
    ~Family7K() override { Release(); }

    Result SetUp(const TSCConnectParam& param) override
    {
        if (param.family != ServerFamily::Server7K)
            return kScErrNotHandled;
        SC_SetCase(conn_, ScCase::Server7K);
        return kOk;
    }

    Result Start() override
    {
        SC_SetState(conn_, ScState::ChannelsStarting);
        if (!loop_.Exists() && !loop_.Start([this] { Loop(); }, kLoopThread)) {
            KORVANE_TRACE(Error, &conn_, "thread start failed\n");
            return kFailed;
        }
        param_ = SC_GetConnectParam(conn_);
        events_.BeginRun(param_.media);
        // Options of our own client fail only without one.
        IgnoreResult(RtspClient_SetOption(client_.get(), RtspOption::PreferIpv4, SC_GetSettings(conn_).forceIpv4));
        switch (param_.protocol) {
        case StreamProtocol::Http: return StartTunnel();
        case StreamProtocol::Multicast: return StartHttp(HttpRequestKind::Get, HttpStartMode::ReadBody);
        default: return StartClient();
        }
    }

    // A stop of our own client cannot be refused.
    void Stop() override { IgnoreResult(RtspClient_Stop(client_.get())); }

    void Release() override
    {
        releasing_ = true;
        // A stop of our own client cannot be refused.
        IgnoreResult(RtspClient_Stop(client_.get()));
        wakeLoop_.Set();
        loop_.Join();
    }

    void ApplyOptions(const ScThreadOptions& options, uint32_t changedMask) override
    {
        if (changedMask & kScOptionConnectTimeout)
            // Options of our own client fail only without one.
            IgnoreResult(RtspClient_SetOption(client_.get(), RtspOption::RequestTimeout,
                                              MillisecondsOfTimeout(options.connectTimeoutSeconds)));
        if (changedMask & kScOptionReadWriteTimeout)
            IgnoreResult(RtspClient_SetOption(client_.get(), RtspOption::ReceiveTimeout,
                                              MillisecondsOfTimeout(options.readWriteTimeoutSeconds)));
    }

    Result Command(const ScCommand& command) override
    {
        if (command.code == ScCommandCode::ForceIntra)
            // A key frame is asked for again at the next interval.
            IgnoreResult(RtspClient_Control(client_.get(), RtspRequest::ForceIntra));
        return kOk;
    }

    ScByteCounts TakeByteCounts() override
    {
        ScByteCounts counts;
        // Without a client the counts stay zero.
        IgnoreResult(RtspClient_GetByteCounts(client_.get(), &counts.audio, &counts.video));
        return counts;
    }

    Result Pause() override { return RtspClient_Control(client_.get(), RtspRequest::Pause); }

    Result Resume() override
    {
        const TRtspPlayRequest reached{events_.PositionSeconds()};
        return RtspClient_Control(client_.get(), RtspRequest::Resume, events_.IsRecording() ? &reached : nullptr);
    }

    Result Seek(uint32_t seconds) override
    {
        const TRtspPlayRequest play{seconds};
        return events_.IsRecording() ? RtspClient_Control(client_.get(), RtspRequest::Seek, &play) : kScErrNotHandled;
    }

    Result SetScale(double scale) override
    {
        const TRtspPlayRequest fromTheStart{0, scale};
        return RtspClient_Control(client_.get(), RtspRequest::Seek, &fromTheStart);
    }

    Result GetRtspState(ScRtspState& state) override
    {
        ERtspClientState clientState{};
        // Without a client the state stays the first.
        IgnoreResult(RtspClient_GetState(client_.get(), &clientState));
        state = {static_cast<uint32_t>(clientState), looping_};
        return kOk;
    }

    bool OnHttpStatus(HttpStatus status) override
    {
        if (param_.protocol == StreamProtocol::Multicast)
            return OnSdpStatus(status);
        // A camera whose tunnel is not found has none, as many standard servers; another transport may reach it.
        if (status != HttpStatus::AnswerEnded && status != HttpStatus::NotFound)
            return false;
        GiveUpTunnel();
        return true;
    }

    void OnHttpSocket(SockLibRef channel, const HttpConnectedSocket&) override
    {
        if (!tunnelReceive_) {
            tunnelReceive_ = std::move(channel);
            SC_SetState(conn_, ScState::AwaitingTunnel);
        } else if (SC_SetState(conn_, ScState::MediaRunning) && Failed(StartClient(std::move(channel)))) {
            GiveUpTunnel();
        }
    }

    void OnHttpEnded() override
    {
        if (SC_GetState(conn_) == ScState::AwaitingTunnel && !std::exchange(postStarted_, true)) {
            if (!Failed(SC_StartHttp(conn_, HttpRequestKind::TunnelPost, HttpStartMode::HandOver)))
                return;
            GiveUpTunnel();
        }
        tunnelReceive_.reset();
    }

private:
    Result StartHttp(HttpRequestKind kind, HttpStartMode mode)
    {
        const std::string url = RtspUrlOf(param_);
        const std::string path{PathOfUrl(url).empty() ? "/" : PathOfUrl(url)};
        if (Failed(HttpClient_SetURL(SC_GetHttpClient(conn_), path.c_str(), "")))
            return kFailed;
        SC_SetState(conn_, ScState::HttpRequest);
        return Failed(SC_StartHttp(conn_, kind, mode)) ? kFailed : kOk;
    }

    Result StartTunnel()
    {
        postStarted_ = false;
        // Setters of the connection's own HTTP client fail only without one.
        IgnoreResult(HttpClient_SetRTSPTunnel(SC_GetHttpClient(conn_), true));
        IgnoreResult(HttpClient_SetSessionCookie(SC_GetHttpClient(conn_), RandomSessionCookie().c_str()));
        return StartHttp(HttpRequestKind::TunnelGet, HttpStartMode::HandOver);
    }

    void GiveUpTunnel()
    {
        if (!SC_IsStopping(&conn_))
            SC_Notify(conn_, sc_event::TransportBlocked{});
        SC_StopConnection(conn_);
    }

    // Whatever keeps the description from us, RTSP may still offer the groups. A refused login or an unknown host is
    // no different there.
    bool OnSdpStatus(HttpStatus status)
    {
        switch (status) {
        case HttpStatus::Accepted:
        case HttpStatus::AuthFailed:
        case HttpStatus::LoginUnsupported:
        case HttpStatus::ProxyAuthFailed:
        case HttpStatus::RetryWithIpv4:
        case HttpStatus::HostNotResolved: return false;
        default: break;
        }
        const ScAnswer answer = SC_GetAnswer(conn_);
        const Result result = status == HttpStatus::AnswerEnded && !answer.cut ? StartFromSdp(answer.text) : kFailed;
        if (Failed(result) && result != kRtspErrNoAudio && !SC_IsStopping(&conn_))
            SC_Notify(conn_, sc_event::RollToRtspMulticast{});
        return true;
    }

    Result StartFromSdp(std::string_view text)
    {
        const Result result =
            RtspClient_StartFromSDP(client_.get(), text, param_.media,
                                    MillisecondsOfTimeout(SC_GetThreadOptions(conn_).readWriteTimeoutSeconds),
                                    SC_GetSettings(conn_).sdpFirstDataTimeoutMs);
        return Failed(result) ? result : BeginLoop();
    }

    Result StartClient(SockLibRef tunnelSend = {})
    {
        const ScSettings settings = SC_GetSettings(conn_);
        const ScThreadOptions options = SC_GetThreadOptions(conn_);
        TRtspClientStartParams start{.transport = TransportOf(param_.protocol),
                                     .media = param_.media,
                                     .url = RtspUrlOf(param_),
                                     .user = param_.user,
                                     .password = param_.password,
                                     .tunnelSend = std::move(tunnelSend),
                                     .tunnelReceive = std::move(tunnelReceive_),
                                     .requestTimeoutMs = MillisecondsOfTimeout(options.connectTimeoutSeconds),
                                     .receiveTimeoutMs = MillisecondsOfTimeout(options.readWriteTimeoutSeconds),
                                     .firstDataTimeoutMs =
                                         param_.protocol == StreamProtocol::Udp ? settings.udpFirstDataTimeoutMs : 0,
                                     .proxyHost = settings.useRtspProxy ? settings.rtspProxyHost : "",
                                     .proxyPort = settings.rtspProxyPort,
                                     .playableCodecs = param_.playableCodecs};
        // The HTTP transport may have asked the user for others.
        if (start.tunnelSend)
            // Without others, the credentials of the settings stay.
            IgnoreResult(HttpClient_GetCredentials(SC_GetHttpClient(conn_), &start.user, &start.password));
        return Failed(RtspClient_Start(client_.get(), std::move(start))) ? kFailed : BeginLoop();
    }

    Result BeginLoop()
    {
        if (!SC_BeginActivity(conn_, ScActivity::ControlChannel)) {
            // Resetting a client that exists cannot fail.
            IgnoreResult(RtspClient_Reset(client_.get()));
            return kFailed;
        }
        // The client's start has wiped out a stop that came just before it.
        if (SC_IsStopping(&conn_))
            // A stop of our own client cannot be refused.
            IgnoreResult(RtspClient_Stop(client_.get()));
        looping_ = true;
        wakeLoop_.Set();
        return kOk;
    }

    void Loop()
    {
        while (!releasing_ && wakeLoop_.Wait()) {
            if (!looping_)
                continue;
            while (RtspClient_Process(client_.get(), kStepWaitMs) == kOk) {
            }
            looping_ = false;
            SC_NotifyStopped(conn_, ScActivity::ControlChannel);
        }
    }

    TSCConn& conn_;
    Family7KEvents events_;

    // Set by Start, and then the HTTP client's thread's.
    TSCConnectParam param_;
    SockLibRef tunnelReceive_; // while the other half is being opened
    bool postStarted_ = false;

    std::atomic<bool> looping_ = false;
    std::atomic<bool> releasing_ = false;
    Event wakeLoop_;
    Thread loop_;
    // Last, so that the client is released before the members above.
    RtspClientOwner client_;
};

class RtpHeaderReader final : public TSCHeaderReader {
public:
    Result Read(THttpRecvBuffer& buffer, std::string& text) override
    {
        constexpr size_t kMaxText = 28;
        const Result result = ReadRtpAndText({buffer.start, buffer.capacity}, buffer.length, ext_, packet_, text);
        if (Failed(result))
            return result;
        text.resize(std::min(text.size(), kMaxText));
        buffer.data = buffer.start + (packet_.payload.data() - buffer.start);
        buffer.length = static_cast<uint32_t>(packet_.payload.size());
        return kOk;
    }

    PacketHeader Header() const override { return &packet_; }

private:
    TRtpExtInfo ext_;
    ReceivedRtp packet_;
};

} // namespace

void StreamMgr_Register7KModule()
{
    ScModuleEntry entry;
    entry.create = [](TSCConn& conn) -> std::unique_ptr<TSCFamilyOps> { return std::make_unique<Family7K>(conn); };
    entry.createHeaderReader = [](StreamProtocol) -> std::unique_ptr<TSCHeaderReader> {
        return std::make_unique<RtpHeaderReader>();
    };
    SC_RegisterModule(ScModule::Family7K, entry);
    SC_7K_RegisterParsers();
}

} // namespace korvane
