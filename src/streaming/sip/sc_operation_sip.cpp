#include "streaming/sip/sc_operation_sip.h"

#include <utility>

#include "foundation/base/text.h"
#include "foundation/digest/random.h"
#include "foundation/os/os.h"
#include "foundation/packet/data_packet.h"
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

class SipTalk final : public TSCFamilyOps {
public:
    explicit SipTalk(TSCConn& conn) : conn_{conn} {}
    ~SipTalk() override { StopTalk(); }

    Result StartTalk() override;
    Result StopTalk() override;
    void Stop() override { stopRequested_ = true; }
    void Release() override { StopTalk(); }

private:
    bool OpenNamedClient(const TSCSettings& settings);
    Result OpenClient(const TSCSettings& settings, const ResolvedHost& found);
    void ProcessLoop();
    void ProcessOnce();
    Result OnClientEvent(ESIPUAClientEvent event, TSIPUAClientEventData& data);
    void EndCall(ESCEvent reason);
    TSIPUAClientAudioBuffer* PullAudio();
    void ReturnAudio();

    TSCConn& conn_;
    CritSec startStop_; // never taken by the loop
    std::atomic<bool> stopRequested_{false};
    std::atomic<bool> ended_{true};

    // The loop's while it runs.
    HSIPUAClient client_ = nullptr;
    TSIPUAClientRequestURI target_;
    THttpRecvBuffer* packet_ = nullptr;
    TSIPUAClientAudioBuffer audio_;
    uint64_t samplesSent_ = 0;

    Thread loop_;
};

// On the loop, so that a stop need not wait for the name server.
bool SipTalk::OpenNamedClient(const TSCSettings& settings)
{
    HostLookup lookup{settings.sipHost, settings.sipPort};
    while (!lookup.Wait(kStopCheckMs)) {
        if (stopRequested_)
            return false;
    }
    return CatchOutOfMemory([&] { return OpenClient(settings, lookup.Answer()); }) == kOk;
}

Result SipTalk::OpenClient(const TSCSettings& settings, const ResolvedHost& found)
{
    const auto server = found.ipv4;
    if (!server)
        return kFailed;
    target_ = {settings.sipUser, server->HostText(), settings.sipPort};

    // The server must be able to reach this address, or its BYE would never arrive.
    const SocketAddress local = LocalAddressFor(*server).WithPort(0);
    if (!local.Valid())
        return kFailed;
    const TSCConnectParam login = SC_GetConnectParam(conn_);
    const TSIPUAClientInitOptions options{.local = local,
                                          .uriUserName = Format("%08X", RandomWord()),
                                          .uriDomain = "127.0.0.1",
                                          .rtpAudioPort = kAnnouncedRtpPort,
                                          .userName = login.user,
                                          .password = login.password};
    if (const Result result = SIPUAClient_Initial(&client_, &options); result != kOk)
        return result;
    const SIPUAClientEventProc forward = [](void* self, ESIPUAClientEvent event, TSIPUAClientEventData& data) {
        return static_cast<SipTalk*>(self)->OnClientEvent(event, data);
    };
    SIPUAClient_SetCallback(client_, forward, this);
    return SIPUAClient_SendOptions(client_, &target_);
}

Result SipTalk::StartTalk()
{
    if (loop_.IsCurrent())
        return kScErrRunning;
    const Lock lock{startStop_};
    if (!ended_ && !stopRequested_)
        return kScErrRunning;
    loop_.Join();

    const Result result = CatchOutOfMemory([&] {
        const TSCSettings settings = SC_GetSettings(conn_);
        if (settings.sipPort == 0 || settings.sipHost.empty() || settings.sipUser.empty())
            return kScErrTalkNotPossible;
        // A server given by its address is checked here; a name is looked up by the loop.
        const bool named = !SocketAddress::Parse(settings.sipHost);
        if (!named) {
            if (const Result opened = OpenClient(settings, ResolveHost(settings.sipHost, settings.sipPort));
                opened != kOk)
                return opened;
        }
        samplesSent_ = 0;
        stopRequested_ = ended_ = false;
        const ThreadOptions options{kLoopStackSize, SC_GetThreadOptions(conn_).controlPriority};
        const auto loop = [this, named, settings] {
            if (named && !OpenNamedClient(settings))
                EndCall(ESCEvent::DirectionStopped);
            ProcessLoop();
        };
        return loop_.Start(loop, options) ? kOk : kFailed;
    });
    if (result != kOk) {
        ended_ = true;
        SIPUAClient_Release(&client_);
    }
    return result;
}

