#include "streaming/sip/sc_operation_sip.h"

#include <memory>
#include <utility>
#include <vector>

#include "foundation/base/text.h"
#include "foundation/digest/random.h"
#include "foundation/os/os.h"
#include "foundation/packet/media_frame.h"
#include "foundation/socket/lookup.h"
#include "streaming/client/sc_family.h"
#include "streaming/sip/sip_client.h"

namespace korvane {
namespace {

constexpr uint16_t kAnnouncedRtpPort = 5556;
constexpr uint32_t kLoopStackSize = 20480;
constexpr uint32_t kErrorPauseMs = 16;
constexpr uint32_t kFarewellMs = kThreadStopWaitMs - 300; // leaves room for the pass that was under way
constexpr uint32_t kSamplesPerMs = 8;
constexpr uint32_t kStopCheckMs = 50;
constexpr sc_event::DirectionStopped kCallEnded{StreamDirection::Upstream};

// One call: its loop and all that the loop uses. A stop waits for the loop only so long; after that the loop finishes
// by itself (its farewell is short, but a lookup of the peer's name may hold it for a while) and no longer reaches
// the connection.
class SipCall {
public:
    explicit SipCall(TSCConn& conn) : conn_{&conn} {}
    SipCall(const SipCall&) = delete;
    SipCall& operator=(const SipCall&) = delete;

    Result Open(const ScSettings& settings, const TSCConnectParam& login, const ResolvedHost& found);
    // On the loop, so that a stop need not wait for the name server.
    bool OpenNamed(const ScSettings& settings, const TSCConnectParam& login);
    void ProcessLoop();
    void Close() { client_.reset(); }

    void RequestStop() { stopRequested_ = true; }
    bool IsUnderWay() const { return !ended_ && !stopRequested_; }
    // Reports the end, when nobody has, and leaves the connection to its owner: the loop touches it no more.
    void LetGo();
    void End(const ScEvent& reason);

private:
    template <typename Use>
    void WithConn(Use use)
    {
        const Lock lock{connLock_};
        if (conn_)
            use(*conn_);
    }

    void ProcessOnce();
    Result OnClientEvent(ESIPUAClientEvent event, SipUaClientEventData& data);
    TSIPUAClientAudioBuffer* PullAudio();

    // Held across each use of the connection, none of which waits for the network.
    CritSec connLock_;
    TSCConn* conn_;
    bool endReported_ = false;

