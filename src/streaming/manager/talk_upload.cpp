#include "streaming/manager/talk_upload.h"

#include <utility>

#include "streaming/manager/connection.h"
#include "streaming/manager/talk_queue.h"
#include "streaming/sip/sc_operation_sip.h"

namespace korvane {
namespace {

constexpr std::string_view kSipPage = "/cgi-bin/viewer/getparam.cgi?system_info_serialnumber&network_sip_port";
constexpr int kMaxPageRepeats = 3;
constexpr uint32_t kSipPacketMs = 80;
constexpr uint32_t k456KPacketMs = 100;

// A status callback may stop talk, but the page's thread cannot wait for itself.
thread_local bool insidePageCompletion = false;

template <typename Event>
bool IsAboutUpstream(const ScEvent& event)
{
    const auto* each = std::get_if<Event>(&event);
    return each && each->direction == StreamDirection::Upstream;
}

// Whether the event is one of these, about the upstream.
template <typename... Events>
bool ConcernsUpstream(const ScEvent& event)
{
    return (IsAboutUpstream<Events>(event) || ...);
}

// Events that end talk, and have a talk status of their own.
bool EndsTalkWithItsStatus(const ScEvent& event)
{
    const auto* forbidden = std::get_if<sc_event::AudioModeForbids>(&event);
    return std::holds_alternative<sc_event::TalkBusy>(event) ||
           (forbidden && forbidden->refusal.direction == StreamDirection::Upstream) ||
           ConcernsUpstream<sc_event::DirectionStopped, sc_event::AuthFailed>(event);
}

// Events that end talk, and have no talk status of their own.
bool EndsTalkUnreported(const ScEvent& event)
{
    return std::holds_alternative<sc_event::UpstreamFailed>(event) ||
           ConcernsUpstream<sc_event::AudioNotAuthorized, sc_event::AudioCodecRefused, sc_event::VideoCodecRefused>(
               event);
}

// Under the connection's lock. SIP takes host and login from the set-up, also when no stream is to run.
Result SetUpWithoutStream(TStreamMgrConn& conn)
{
    const ConnSettings& settings = conn.settings;
    return SC_SetupConnection(conn.instance, conn.sc,
                              {.host = settings.host,
                               .httpPort = settings.EffectiveHttpPort(),
                               .user = settings.user,
                               .password = settings.password,
                               .mediaUrl = "/FakeUrl",
                               .family = ServerFamily::Server7K,
                               .owner = &conn});
}

class ConnTalkUpload final : public TalkUpload {
public:
    explicit ConnTalkUpload(TStreamMgrConn& conn) : conn_{conn} {}

    Result Prepare(ServerFamily family) override;
    void OnEvent(const ScEvent& event) override;
    Result Start() override;
    Result Send(const MediaFrame& frame) override { return queue_.Send(frame.bytes); }
    Result Stop() override;
    // Clean-up: talk stops in any case.
    void Release() override { IgnoreResult(Stop()); }
    THttpRecvBuffer* PullPacket() override { return queue_.Pull(); }
    void ReturnPacket(THttpRecvBuffer& packet) override { queue_.Return(packet); }

private:
    enum class Phase { Idle, ReadingSipPage, Running };

    Phase BecomeIdle();
    Result StartUpstream(Phase from);
    Result RequestSipPage();
    bool RepeatSipPage();
    void OnSipPageDone(std::optional<ESCEvent> failure, std::string_view answer);

    TStreamMgrConn& conn_;
    TalkQueue queue_;