Result SipTalk::StopTalk()
{
    if (loop_.IsCurrent()) {
        stopRequested_ = true;
        return kOk;
    }
    const Lock lock{startStop_};
    stopRequested_ = true;
    const bool inTime = loop_.Join(kThreadStopWaitMs);
    loop_.Join();
    return inTime ? kOk : kFailed;
}

void SipTalk::ProcessOnce()
{
    if (Failed(SIPUAClient_Process(client_)))
        OSThread_Sleep(kErrorPauseMs);
}

void SipTalk::ProcessLoop()
{
    while (!stopRequested_ && !ended_)
        ProcessOnce();

    // Our BYE or CANCEL may have to be repeated, or sent again with credentials.
    stopRequested_ = true;
    SIPUAClient_HangUp(client_);
    const uint32_t since = OSTime_GetTickMs();
    while (SIPUAClient_AwaitsCallResponse(client_) && OSTime_GetTickMs() - since < kFarewellMs)
        ProcessOnce();
    SIPUAClient_Release(&client_);
    EndCall(ESCEvent::DirectionStopped);
}

void SipTalk::EndCall(ESCEvent reason)
{
    if (!ended_.exchange(true))
        SC_Raise(conn_, reason, StreamDirection::Upstream);
}

Result SipTalk::OnClientEvent(ESIPUAClientEvent event, TSIPUAClientEventData& data)
{
    if (event == ESIPUAClientEvent::AudioDone)
        ReturnAudio();
    if (stopRequested_)
        return kOk;

    switch (event) {
    case ESIPUAClientEvent::OptionsAnswered:
        if (const TSIPUAClientSDPParams media; SIPUAClient_Dial(client_, &target_, &media, nullptr) != kOk)
            EndCall(ESCEvent::DirectionStopped);
        break;
    case ESIPUAClientEvent::Connected:
        SC_Raise(conn_, ESCEvent::Connected, TSCMediaInfo{.media = kMediaTalk, .protocol = StreamProtocol::Tcp});
        break;
    case ESIPUAClientEvent::AudioWanted: data.audio = PullAudio(); break;
    case ESIPUAClientEvent::AuthRefused: EndCall(ESCEvent::AuthFailed); break;
    case ESIPUAClientEvent::Refused:
    case ESIPUAClientEvent::SendFailed:
    case ESIPUAClientEvent::Ended:
        EndCall(data.statusCode == kSipBusyHere ? ESCEvent::TalkBusy : ESCEvent::DirectionStopped);
        break;
    default: break;
    }
    return kOk;
}

TSIPUAClientAudioBuffer* SipTalk::PullAudio()
{
    packet_ = SC_PullTalkPacket(conn_);
    if (!packet_)
        return nullptr;
    TDataPacketInfo frame;
    frame.packet = packet_->data + kTalkPacketHeaderSize;
    if (packet_->length < kTalkPacketHeaderSize ||
        DataPacket_Parse(&frame, packet_->length - kTalkPacketHeaderSize) != kOk) {
        ReturnAudio();
        return nullptr;
    }

    // The time stamps follow the samples, not the moment of sending, or the server would hear our jitter as gaps.
    const uint64_t captureMs = samplesSent_ / kSamplesPerMs;
    samplesSent_ += frame.payloadLength;
    audio_ = {frame.Bytes(), frame.headerLength, static_cast<uint32_t>(captureMs / 1000),
              static_cast<uint32_t>(captureMs % 1000)};
    return &audio_;
}

void SipTalk::ReturnAudio()
{
    SC_ReturnTalkPacket(conn_, *std::exchange(packet_, nullptr));
}

} // namespace

void SC_SIP_RegisterOps()
{
    const auto create = [](TSCConn& conn) -> std::unique_ptr<TSCFamilyOps> { return std::make_unique<SipTalk>(conn); };
    SC_RegisterModule(SCModule::Sip, {.create = create});
}

} // namespace korvane