    std::atomic<bool> stopRequested_{false};
    std::atomic<bool> ended_{false};
    TSIPUAClientRequestURI target_;
    // A copy of the packet being sent, whose memory is the connection's.
    std::vector<uint8_t> audioBytes_;
    TSIPUAClientAudioBuffer audio_;
    uint64_t samplesSent_ = 0;
    // Last, so that the client is released before the members above, which its events use.
    SipUaClientOwner client_;
};

bool SipCall::OpenNamed(const ScSettings& settings, const TSCConnectParam& login)
{
    HostLookup lookup{settings.sipHost, settings.sipPort};
    while (!lookup.Wait(kStopCheckMs)) {
        if (stopRequested_)
            return false;
    }
    return CatchOutOfMemory([&] { return Open(settings, login, lookup.Answer()); }) == kOk;
}

Result SipCall::Open(const ScSettings& settings, const TSCConnectParam& login, const ResolvedHost& found)
{
    const auto server = found.ipv4;
    if (!server)
        return kFailed;
    target_ = {settings.sipUser, server->HostText(), settings.sipPort};

    // The server must be able to reach this address, or its BYE would never arrive.
    const SocketAddress local = LocalAddressFor(*server).WithPort(0);
    if (!local.Valid())
        return kFailed;
    const TSIPUAClientInitOptions options{.local = local,
                                          .uriUserName = Format("%08X", RandomWord()),
                                          .uriDomain = "127.0.0.1",
                                          .rtpAudioPort = kAnnouncedRtpPort,
                                          .userName = login.user,
                                          .password = login.password};
    if (const Result result = SIPUAClient_Initial(client_.put(), &options); result != kOk)
        return result;
    const SIPUAClientEventProc forward = [](void* self, ESIPUAClientEvent event, SipUaClientEventData& data) {
        return static_cast<SipCall*>(self)->OnClientEvent(event, data);
    };
    // Setting the callback of a client that exists cannot fail.
    IgnoreResult(SIPUAClient_SetCallback(client_.get(), forward, this));
    return SIPUAClient_SendOptions(client_.get(), &target_);
}

void SipCall::ProcessOnce()
{
    if (Failed(SIPUAClient_Process(client_.get())))
        OSThread_Sleep(kErrorPauseMs);
}

void SipCall::ProcessLoop()
{
    while (!stopRequested_ && !ended_)
        ProcessOnce();

    // Our BYE or CANCEL may have to be repeated, or sent again with credentials.
    stopRequested_ = true;
    // A hang-up is a courtesy: the call ends whatever the peer answers.
    IgnoreResult(SIPUAClient_HangUp(client_.get()));
    const uint32_t since = OSTime_GetTickMs();
    while (SIPUAClient_AwaitsCallResponse(client_.get()) && OSTime_GetTickMs() - since < kFarewellMs)
        ProcessOnce();
    Close();
    End(kCallEnded);
}

void SipCall::End(const ScEvent& reason)
{
    ended_ = true;
    WithConn([&](TSCConn& conn) {
        if (!std::exchange(endReported_, true))
            SC_Notify(conn, reason);
    });
}

void SipCall::LetGo()
{
    stopRequested_ = true;
    End(kCallEnded);
    const Lock lock{connLock_};
    conn_ = nullptr;
}

Result SipCall::OnClientEvent(ESIPUAClientEvent event, SipUaClientEventData& data)
{
    if (stopRequested_)
        return kOk;

    switch (event) {
    case ESIPUAClientEvent::OptionsAnswered:
        if (const TSIPUAClientSDPParams media; SIPUAClient_Dial(client_.get(), &target_, &media, nullptr) != kOk)
            End(kCallEnded);
        break;
    case ESIPUAClientEvent::Connected:
        WithConn([](TSCConn& conn) {
            SC_Notify(conn, sc_event::Connected{ScMediaInfo{.media = kMediaTalk, .protocol = StreamProtocol::Tcp}});
        });
        break;
    case ESIPUAClientEvent::AudioWanted: data.audio = PullAudio(); break;
    case ESIPUAClientEvent::AuthRefused: End(sc_event::AuthFailed{StreamDirection::Upstream}); break;
    case ESIPUAClientEvent::Refused:
    case ESIPUAClientEvent::SendFailed:
    case ESIPUAClientEvent::Ended:
        End(data.statusCode == kSipBusyHere ? ScEvent{sc_event::TalkBusy{}} : ScEvent{kCallEnded});
        break;
    default: break;
    }
    return kOk;
}

TSIPUAClientAudioBuffer* SipCall::PullAudio()
{
    std::optional<FrameHeader> frame;
    WithConn([&](TSCConn& conn) {
        THttpRecvBuffer* packet = SC_PullTalkPacket(conn);
        if (!packet)
            return;
        const std::optional<MediaFrame> parsed =
            packet->length >= kTalkPacketHeaderSize
                ? ParseMediaFrame(ByteView{packet->data, packet->length}.subspan(kTalkPacketHeaderSize))
                : std::nullopt;
        if (parsed) {
            audioBytes_.assign(parsed->bytes.begin(), parsed->bytes.end());
            frame = parsed->header;
        }
        SC_ReturnTalkPacket(conn, *packet);
    });
    if (!frame)
        return nullptr;

    // The time stamps follow the samples, not the moment of sending, or the server would hear our jitter as gaps.
    const uint64_t captureMs = samplesSent_ / kSamplesPerMs;
    samplesSent_ += frame->payloadLength;
    audio_ = {audioBytes_, frame->headerLength, static_cast<uint32_t>(captureMs / 1000),
              static_cast<uint32_t>(captureMs % 1000)};
    return &audio_;
}

// The call whose loop runs on this thread.
thread_local const SipCall* tLoopCall = nullptr;

class SipTalk final : public TSCFamilyOps {
public:
    explicit SipTalk(TSCConn& conn) : conn_{conn} {}
    // Clean-up: talk stops in any case.
    ~SipTalk() override { IgnoreResult(StopTalk()); }

