#include "streaming/sip/sip_client.h"

#include <algorithm>
#include <utility>

#include "foundation/digest/auth.h"
#include "foundation/net/url.h"
#include "foundation/os/clock.h"
#include "foundation/os/owner.h"
#include "foundation/os/sync.h"
#include "foundation/socket/poller.h"
#include "streaming/sip/rtp_composer.h"
#include "streaming/sip/sip_media.h"
#include "streaming/sip/sip_trace.h"

namespace korvane {
namespace {

constexpr int kServerSessions = 5;
constexpr uint32_t kSignallingWaitMs = 16;
constexpr uint32_t kNoAudioWaitMs = 10;
constexpr int kMaxMessagesPerPass = 64;
constexpr uint32_t kRtpSendWaitMs = 500;

// "user@host:port"; nothing for a target that cannot be called.
std::optional<std::string> ComposeTarget(const TSIPUAClientRequestURI& target)
{
    if (target.userName.empty() || HasControlCharacter(target.userName)) {
        SIP_TRACE("[SIPUAClient_SendOptions] Invalid request URI name or domain\r\n");
        return std::nullopt;
    }
    if (!ParseDottedIpv4(target.domain)) {
        SIP_TRACE("[SIPUAClient_SendOptions] URI domain must be IP format now\r\n");
        return std::nullopt;
    }
    return UrlEncode(target.userName, UrlEncoding::Unreserved) + '@' + target.domain +
           (target.port != 0 ? ':' + std::to_string(target.port) : "");
}

uint64_t LocalTimeMs()
{
    uint32_t seconds = 0;
    uint32_t milliseconds = 0;
    OSTime_GetLocalTime(&seconds, &milliseconds);
    return uint64_t{seconds} * 1000 + milliseconds;
}

const char* MissingOption(const TSIPUAClientInitOptions& options)
{
    if (options.local.Ipv4Value() == 0)
        return "local IP";
    if (options.uriUserName.empty())
        return "URI name";
    if (options.uriDomain.empty())
        return "URI domain";
    return options.rtpAudioPort == 0 ? "RTP audio port" : nullptr;
}

// The release for the client's owner, which has nobody to tell of a failure.
void CloseAgent(HSIPUA agent)
{
    IgnoreResult(SIPUA_Release(&agent));
}

} // namespace

class TSIPUAClient {
public:
    Result Open(const TSIPUAClientInitOptions& options);
    void SetCallback(SIPUAClientEventProc callback, void* context);
    Result SendOptions(const std::string& target);
    Result Dial(const std::string& target, const SocketAddress& host, const TSIPUAClientSDPParams& media,
                const TSIPUAClientCredentials* credentials);
    Result HangUp();
    bool AwaitsCallResponse() { return SIPUA_AwaitsCallResponse(agent_.get()); }
    Result Process();

private:
    enum class CallState { Idle, Inviting, Connected, HangingUp };

    struct Call {
        CallState state = CallState::Idle;
        std::string target;
        SocketAddress host;
        TSIPUAClientSDPParams media;
        std::string offer; // as we made it, and stand by for the whole call
        uint32_t sessionNumber = 0;
        uint32_t sessionId = 0;
        Socket rtpSocket;
        SocketAddress rtpPeer;
        TRtpComposerSession composer;
    };

    struct PendingEvent {
        ESIPUAClientEvent event;
        SipUaClientEventData data;
    };

    Result OnAgentEvent(ESIPUACallbackType type, SipUaCallbackData& data);
    void OnRequestFailed(ESIPUAClientEvent event, const SipUaCallbackData& request);
    void OnAccepted(const SipUaCallbackData& answer);
    Result OnReoffer(SipUaCallbackData& reoffer);
    void ResetCall(CallState state) { call_ = {.state = state}; }
    void Post(ESIPUAClientEvent event, const SipUaCallbackData& data = {});

    void RunAgent();
    void RaisePendingEvents();
    Result Raise(ESIPUAClientEvent event, SipUaClientEventData& data);
    bool IsSendingAudio();
    void SendRtp(const TSIPUAClientAudioBuffer& audio);
    Result ReceiveSip(uint32_t waitMs);

    SocketAddress localRtp_;

