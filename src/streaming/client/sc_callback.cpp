// The connection's HTTP requests: the picture stream, the one-shot GET, and those that the families make. All
// callbacks run on the HTTP client's thread.
#include "foundation/packet/codec_id.h"
#include "streaming/client/sc_conn.h"

#include <utility>

namespace korvane {
namespace {

constexpr size_t kMaxGetPath = 1023;

TSCConn& ConnOf(void* context)
{
    return *static_cast<TSCConn*>(context);
}

bool AnswerIsVideo(const TSCConn& conn)
{
    const ScCase connCase = conn.connCase;
    return !conn.getting && (connCase == ScCase::HttpWithSession || connCase == ScCase::HttpStream);
}

// Gives the family a turn; false when there is none. A family that runs out of memory cannot go on.
template <typename Call>
bool TellFamily(TSCConn& conn, Call call)
{
    TSCFamilyOps* family = conn.family;
    if (!family || conn.getting)
        return false;
    try {
        call(*family);
    } catch (const std::bad_alloc&) {
        SC_Notify(conn, sc_event::OutOfResources{});
        SC_StopConnection(conn);
    }
    return true;
}

THttpRecvBuffer* OnHttpBuffer(void* context)
{
    TSCConn& conn = ConnOf(context);
    if (conn.state == ScState::MediaRunning && AnswerIsVideo(conn))
        return SC_LendBuffer(conn, MediaKind::Video);
    uint8_t* const bytes = conn.ownBytes.data();
    conn.ownBuffer = {.data = bytes, .start = bytes, .capacity = static_cast<uint32_t>(conn.ownBytes.size())};
    return &conn.ownBuffer;
}

void OnHttpData(void* context, THttpRecvBuffer* buffer)
{
    TSCConn& conn = ConnOf(context);
    if (buffer != &conn.ownBuffer) {
        SC_Deliver(conn, MediaKind::Video, *buffer);
    } else if (buffer->length != 0 && AnswerIsVideo(conn)) {
        // Pictures that came before the pool lent a buffer are parsed where they lie.
        SC_DeliverPacket(conn, MediaKind::Video, {.bytes = {buffer->data, buffer->length}});
    } else if (conn.state == ScState::HttpRequest) {
        const size_t limit = conn.getting ? std::min(conn.get.request.answerLimit, kScMaxPage) : kScMaxAnswer;
        const size_t room = limit - conn.answer.size();
        conn.answer.append(AsText({buffer->data, buffer->length}).substr(0, room));
        // The rest is of no use, and may have no end.
        if (buffer->length > room) {
            conn.answerCut = conn.endedAtLimit = true;
            // A stop of our own connection cannot be refused.
            IgnoreResult(HttpClient_RequestStop(conn.http));
        }
    }
}

void OnHttpSocket(void* context, const HttpConnectedSocket& connected)
{
    SockLibRef channel{connected.channel};
    TellFamily(ConnOf(context), [&](TSCFamilyOps& family) { family.OnHttpSocket(std::move(channel), connected); });
}

Result OnHttpHeader(void* context, const char* text)
{
    TellFamily(ConnOf(context), [&](TSCFamilyOps& family) { family.OnHttpHeader(text ? text : ""); });
    return kOk;
}

void OnGetStatus(TSCConn& conn, HttpStatus status)
{
    conn.get.accepted |= status == HttpStatus::Accepted;
    if (const auto failure = SC_EventOfHttpFailure(status)) {
        conn.get.failure = CodeOf(*failure);
        SC_SetState(conn, ScState::Stopping);
    }
}

void CompleteGet(TSCConn& conn)
{
    // The completion may start the next request, which uses the connection's answer and GET state anew.
    ScGetState get = conn.get;
    std::array<char, kScMaxPage> copy;
    const std::string_view answer{copy.data(), conn.answer.copy(copy.data(), copy.size())};
    {
        const Lock lock{conn.lock};
        if (!get.failure && (!get.accepted || conn.stopIssued))
            get.failure = ESCEvent::ConnectFailed;
        conn.getting = false;
        conn.state = ScState::Stopped;
    }
    if (get.request.completion)
        get.request.completion(get.request.context, get.failure, answer);
}

void OnStreamAccepted(TSCConn& conn)
{
    if (!conn.mediaReported) {
        const CodecId codec = conn.family ? CodecId::H263 : CodecId::Jpeg;
        SC_Notify(conn, sc_event::Authorized{});
        SC_Notify(conn, sc_event::Connected{ScMediaInfo{kMediaVideo, conn.protocol, CodecId::None, codec}});
    }
    SC_SetState(conn, ScState::MediaRunning);
}

void OnRunStatus(TSCConn& conn, HttpStatus status)
{
    bool handled = false;
    TellFamily(conn, [&](TSCFamilyOps& family) { handled = family.OnHttpStatus(status); });
    if (handled)
        return;
    if (const auto failure = SC_EventOfHttpFailure(status)) {
        SC_SetState(conn, ScState::Stopping);
        SC_Notify(conn, *failure);
    } else if (status == HttpStatus::Accepted && AnswerIsVideo(conn)) {
        OnStreamAccepted(conn);
    } else if (status == HttpStatus::AnswerEnded && AnswerIsVideo(conn)) {
        SC_SetState(conn, ScState::Stopping);
        SC_Notify(conn, sc_event::AnswerEnded{});
    }
}

void OnRequestEnded(TSCConn& conn)
{
    if (std::exchange(conn.endedAtLimit, false) && !conn.getting && !SC_IsStopping(&conn))
        OnRunStatus(conn, HttpStatus::AnswerEnded);
    if (conn.getting) {
        CompleteGet(conn);
    } else {
        TellFamily(conn, [](TSCFamilyOps& family) { family.OnHttpEnded(); });
        // A failed request takes the family's channels down with it.
        if (conn.state == ScState::Stopping)
            SC_StopConnection(conn);
    }
    {
        const Lock lock{conn.lock};
        --conn.httpRequests;
        conn.requestEnded.NotifyAll();
    }
    SC_CheckAllStopped(conn);
}

void OnHttpStatus(void* context, HttpStatus status)
{
    TSCConn& conn = ConnOf(context);
    if (status == HttpStatus::RequestEnded)
        OnRequestEnded(conn);
    else if (conn.getting)
        OnGetStatus(conn, status);
    else
        OnRunStatus(conn, status);
}

Result StartGet(TSCConn& conn, const TSCGetRequest& request)
{
    const std::string path{request.path};
    const Lock lock{conn.lock};
    if (conn.state != ScState::Stopped)
        return kScErrRunning;
    if (conn.releasing || Failed(HttpClient_SetURL(conn.http, path.c_str(), "")))
        return kFailed;
    // Setters of the connection's own HTTP client fail only without one.
    IgnoreResult(HttpClient_SetRTSPTunnel(conn.http, false));
    conn.get = {request};
    conn.getting = true;
    conn.stopIssued = false;
    conn.state = ScState::HttpRequest;
    if (!Failed(SC_StartHttp(conn, HttpRequestKind::Get, HttpStartMode::ReadBody)))
        return kOk;
    conn.getting = false;
    conn.state = ScState::Stopped;
    return kFailed;
}

} // namespace

void SC_InstallHttpCallbacks(TSCConn& conn)
{
    // Setters of the connection's own HTTP client fail only without one.
    IgnoreResult(HttpClient_SetBufferCallback(conn.http, OnHttpBuffer, &conn));
    IgnoreResult(HttpClient_SetDataCallback(conn.http, OnHttpData, &conn));
    IgnoreResult(HttpClient_SetStatusCallback(conn.http, OnHttpStatus, &conn));
    IgnoreResult(HttpClient_SetSocketCallback(conn.http, OnHttpSocket, &conn));
    IgnoreResult(HttpClient_SetHeaderCallback(conn.http, OnHttpHeader, &conn));
}

std::optional<ScEvent> SC_EventOfHttpFailure(HttpStatus status)
{
    constexpr std::pair<HttpStatus, ScEvent> kEvents[] = {
        {HttpStatus::AuthFailed, sc_event::AuthFailed{}},
        // The host can mend neither, and is told in the same way.
        {HttpStatus::LoginUnsupported, sc_event::AuthFailed{}},
        {HttpStatus::ConnectFailed, sc_event::ConnectFailed{}},
        {HttpStatus::SendFailed, sc_event::SendFailed{}},
        {HttpStatus::ReceiveFailed, sc_event::ReceiveFailed{}},
        {HttpStatus::Idle, sc_event::Timeout{}},
        {HttpStatus::Unavailable, sc_event::ConnectionLimit{}},
        {HttpStatus::NotFound, sc_event::WrongServerType{}},
        {HttpStatus::ProxyAuthFailed, sc_event::ProxyAuthFailed{}},
        {HttpStatus::RetryWithIpv4, sc_event::RetryWithIpv4{}},
        {HttpStatus::HostNotResolved, sc_event::HostNotResolved{}},
    };
    for (const auto& [failure, event] : kEvents) {
        if (failure == status)
            return event;
    }
    return std::nullopt;
}

Result SC_StartHttp(TSCConn& conn, HttpRequestKind kind, HttpStartMode mode, bool rawDelivery)
{
    // Under the lock, so that a stop comes either before the request or in time to end it.
    const Lock lock{conn.lock};
    if (SC_IsStopping(&conn))
        return kScErrNotRunning;
    // Only a request that reads a body has an answer; the others may overlap the end of the one before.
    if (mode != HttpStartMode::HandOver) {
        conn.answer.clear();
        conn.answerCut = false;
    }
    // Setters of the connection's own HTTP client fail only without one, and then the start fails.
    IgnoreResult(HttpClient_SetRequestKind(conn.http, kind));
    IgnoreResult(HttpClient_SetForceIPv4(conn.http, conn.settings.forceIpv4));
    if (Failed(HttpClient_Start(conn.http, mode, rawDelivery)))
        return kFailed;
    ++conn.httpRequests;
    return kOk;
}

Result SC_HttpGet(HSCInstance instance, HSCConn connection, const TSCGetRequest& request)
{
    if (!SC_BelongsTo(instance, connection))
        return kFailed;
    if (request.path.size() > kMaxGetPath)
        return kErrBadArgument;
    return CatchOutOfMemory([&] { return StartGet(*connection, request); });
}

HHttpClientConn SC_GetHttpClient(const TSCConn& conn)
{
    return conn.http;
}

void SC_SetMediaReported(TSCConn& conn)
{
    conn.mediaReported = true;
}

ScAnswer SC_GetAnswer(const TSCConn& conn)
{
    return {conn.answer, conn.answerCut};
}

} // namespace korvane