    Result StartTalk() override;
    Result StopTalk() override;
    void Stop() override
    {
        if (const auto call = Call())
            call->RequestStop();
    }
    // Clean-up: talk stops in any case.
    void Release() override { IgnoreResult(StopTalk()); }

private:
    std::shared_ptr<SipCall> Call() const
    {
        const Lock lock{callLock_};
        return call_;
    }
    bool OnLoop() const
    {
        const auto call = Call();
        return call && call.get() == tLoopCall;
    }
    // Waits for the last call's loop at most kThreadStopWaitMs. False when it had to be let go.
    bool Finish();

    TSCConn& conn_;
    CritSec startStop_; // never taken by the loop
    mutable CritSec callLock_;
    std::shared_ptr<SipCall> call_;
    std::shared_ptr<Thread> loop_; // under startStop_
};

Result SipTalk::StartTalk()
{
    if (OnLoop())
        return kScErrRunning;
    const Lock lock{startStop_};
    if (const auto call = Call(); call && call->IsUnderWay())
        return kScErrRunning;
    Finish();

    auto call = std::make_shared<SipCall>(conn_);
    const Result result = CatchOutOfMemory([&] {
        const ScSettings settings = SC_GetSettings(conn_);
        if (settings.sipPort == 0 || settings.sipHost.empty() || settings.sipUser.empty())
            return kScErrTalkNotPossible;
        const TSCConnectParam login = SC_GetConnectParam(conn_);
        // A server given by its address is checked here; a name is looked up by the loop.
        const bool named = !SocketAddress::Parse(settings.sipHost);
        if (!named) {
            if (const Result opened = call->Open(settings, login, ResolveHost(settings.sipHost, settings.sipPort));
                opened != kOk)
                return opened;
        }
        auto loop = std::make_shared<Thread>();
        const ThreadOptions options{kLoopStackSize, SC_GetThreadOptions(conn_).controlPriority};
        const auto body = [call, named, settings, login] {
            tLoopCall = call.get();
            if (named && !call->OpenNamed(settings, login))
                call->End(kCallEnded);
            call->ProcessLoop();
            tLoopCall = nullptr;
        };
        if (!loop->Start(body, options))
            return kFailed;
        loop_ = std::move(loop);
        return kOk;
    });
    if (result != kOk) {
        call->Close();
        return result;
    }
    const Lock callLock{callLock_};
    call_ = std::move(call);
    return kOk;
}

bool SipTalk::Finish()
{
    std::shared_ptr<SipCall> call;
    {
        const Lock lock{callLock_};
        call = std::exchange(call_, nullptr);
    }
    if (!call)
        return true;
    call->RequestStop();
    const bool inTime = loop_->Join(kThreadStopWaitMs);
    if (!inTime) {
        call->LetGo();
        // Somebody has to give the thread back once it ends, and it must not be whoever asked for the stop.
        if (!RunDetached([loop = loop_] { loop->Join(); }))
            loop_->Join();
    }
    loop_.reset();
    return inTime;
}

Result SipTalk::StopTalk()
{
    if (OnLoop()) {
        Stop();
        return kOk;
    }
    const Lock lock{startStop_};
    return Finish() ? kOk : kFailed;
}

} // namespace

void SC_SIP_RegisterOps()
{
    const auto create = [](TSCConn& conn) -> std::unique_ptr<TSCFamilyOps> { return std::make_unique<SipTalk>(conn); };
    SC_RegisterModule(ScModule::Sip, {.create = create});
}

} // namespace korvane