    CritSec lock_; // taken before the connection's, and never held across a status or a wait
    ServerFamily family_ = ServerFamily::Unknown;
    Phase phase_ = Phase::Idle;
    bool upstreamStarted_ = false; // also after it has ended by itself, until it is stopped
    uint32_t stopCount_ = 0;
    HSCConn pageClient_ = nullptr; // a second connection, because the stream occupies the first
    int pageRepeats_ = 0;
};

Result ConnTalkUpload::Prepare(ServerFamily family)
{
    const Lock lock{lock_};
    family_ = family;
    return kOk;
}

// Returns the phase that has ended.
ConnTalkUpload::Phase ConnTalkUpload::BecomeIdle()
{
    const Lock lock{lock_};
    queue_.Close();
    return std::exchange(phase_, Phase::Idle);
}

void ConnTalkUpload::OnEvent(const ScEvent& event)
{
    if (std::holds_alternative<sc_event::Stopped>(event)) {
        // The run has stopped: talk ends in any case.
        IgnoreResult(Prepare(ServerFamily::Unknown));
        IgnoreResult(Stop());
    } else if (EndsTalkWithItsStatus(event)) {
        BecomeIdle();
    } else if (EndsTalkUnreported(event) && BecomeIdle() == Phase::Running) {
        // The microphone must not stay open.
        conn_.Notify(stream_status::TalkEnded{});
    }
}

Result ConnTalkUpload::Start()
{
    std::unique_lock lock{lock_};
    if (phase_ != Phase::Idle)
        return kOk;
    std::unique_lock connLock{conn_.lock};
    const bool readPage = conn_.settings.sipTalk || (family_ == ServerFamily::Server7K && conn_.run.sip.port == 0);
    connLock.unlock();

    if (readPage) {
        pageRepeats_ = 0;
        const Result result = RequestSipPage();
        if (result == kOk)
            phase_ = Phase::ReadingSipPage;
        return result;
    }
    if (family_ == ServerFamily::Unknown)
        return kFailed; // not connected, or to a family that has no upstream

    const uint32_t stopsBefore = stopCount_;
    lock.unlock();
    if (StartUpstream(Phase::Idle) != kOk)
        return kFailed;
    // A stop on another thread may have come just too early to catch the upstream.
    lock.lock();
    const bool missed = stopCount_ != stopsBefore && phase_ == Phase::Idle;
    lock.unlock();
    if (missed)
        // Talk ends in any case.
        IgnoreResult(SC_StopTalk(conn_.instance, conn_.sc));
    return kOk;
}

// Does nothing when the phase has changed meanwhile.
Result ConnTalkUpload::StartUpstream(Phase from)
{
    {
        const Lock lock{lock_};
        if (phase_ != from)
            return kOk;
        const Lock connLock{conn_.lock};
        const SipIdentity& sip = conn_.run.sip;
        // Options of our own client fail only without one.
        IgnoreResult(SC_SetParam(conn_.instance, conn_.sc, sc_param::SipTarget{sip.serialNumber, sip.port}));
        const bool overSip = family_ != ServerFamily::Server456K || conn_.settings.sipTalk;
        queue_.Open({conn_.settings.talkCallback, conn_.settings.talkContext, overSip ? kSipPacketMs : k456KPacketMs});
        phase_ = Phase::Running;
        upstreamStarted_ = true;
    }
    const Result result = SC_StartTalk(conn_.instance, conn_.sc);
    if (result != kOk)
        BecomeIdle();
    return result;
}

Result ConnTalkUpload::Stop()
{
    std::unique_lock lock{lock_};
    ++stopCount_;
    const Phase ended = BecomeIdle();
    const HSCConn pageClient = insidePageCompletion ? nullptr : std::exchange(pageClient_, nullptr);
    const bool upstreamStarted = std::exchange(upstreamStarted_, false);
    lock.unlock();

    // First, because the page's completion may be starting the upstream right now.
    if (pageClient)
        // Clean-up: the page's client is gone in any case.
        IgnoreResult(SC_ReleaseConnection(conn_.instance, pageClient));
    if (ended == Phase::ReadingSipPage)
        conn_.Notify(stream_status::TalkEnded{});
    return upstreamStarted ? SC_StopTalk(conn_.instance, conn_.sc) : kOk;
}

// Under the lock.
Result ConnTalkUpload::RequestSipPage()
{
    if (!pageClient_)
        pageClient_ = SC_CreateConnection(conn_.instance);
    if (!pageClient_)
        return kFailed;
    {
        const Lock connLock{conn_.lock};
        const ConnSettings& settings = conn_.settings;
        if (SC_SetServer(conn_.instance, pageClient_, settings.host.c_str(), settings.user.c_str(),
                         settings.password.c_str(), settings.EffectiveHttpPort()) != kOk)
            return kFailed;
        if (conn_.phase == ConnPhase::Closed && SetUpWithoutStream(conn_) != kOk)
            return kFailed;
        // Options of our own client fail only without one.
        IgnoreResult(SC_SetProxyCredentials(conn_.instance, pageClient_, settings.proxyUser.c_str(),
                                            settings.proxyPassword.c_str()));
        IgnoreResult(
            SC_SetTransportFactory(conn_.instance, pageClient_, settings.transportContext, settings.transportFactory));
    }
    const ScGetCompletion completion = [](void* self, std::optional<ESCEvent> failure, std::string_view answer) {
        insidePageCompletion = true;
        // Without memory the page's answer is lost, as that of a page that did not answer.
        IgnoreResult(
            CatchOutOfMemory([&] { return static_cast<ConnTalkUpload*>(self)->OnSipPageDone(failure, answer), kOk; }));
        insidePageCompletion = false;
    };
    return SC_HttpGet(conn_.instance, pageClient_, {kSipPage, kCgiAnswerLimit, completion, this});
}

bool ConnTalkUpload::RepeatSipPage()
{
    const Lock lock{lock_};
    if (phase_ != Phase::ReadingSipPage || pageRepeats_++ == kMaxPageRepeats)
        return false;
    // Options of our own client fail only without one.
    IgnoreResult(SC_SetParam(conn_.instance, pageClient_, sc_param::ForceIpv4{true}));
    return RequestSipPage() == kOk;
}

void ConnTalkUpload::OnSipPageDone(std::optional<ESCEvent> failure, std::string_view answer)
{
    if (failure == ESCEvent::RetryWithIpv4 && RepeatSipPage())
        return;

    const SipIdentity sip = failure ? SipIdentity{} : StreamMgr_ParseSipParams(answer);
    Result error = kOk;
    if (sip.port != 0) {
        {
            const Lock connLock{conn_.lock};
            conn_.run.sip = sip;
        }
        error = StartUpstream(Phase::ReadingSipPage);
        if (error == kOk)
            return;
    } else {
        const Lock lock{lock_};
        if (phase_ != Phase::ReadingSipPage)
            return;
        BecomeIdle();
    }

    if (failure)
        StreamMgr_ReportCgiFailure(conn_, *failure);
    else
        conn_.ReportFailure(error);
    conn_.Notify(stream_status::TalkEnded{});
}

} // namespace

void StreamMgr_RegisterSIPModule()
{
    SC_SIP_RegisterOps();
    StreamMgr_RegisterTalkUpload(
        [](TStreamMgrConn& conn) -> std::unique_ptr<TalkUpload> { return std::make_unique<ConnTalkUpload>(conn); });
}

} // namespace korvane
