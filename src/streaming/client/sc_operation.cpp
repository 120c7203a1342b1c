// A connection's way from set-up through start to stop, and what the families call on that way.
#include "foundation/base/trace.h"
#include "streaming/client/sc_conn.h"

namespace korvane {
namespace {

constexpr uint16_t kDefaultHttpPort = 80;

bool IsEnding(ScState state)
{
    return state == ScState::Stopping || state == ScState::Stopped;
}

bool AreTextsValid(const TSCConn& conn, const TSCConnectParam& param)
{
    if (param.host.empty() || param.host.size() > kHttpMaxHost) {
        KORVANE_TRACE(Error, &conn, "IP addr error: %s\n", param.host.c_str());
        return false;
    }
    const struct {
        const char* name;
        size_t length;
        size_t limit;
    } texts[] = {
        {"user name", param.user.size(), kHttpMaxCredential}, {"password", param.password.size(), kHttpMaxCredential},
        {"URL", param.mediaUrl.size(), kHttpMaxPath},         {"RxURL", param.rxUrl.size(), kScMaxShortUrl},
        {"TxURL", param.txUrl.size(), kScMaxShortUrl},        {"Extra Info", param.query2K.size(), kHttpMaxPath},
        {"AuthURL", param.pagePath.size(), kScMaxShortUrl}};
    for (const auto& text : texts) {
        if (text.length > text.limit) {
            KORVANE_TRACE(Error, &conn, "%s too long (%zu)\n", text.name, text.length);
            return false;
        }
    }
    return true;
}

// A family's "not mine" is the caller's bad argument.
Result FamilyResult(const TSCConn& conn, Result result)
{
    if (result != kScErrNotHandled)
        return result;
    KORVANE_TRACE(Error, &conn, "Not handled type\n");
    return kErrBadArgument;
}

Result ChooseCase(TSCConn& conn, const TSCConnectParam& param)
{
    const auto module = SC_ModuleOfFamily(param.family);
    TSCFamilyOps* family = module ? conn.Module(*module) : nullptr;
    conn.family = family;
    conn.connCase = ScCase::None;
    if (std::max({param.audioCodecs.size(), param.videoCodecs.size(), param.talkCodecs.size()}) > kScMaxCodecs)
        return kErrBadArgument;

    if (param.family == ServerFamily::Server2K) {
        if (param.protocol != StreamProtocol::Http || param.media != kMediaVideo) {
            KORVANE_TRACE(Error, &conn, "2K PM error: %u, %u\n", static_cast<unsigned>(param.protocol), param.media);
            return kErrBadArgument;
        }
        conn.connCase = ScCase::HttpStream;
        return kOk;
    }
    if (const Result result = FamilyResult(conn, family ? family->SetUp(param) : kScErrNotHandled); result != kOk)
        return result;
    if (conn.connCase == ScCase::None) {
        KORVANE_TRACE(Error, &conn, "dwCase = 0\n");
        return kErrBadArgument;
    }
    return kOk;
}

Result SetUp(TSCConn& conn, const TSCConnectParam& param)
{
    if (!AreTextsValid(conn, param))
        return kErrBadArgument;
    if (const Result result = ChooseCase(conn, param); result != kOk)
        return result;

    const Lock lock{conn.lock};
    conn.param = param;
    if (param.httpPort == 0)
        conn.param.httpPort = kDefaultHttpPort;
    conn.protocol = param.protocol;
    conn.owner = param.owner;
    const Result result = HttpClient_SetTarget(conn.http, param.host.c_str(), conn.param.httpPort, param.user.c_str(),
                                               param.password.c_str(), param.mediaUrl.c_str(), param.query2K.c_str());
    return Failed(result) ? kScErrHttpRefused : kOk;
}

Result StartCase(TSCConn& conn)
{
    const ScCase connCase = conn.connCase;
    conn.mediaReported = false;
    conn.talk = connCase == ScCase::Server456K ? conn.family.load()
                : connCase == ScCase::Server7K ? conn.Module(ScModule::Sip)
                                               : nullptr;
    // A setter of the connection's own HTTP client fails only without one.
    IgnoreResult(HttpClient_SetRTSPTunnel(conn.http, false));
    if (connCase != ScCase::HttpStream)
        return FamilyResult(conn, conn.family.load()->Start());

    // The parser finds the multipart boundary in the answer's header, so it gets that too.
    SC_SetState(conn, ScState::HttpRequest);
    return Failed(SC_StartHttp(conn, HttpRequestKind::Get, HttpStartMode::ReadBody, true)) ? kFailed : kOk;
}

// kScStopCall has been set.
void StopFamily(TSCConn& conn)
{
    if (TSCFamilyOps* family = conn.family) {
        // A family that cannot stop for want of memory stops with the connection.
        IgnoreResult(CatchOutOfMemory([&] {
            family->Stop();
            return kOk;
        }));
    }
    const Lock lock{conn.lock};
    conn.activities &= ~kScStopCall;
}

} // namespace

Result SC_SetupConnection(HSCInstance instance, HSCConn connection, const TSCConnectParam& param)
{
    if (!SC_BelongsTo(instance, connection))
        return kFailed;
    if (connection->state != ScState::Stopped) {
        KORVANE_TRACE(Error, connection, "Connection is running\n");
        return kScErrRunning;
    }
    return CatchOutOfMemory([&] { return SetUp(*connection, param); });
}

Result SC_StartConnection(HSCInstance instance, HSCConn connection)
{
    if (!SC_BelongsTo(instance, connection))
        return kFailed;
    TSCConn& conn = *connection;
    {
        const Lock lock{conn.lock};
        if (conn.connCase == ScCase::None)
            return kScErrNoCase;
        if (conn.state != ScState::Stopped)
            return kScErrRunning;
        if (conn.releasing)
            return kFailed;
        conn.state = ScState::Starting;
        conn.activities = kScStartCall;
        conn.stopIssued = false;
    }

    const Result result = CatchOutOfMemory([&] { return StartCase(conn); });
    bool stopWaits = false;
    {
        const Lock lock{conn.lock};
        if (result != kOk) {
            conn.activities = 0;
            conn.state = ScState::Stopped;
            return result;
        }
        conn.activities &= ~kScStartCall;
        stopWaits = conn.stopIssued;
    }
    if (stopWaits)
        StopFamily(conn);
    SC_CheckAllStopped(conn);
    return kOk;
}

Result SC_Disconnect(HSCInstance instance, HSCConn connection)
{
    if (!SC_BelongsTo(instance, connection))
        return kFailed;
    if (connection->state == ScState::Stopped && connection->connCase != ScCase::Server7K)
        return kOk;
    SC_StopConnection(*connection);
    return kScStopIssued;
}

void SC_StopConnection(TSCConn& conn)
{
    {
        const Lock lock{conn.lock};
        if (conn.state == ScState::Stopped || conn.stopIssued)
            return;
        KORVANE_TRACE(State, &conn, "Disconnect called\n");
        conn.stopIssued = true;
        conn.state = ScState::Stopping;
        // A stop of our own connection cannot be refused.
        IgnoreResult(HttpClient_RequestStop(conn.http));
        if (conn.getting)
            return;
        conn.activities |= kScStopCall;
        // A family is never stopped in the middle of its start: SC_StartConnection does it afterwards.
        if (conn.activities & kScStartCall)
            return;
    }
    StopFamily(conn);
    SC_CheckAllStopped(conn);
}

void SC_CheckAllStopped(TSCConn& conn)
{
    {
        const Lock lock{conn.lock};
        if (conn.state == ScState::Stopped || conn.activities != 0 || conn.httpRequests != 0)
            return;
        conn.state = ScState::Stopped;
    }
    KORVANE_TRACE(State, &conn, "stopped\n");
    SC_Notify(conn, sc_event::Stopped{});
}

bool SC_BeginActivity(TSCConn& conn, ScActivity activity)
{
    const Lock lock{conn.lock};
    if (IsEnding(conn.state))
        return false;
    conn.activities |= static_cast<uint32_t>(activity);
    return true;
}

void SC_NotifyStopped(TSCConn& conn, ScActivity activity)
{
    {
        const Lock lock{conn.lock};
        conn.activities &= ~static_cast<uint32_t>(activity);
    }
    SC_CheckAllStopped(conn);
}

bool SC_IsStopping(HSCConn connection)
{
    return !connection || IsEnding(connection->state);
}

ScState SC_GetState(const TSCConn& conn)
{
    return conn.state;
}

bool SC_SetState(TSCConn& conn, ScState state)
{
    const Lock lock{conn.lock};
    if (IsEnding(conn.state) || state == ScState::Stopped)
        return false;
    conn.state = state;
    return true;
}

TSCConnectParam SC_GetConnectParam(TSCConn& conn)
{
    const Lock lock{conn.lock};
    return conn.param;
}

ScSettings SC_GetSettings(TSCConn& conn)
{
    const Lock lock{conn.lock};
    return conn.settings;
}

ScThreadOptions SC_GetThreadOptions(TSCConn& conn)
{
    const Lock lock{conn.lock};
    return conn.threads;
}

ScCase SC_GetCase(const TSCConn& conn)
{
    return conn.connCase;
}

void SC_SetCase(TSCConn& conn, ScCase connCase)
{
    conn.connCase = connCase;
}

StreamProtocol SC_GetProtocol(const TSCConn& conn)
{
    return conn.protocol;
}

void SC_SetProtocol(TSCConn& conn, StreamProtocol protocol)
{
    conn.protocol = protocol;
}

Result SC_Raise(TSCConn& conn, const ScEvent& event)
{
    ScConnOwner* owner = conn.owner;
    return owner ? CatchOutOfMemory([&] { return owner->OnEvent(event); }) : kOk;
}

THttpRecvBuffer* SC_LendBuffer(TSCConn& conn, MediaKind kind)
{
    ScConnOwner* owner = conn.owner;
    return owner ? owner->LendBuffer(kind) : nullptr;
}

void SC_Deliver(TSCConn& conn, MediaKind kind, THttpRecvBuffer& lent, PacketHeader header)
{
    if (ScConnOwner* owner = conn.owner)
        owner->OnData(kind, lent, header);
}

void SC_DeliverPacket(TSCConn& conn, MediaKind kind, const MediaPacket& packet)
{
    if (ScConnOwner* owner = conn.owner)
        owner->OnPacket(kind, packet);
}

void SC_DeliverRtp(TSCConn& conn, MediaKind kind, const ReceivedRtp& packet)
{
    if (ScConnOwner* owner = conn.owner)
        owner->OnRtp(kind, packet);
}

THttpRecvBuffer* SC_PullTalkPacket(TSCConn& conn)
{
    ScConnOwner* owner = conn.owner;
    return owner ? owner->PullTalkPacket() : nullptr;
}

void SC_ReturnTalkPacket(TSCConn& conn, THttpRecvBuffer& packet)
{
    if (ScConnOwner* owner = conn.owner)
        owner->ReturnTalkPacket(packet);
}

} // namespace korvane