    CritSec lock_; // guards what follows; taken before the agent's
    SIPUAClientEventProc callback_ = nullptr;
    void* callbackContext_ = nullptr;
    std::string optionsTarget_;
    Call call_;
    std::vector<PendingEvent> pendingEvents_;
    // Last, so that the agent is released before the members above, which its callbacks use.
    Owner<HSIPUA, CloseAgent> agent_;
};

Result TSIPUAClient::Open(const TSIPUAClientInitOptions& options)
{
    localRtp_ = options.local.WithPort(options.rtpAudioPort);
    const TSIPUAInitOptions agentOptions{.serverSessions = kServerSessions,
                                         .clientSessions = 1,
                                         .serverTransport = SipTransportKind::Both,
                                         .clientTransport = options.transport,
                                         .local = options.local,
                                         .publicAddress = options.publicAddress,
                                         .remote = options.remote,
                                         .uriUserName = options.uriUserName,
                                         .uriDomain = options.uriDomain,
                                         .userName = options.userName,
                                         .password = options.password,
                                         .clock = options.clock};
    const SocketKind kind = options.transport == SipTransportKind::Tcp ? SocketKind::Tcp : SocketKind::Udp;
    Result result = SIPUA_Initial(agent_.put(), &agentOptions);
    if (result == kOk)
        result = SIPUA_SetSocket(agent_.get(), Socket::Open(AddressFamily::Ipv4, kind));
    if (result != kOk) {
        SIP_TRACE("[SIPUAClient_Initial] Initial SIP UA module failed (%08x)\r\n", result);
        return kFailed;
    }
    const SipUaCallback forward = [](void* self, ESIPUACallbackType type, SipUaCallbackData& data) {
        return static_cast<TSIPUAClient*>(self)->OnAgentEvent(type, data);
    };
    return SIPUA_SetCallback(agent_.get(), forward, this);
}

void TSIPUAClient::SetCallback(SIPUAClientEventProc callback, void* context)
{
    const Lock lock{lock_};
    callback_ = callback;
    callbackContext_ = context;
}

Result TSIPUAClient::SendOptions(const std::string& target)
{
    const Lock lock{lock_};
    optionsTarget_ = target;
    if (SIPUA_Options(agent_.get(), target) == kOk)
        return kOk;
    SIP_TRACE("[SIPUAClient_SendOptions] SIPUA_Options failed\r\n");
    return kFailed;
}

Result TSIPUAClient::Dial(const std::string& target, const SocketAddress& host, const TSIPUAClientSDPParams& media,
                          const TSIPUAClientCredentials* credentials)
{
    const Lock lock{lock_};
    if (call_.state != CallState::Idle) {
        SIP_TRACE("[SIPUAClient_Dial] Session has been created\r\n");
        return kFailed;
    }
    const bool hasCredentials = credentials && !(credentials->userName.empty() && credentials->password.empty());
    if (hasCredentials && SIPUA_SetCredentials(agent_.get(), credentials->userName, credentials->password) != kOk)
        return kErrBadArgument;

    Call call{CallState::Inviting, target, host, media};
    call.sessionNumber = OSTime_GetTickMs();
    call.offer = SIPUAClient_ComposeSDP(localRtp_, media, call.sessionNumber, LocalTimeMs());
    if (SIPUA_Invite(agent_.get(), target, call.offer) != kOk) {
        SIP_TRACE("[SIPUAClient_Dial] SIPUA_Invite failed\r\n");
        return kFailed;
    }
    call_ = std::move(call);
    return kOk;
}

Result TSIPUAClient::HangUp()
{
    const Lock lock{lock_};
    Result result = kFailed;
    if (call_.state == CallState::Connected) {
        result = SIPUA_RemoveDialog(agent_.get(), call_.sessionId);
        ResetCall(CallState::HangingUp);
    } else if (call_.state == CallState::Inviting) {
        result = SIPUA_Cancel(agent_.get(), call_.target);
        ResetCall(CallState::Idle);
    } else {
        SIP_TRACE("[SIPUAClient_HangUp] No session or ICT now\r\n");
    }
    return result == kOk ? kOk : kFailed;
}

void TSIPUAClient::Post(ESIPUAClientEvent event, const SipUaCallbackData& data)
{
    pendingEvents_.push_back({event, {data.method, data.target, data.statusCode}});
}

Result TSIPUAClient::OnAgentEvent(ESIPUACallbackType type, SipUaCallbackData& data)
{
    switch (type) {
    case ESIPUACallbackType::OptionsAnswered:
        if (data.target == optionsTarget_)
            Post(ESIPUAClientEvent::OptionsAnswered);
        return kOk;
    case ESIPUACallbackType::InviteAccepted: OnAccepted(data); return kOk;
    case ESIPUACallbackType::Reoffer: return OnReoffer(data);
    case ESIPUACallbackType::InviteRefused: OnRequestFailed(ESIPUAClientEvent::Refused, data); return kOk;
    case ESIPUACallbackType::AuthRefused: OnRequestFailed(ESIPUAClientEvent::AuthRefused, data); return kOk;
    case ESIPUACallbackType::SendFailed: OnRequestFailed(ESIPUAClientEvent::SendFailed, data); return kOk;
    case ESIPUACallbackType::DialogEnded:
        if (data.sessionId == call_.sessionId)
            ResetCall(CallState::HangingUp);
        return kOk;
    case ESIPUACallbackType::EarlyDialog:
    case ESIPUACallbackType::ByeSent: return kOk;
    default: // above all SdpRequest: we answer no calls
        return kFailed;
    }
}

void TSIPUAClient::OnRequestFailed(ESIPUAClientEvent event, const SipUaCallbackData& request)
{
    const bool ourCall = request.method == kSipInvite && request.target == call_.target;
    if (ourCall || (request.method == kSipOptions && request.target == optionsTarget_))
        Post(event, request);
    if (ourCall)
        ResetCall(CallState::Idle);
}

void TSIPUAClient::OnAccepted(const SipUaCallbackData& answer)
{
    const auto rtpPeer = SIPUAClient_SDPExchange(answer.body, call_.host);
    if (!rtpPeer)
        Post(ESIPUAClientEvent::AnswerUnusable);
    else if (call_.media.audioPresent)
        call_.rtpSocket = Socket::Open(AddressFamily::Ipv4, SocketKind::Udp);

    if (!rtpPeer || (call_.media.audioPresent && !call_.rtpSocket)) {
        // A dialog that is already gone needs no removing.
        IgnoreResult(SIPUA_RemoveDialog(agent_.get(), answer.sessionId));
        return ResetCall(CallState::HangingUp);
    }
    call_.state = CallState::Connected;
    call_.sessionId = answer.sessionId;
    call_.rtpPeer = *rtpPeer;
    // Setting up a session that exists cannot fail.
    IgnoreResult(RTPRTCP_InitSession(&call_.composer, {.payloadType = SIPUAClient_PayloadType(call_.media.codec),
                                                       .clockRate = call_.media.clockRate,
                                                       .ssrc = call_.sessionNumber,
                                                       .localHost = localRtp_}));
    Post(ESIPUAClientEvent::Connected);
}

// The peer may offer anew within the call, to move where it takes the sound or only to refresh the session. Our side
// stays as we offered it, and the sound goes where the new offer asks; an offer without it in our format is refused.
Result TSIPUAClient::OnReoffer(SipUaCallbackData& reoffer)
{
    if (call_.state != CallState::Connected || reoffer.sessionId != call_.sessionId)
        return kFailed;
    if (!reoffer.body.empty()) { // else the peer takes our offer as it stands, and answers in its ACK
        const auto rtpPeer = SIPUAClient_TakeReoffer(reoffer.body, call_.host, call_.media.codec);
        if (!rtpPeer)
            return kFailed;
        call_.rtpPeer = *rtpPeer;
    }
    reoffer.body = call_.offer;
    return kOk;
}

void TSIPUAClient::RunAgent()
{
    const Lock lock{lock_};
    // A call that was hanging up before this pass has its BYE, or the 200 for the peer's, sent by the end of it.
    const bool wasHangingUp = call_.state == CallState::HangingUp;
    // Each step reports its failures through the agent's callbacks.
    IgnoreResult(SIPUA_CommandDeQueue(agent_.get()));
    IgnoreResult(SIPUA_TimerCheck(agent_.get()));
    IgnoreResult(SIPUA_ExecuteFSM(agent_.get()));
    if (wasHangingUp) {
        ResetCall(CallState::Idle);
        Post(ESIPUAClientEvent::Ended);
    }
}

Result TSIPUAClient::Raise(ESIPUAClientEvent event, SipUaClientEventData& data)
{
    std::unique_lock lock{lock_};
    const SIPUAClientEventProc callback = callback_;
    void* const context = callbackContext_;
    lock.unlock();
    return callback ? callback(context, event, data) : kOk;
}

void TSIPUAClient::RaisePendingEvents()
{
    std::unique_lock lock{lock_};
    std::vector<PendingEvent> events = std::exchange(pendingEvents_, {});
    lock.unlock();
    for (PendingEvent& pending : events)
        // The owner's answers to these events change nothing here.
        IgnoreResult(Raise(pending.event, pending.data));
}

bool TSIPUAClient::IsSendingAudio()
{
    const Lock lock{lock_};
    return call_.rtpSocket.Valid();
}

// A packet that cannot be sent is lost, like any other datagram.
void TSIPUAClient::SendRtp(const TSIPUAClientAudioBuffer& audio)
{
    const Lock lock{lock_};
    TRtpSendPacket packet{.buffer = audio.data,
                          .offset = audio.payloadOffset,
                          .captureSeconds = audio.captureSeconds,
                          .captureMilliseconds = audio.captureMilliseconds};
    if (!call_.rtpSocket || RTPRTCP_ComposeRTP(&call_.composer, packet) != kOk)
        return;
    const ByteView datagram = packet.buffer.subspan(packet.offset);
    if (call_.rtpSocket.SendTo(datagram, call_.rtpPeer).status == IoStatus::WouldBlock &&
        call_.rtpSocket.WaitWritable(kRtpSendWaitMs) == WaitStatus::Ready)
        call_.rtpSocket.SendTo(datagram, call_.rtpPeer);
}

// Anyone may send to our port, as fast as they like. A pass takes in all that has come, and runs each message through
// the agent at once, or the peer's messages would wait behind theirs, and be lost once the socket's buffer is full.
Result TSIPUAClient::ReceiveSip(uint32_t waitMs)
{
    const SocketHandle socket = SIPUA_GetSocket(agent_.get());
    SocketPoller poller;
    poller.Add(socket);
    for (int taken = 0; taken < kMaxMessagesPerPass; ++taken, waitMs = 0) {
        const WaitStatus status = poller.Wait(waitMs);
        if (status == WaitStatus::Failed) {
            SIP_TRACE("[SIPUAClient_StateRoutine_Transport] select failed (%d)\r\n", LastSocketError());
            return kFailed;
        }
        if (status != WaitStatus::Ready)
            return kOk;
        const Lock lock{lock_};
        if (SIPUA_RecvSIPMessage(agent_.get(), socket) != kOk)
            return kFailed;
        // Each step reports its failures through the agent's callbacks.
        IgnoreResult(SIPUA_ExecuteFSM(agent_.get()));
    }
    return kOk;
}

Result TSIPUAClient::Process()
{
    RunAgent();
    RaisePendingEvents();
    if (!IsSendingAudio())
        return ReceiveSip(kSignallingWaitMs);

    // An application that waits for its sound spends the pass there. Waiting on the socket as well would hold sound
    // that comes meanwhile, for as long again.
    SipUaClientEventData data;
    const uint64_t asked = OSTime_GetTickMs64();
    if (Raise(ESIPUAClientEvent::AudioWanted, data) != kOk || !data.audio) {
        const uint64_t spentMs = OSTime_GetTickMs64() - asked;
        return ReceiveSip(static_cast<uint32_t>(kNoAudioWaitMs - std::min<uint64_t>(spentMs, kNoAudioWaitMs)));
    }
    SendRtp(*data.audio);
    const bool givenBack = Raise(ESIPUAClientEvent::AudioDone, data) == kOk;
    return ReceiveSip(0) == kOk && givenBack ? kOk : kFailed;
}

Result SIPUAClient_Initial(HSIPUAClient* client, const TSIPUAClientInitOptions* options)
{
    if (!client || !options)
        return kErrBadArgument;
    *client = nullptr;
    if (options->version != kSipClientVersion)
        return kErrBadVersion;
    if (const char* missing = MissingOption(*options)) {
        SIP_TRACE("[SIPUAClient_Initial] Need %s\r\n", missing);
        return kErrBadArgument;
    }
    return CatchOutOfMemory([&] {
        auto created = std::make_unique<TSIPUAClient>();
        const Result result = created->Open(*options);
        if (result == kOk)
            *client = created.release();
        return result;
    });
}

Result SIPUAClient_Release(HSIPUAClient* client)
{
    if (!client)
        return kErrBadArgument;
    delete std::exchange(*client, nullptr);
    return kOk;
}

void SIPUAClient_Close(HSIPUAClient client)
{
    IgnoreResult(SIPUAClient_Release(&client));
}

Result SIPUAClient_SetCallback(HSIPUAClient client, SIPUAClientEventProc callback, void* context)
{
    if (!client || !callback)
        return kErrBadArgument;
    client->SetCallback(callback, context);
    return kOk;
}

Result SIPUAClient_SendOptions(HSIPUAClient client, const TSIPUAClientRequestURI* target)
{
    if (!client || !target)
        return kErrBadArgument;
    return CatchOutOfMemory([&] {
        const auto text = ComposeTarget(*target);
        return text ? client->SendOptions(*text) : kErrBadArgument;
    });
}

Result SIPUAClient_Dial(HSIPUAClient client, const TSIPUAClientRequestURI* target, const TSIPUAClientSDPParams* media,
                        const TSIPUAClientCredentials* credentials)
{
    if (!client || !target || !media)
        return kErrBadArgument;
    return CatchOutOfMemory([&] {
        const auto text = ComposeTarget(*target);
        if (!text)
            return kErrBadArgument;
        return client->Dial(*text, SocketAddress::Ipv4(*ParseDottedIpv4(target->domain)), *media, credentials);
    });
}

Result SIPUAClient_HangUp(HSIPUAClient client)
{
    return client ? client->HangUp() : kErrBadArgument;
}

bool SIPUAClient_AwaitsCallResponse(HSIPUAClient client)
{
    return client && client->AwaitsCallResponse();
}

Result SIPUAClient_Process(HSIPUAClient client)
{
    return client ? CatchOutOfMemory([&] { return client->Process(); }) : kErrBadArgument;
}

} // namespace korvane
