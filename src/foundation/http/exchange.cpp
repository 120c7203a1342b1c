// One request on the worker thread: open a channel, send, judge the header, deliver the body.
#include "foundation/base/bytes.h"
#include "foundation/base/text.h"
#include "foundation/base/trace.h"
#include "foundation/http/chunked_body.h"
#include "foundation/http/connection.h"

namespace korvane {
namespace {

using Deadline = uint64_t; // on the millisecond clock

// A factory's channel cannot be woken, so every wait looks at the stop flag this often.
constexpr uint32_t kStopCheckMs = 100;
constexpr uint32_t kNoBufferPauseMs = 16;

// A step gives nothing to go on, or the code that ends the request. After a stop the code does not matter.
using Ending = std::optional<HttpStatus>;

Deadline After(uint32_t seconds)
{
    return OSTime_GetTickMs64() + uint64_t{seconds} * 1000;
}

uint32_t MsUntil(Deadline deadline)
{
    const uint64_t now = OSTime_GetTickMs64();
    return now < deadline ? static_cast<uint32_t>(std::min<uint64_t>(deadline - now, UINT32_MAX)) : 0;
}

class Exchange {
public:
    Exchange(THttpClientConn& connection, const HttpJob& job)
        : connection_{connection},
          job_{job},
          target_{job.own.target},
          log_{connection.manager.logObject},
          useProxy_{job.shared.proxy.Serves(target_.host)}
    {}

    HttpOutcome Run()
    {
        Ending ending = Open();
        // An answer that has not come by now never will: the requests on other connections that it overtook need
        // not wait for it.
        connection_.auth.server.ticket.Settle(false);
        connection_.auth.proxy.ticket.Settle(false);
        bool usable = !ending;
        // The channel of a POST only sends, so there is no body to wait for.
        if (usable && job_.mode != HttpStartMode::HandOver && !target_.IsPost()) {
            ending = HttpClient_ReceiveBody();
            usable = ending == HttpStatus::AnswerEnded;
        }
        if (!usable || job_.mode == HttpStartMode::ReadBody)
            channel_.reset();
        return {ending, std::move(channel_), connected_};
    }

private:
    Ending Open()
    {
        if (connection_.stop)
            return HttpStatus::ConnectFailed;
        if (job_.shared.useFactory && job_.own.factory) {
            switch (const Result result = HttpClient_OpenViaFactory()) {
            case kOk: return std::nullopt;
            case kHttpOpenNotResolved: return HttpStatus::HostNotResolved;
            case kHttpOpenNotFound: return HttpStatus::NotFound;
            case kHttpOpenRefused: return HttpStatus::AuthFailed;
            default:
                if (Failed(result))
                    return HttpStatus::ConnectFailed;
            }
        }
        return HttpClient_RunDirect();
    }

    Result HttpClient_OpenViaFactory()
    {
        const THttpOpenRequest request{
            .timeoutMs = std::min(job_.own.connectTimeoutSeconds, UINT32_MAX / 1000) * 1000,
            .port = target_.port,
            .host = target_.host,
            .path = target_.path,
            .extra = target_.extra,
            .cookie = target_.cookie,
            .rtspContentType = target_.rtspTunnel,
            .kind = target_.kind,
            .rtspTunnel = target_.rtspTunnel,
            .stop = &connection_.stop,
        };
        THttpOpenResult opened;
        const Result result = job_.own.factory(job_.own.factoryContext, request, opened);
        channel_.reset(opened.channel);
        if (Failed(result))
            return result;
        if (!opened.user.empty() && !opened.password.empty() && !HasControlCharacter(opened.user)) {
            target_.login = {opened.user, opened.password};
            connection_.ReplaceLogin(opened.user, opened.password);
        }
        if (result != kOk)
            return kHttpOpenDeclined;
        if (!channel_ || connection_.stop)
            return kFailed;
        if (job_.mode == HttpStartMode::HandOver && target_.kind == HttpRequestKind::TunnelGet)
            CallHeaderHook(opened.header);
        connection_.Report(HttpStatus::Accepted);
        return kOk;
    }

    Ending HttpClient_RunDirect()
    {
        // We speak no TLS ourselves, and a secure request must never go out in the clear.
        if (target_.secure)
            return HttpStatus::ConnectFailed;
        connection_.auth.server.BeginRequest(HttpServerPeer(target_));
        connection_.auth.proxy.BeginRequest(Format("%s:%u", job_.shared.proxy.host.c_str(), job_.shared.proxy.port));
        for (;;) {
            // Connecting lasts until the answer's header has come: a server that takes the connection and then says
            // nothing has not connected.
            const Deadline connecting = After(job_.own.connectTimeoutSeconds);
            Ending ending = HttpClient_Connect(connecting);
            if (!ending)
                ending = SendRequest(connecting);
            if (ending)
                return bothFamilies_ ? HttpStatus::RetryWithIpv4 : ending;
            if (target_.IsPost())
                return std::nullopt;

            std::string header, surplus;
            if ((ending = HttpClient_ReceiveHeader(header, surplus, connecting)))
                return ending;
            KORVANE_TRACE(TrafficDetail, log_, "recv: %s\n", header.c_str());
            const NonceWait wait{.patienceMs = MsUntil(connecting),
                                 .givenUp = [this] { return connection_.stop.load(); }};
            const HttpVerdict verdict =
                HttpClient_ParseResponseHeader(header, target_, useProxy_, connection_.auth, wait);
            if (verdict.status == HttpStatus::Accepted)
                return Accept(header, std::move(surplus), verdict);
            if (verdict.status == HttpStatus::ReceiveFailed)
                KORVANE_TRACE(Notice, log_, "Header Status unknown: %s\n", header.c_str());
            if (!verdict.retry)
                return verdict.status;
        }
    }

    Ending HttpClient_Connect(Deadline deadline)
    {
        channel_.reset();
        const HttpProxySettings& proxy = job_.shared.proxy;
        const std::string port = std::to_string(useProxy_ ? proxy.port : target_.port);
        Socket socket;
        const Result result = SockLib_ConnectTCP(&socket, (useProxy_ ? proxy.host : target_.host).c_str(), port.c_str(),
                                                 log_, &bothFamilies_, job_.own.ipv4Only, &connection_.stop);
        if (Failed(result))
            return result == kSockHostNotResolved ? HttpStatus::HostNotResolved : HttpStatus::ConnectFailed;
        KORVANE_TRACE(TrafficDetail, log_, "local port = : %d\n", socket.LocalAddress().Port());

        HSockLibObject object = nullptr;
        if (Failed((target_.IsPost() ? SockLib_WrapSendSocket : SockLib_WrapSocket)(&object, std::move(socket))))
            return HttpStatus::ConnectFailed;
        channel_.reset(object);
        const Result waited = Wait(SockLib_WaitConnect, deadline);
        if (waited == kSockErrTimeout)
            KORVANE_TRACE(Notice, log_, "write select timeout\n");
        return waited == kOk ? Ending{} : HttpStatus::ConnectFailed;
    }

    Ending SendRequest(Deadline deadline)
    {
        const std::string request = HttpClient_ComposeRequest(target_, useProxy_, connection_.auth);
        KORVANE_TRACE(TrafficDetail, log_, "send: %s\n", WithoutCredentials(request).c_str());
        for (ByteView rest = AsBytes(request); !rest.empty();) {
            uint32_t sent = 0;
            if (SockLib_Send(channel_.get(), rest, &sent, &systemError_) != kOk ||
                (sent == 0 && Wait(SockLib_WaitSend, deadline) != kOk)) {
                KORVANE_TRACE(Error, log_, "send error: %u, len = %zu\n", systemError_, request.size());
                return HttpStatus::SendFailed;
            }
            rest = rest.subspan(sent);
        }
        return std::nullopt;
    }

    // One deadline covers the whole header, so that a trickle cannot hold the request. A channel cannot peek, so one
    // that will be handed over is read byte by byte: what follows the header belongs to its next owner.
    Ending HttpClient_ReceiveHeader(std::string& header, std::string& surplus, Deadline deadline)
    {
        constexpr std::string_view kOpening = "HTTP/1.";
        uint8_t block[1024];
        const ByteSpan room{block, job_.mode == HttpStartMode::ReadBody ? sizeof block : 1};
        std::optional<size_t> length;
        while (!length) {
            uint32_t received = 0;
            Result result = SockLib_Recv(channel_.get(), room, &received, &systemError_);
            if (result == kOk && received == 0)
                result = OSTime_GetTickMs64() < deadline ? Wait(SockLib_WaitRecv, deadline) : kSockErrTimeout;
            if (result != kOk)
                return result == kSockErrClosed ? HttpStatus::AnswerEnded : ReceiveFailure(result);
            header += AsText(room.first(received));
            length = HttpHeaderLength(header, header.size() - received);
            const bool tooLong = length.value_or(header.size()) > kHttpMaxHeader;
            if (tooLong || !kOpening.starts_with(header.substr(0, kOpening.size()))) {
                KORVANE_TRACE(Notice, log_, "Header unknown: %s\n", header.c_str());
                return HttpStatus::ReceiveFailed;
            }
        }
        surplus = header.substr(*length);
        header.resize(*length);
        return std::nullopt;
    }

    // `body` is what came in the same read as the header's end.
    Ending Accept(const std::string& header, std::string body, const HttpVerdict& verdict)
    {
        if (connection_.stop)
            return HttpStatus::ConnectFailed;
        contentLength_ = verdict.contentLength;
        if (verdict.chunked && job_.mode != HttpStartMode::HandOver) {
            chunks_.emplace();
            body.resize(chunks_->Decode({reinterpret_cast<uint8_t*>(body.data()), body.size()}));
        }
        body.resize(BodyRoom(body.size()));
        bodyBytes_ = body.size();
        connection_.Report(HttpStatus::Accepted);
        CallHeaderHook(header);

        const std::string delivery = job_.rawDelivery ? header + body : body;
        const Deadline deadline = After(job_.own.receiveTimeoutSeconds);
        for (ByteReader rest{AsBytes(delivery)}; !rest.AtEnd();) {
            THttpRecvBuffer* const buffer = Borrow(deadline);
            if (!buffer)
                return HttpStatus::Idle;
            const ByteView piece = rest.Bytes(std::min<size_t>(rest.Remaining(), buffer->capacity));
            std::ranges::copy(piece, buffer->start);
            GiveBack(buffer, static_cast<uint32_t>(piece.size()));
        }
        return ChunksEnding();
    }

    // Where the chunks have ended the body, or broken it.
    Ending ChunksEnding() const
    {
        if (!chunks_ || chunks_->State() == ChunkedBody::Progress::More)
            return std::nullopt;
        if (chunks_->State() == ChunkedBody::Progress::Ended)
            return HttpStatus::AnswerEnded;
        KORVANE_TRACE(Notice, log_, "chunk line unreadable\n");
        return HttpStatus::ReceiveFailed;
    }

    // How many of the next `count` bytes belong to the body.
    size_t BodyRoom(size_t count) const
    {
        return contentLength_ == 0 ? count
                                   : static_cast<size_t>(std::min<uint64_t>(count, contentLength_ - bodyBytes_));
    }

    HttpStatus HttpClient_ReceiveBody()
    {
        Deadline deadline = After(job_.own.receiveTimeoutSeconds);
        while (BodyRoom(1) > 0) {
            if (const Ending ending = ChunksEnding())
                return *ending;
            if (const Result waited = Wait(SockLib_WaitRecv, deadline); waited != kOk && waited != kSockErrClosed)
                return ReceiveFailure(waited);
            THttpRecvBuffer* const buffer = Borrow(deadline);
            if (!buffer)
                return HttpStatus::Idle;

            const ByteSpan room{buffer->start, BodyRoom(buffer->capacity)};
            uint32_t received = 0;
            const Result result = SockLib_Recv(channel_.get(), room, &received, &systemError_);
            if (result != kOk || received > room.size())
                received = 0;
            // The chunk lines go; the data closes up in the buffer.
            const auto body = static_cast<uint32_t>(chunks_ ? chunks_->Decode(room.first(received)) : received);
            GiveBack(buffer, body);
            bodyBytes_ += body;

            if (result == kSockErrClosed) {
                KORVANE_TRACE(Notice, log_, "Got zero byte, break while\n");
                if (chunks_ && chunks_->EndsAtClose())
                    return HttpStatus::AnswerEnded;
                return bodyBytes_ > 0 ? HttpStatus::AnswerEnded : HttpStatus::NotFound;
            }
            if (result != kOk)
                return ReceiveFailure(result);
            if (received > 0)
                deadline = After(job_.own.receiveTimeoutSeconds);
            else if (OSTime_GetTickMs64() >= deadline)
                return ReceiveFailure(kSockErrTimeout);
        }
        return HttpStatus::AnswerEnded;
    }

    // Null when the owner has no room until the deadline, or on a stop.
    THttpRecvBuffer* Borrow(Deadline deadline)
    {
        while (!connection_.stop) {
            const HttpCallbacks callbacks = connection_.Callbacks();
            THttpRecvBuffer* const buffer = callbacks.buffer ? callbacks.buffer(callbacks.bufferContext) : nullptr;
            if (buffer && buffer->start && buffer->capacity > 0)
                return buffer;
            if (buffer)
                GiveBack(buffer, 0);
            KORVANE_TRACE(Notice, log_, "Got empty buffer\n");
            if (OSTime_GetTickMs64() >= deadline)
                break;
            OSThread_Sleep(kNoBufferPauseMs);
        }
        return nullptr;
    }

    void GiveBack(THttpRecvBuffer* buffer, uint32_t length)
    {
        buffer->data = buffer->start;
        buffer->length = length;
        if (length > 0 && length < buffer->capacity)
            buffer->start[length] = 0;
        connection_.byteCount += length;
        if (const HttpCallbacks callbacks = connection_.Callbacks(); callbacks.data)
            callbacks.data(callbacks.dataContext, buffer);
    }

    Result Wait(Result (*wait)(HSockLibObject, uint32_t, uint32_t*), Deadline deadline)
    {
        while (!connection_.stop) {
            const Result result = wait(channel_.get(), kStopCheckMs, &systemError_);
            if (result != kSockErrTimeout || OSTime_GetTickMs64() >= deadline)
                return result;
        }
        return kFailed;
    }

    HttpStatus ReceiveFailure(Result result) const
    {
        if (result == kSockErrTimeout) {
            KORVANE_TRACE(Warning, log_, "Timeout\n");
            return HttpStatus::Idle;
        }
        if (!connection_.stop)
            KORVANE_TRACE(Notice, log_, "receive error: %u\n", systemError_);
        return HttpStatus::ReceiveFailed;
    }

    void CallHeaderHook(std::string_view header)
    {
        connected_.channel = channel_.get();
        if (job_.shared.headerHook)
            // The hook only looks at the header; the exchange goes on whatever it answers.
            IgnoreResult(job_.shared.headerHook(header, &connection_, connected_));
    }

    THttpClientConn& connection_;
    const HttpJob& job_;
    HttpTarget target_;
    const void* const log_;
    const bool useProxy_;
    bool bothFamilies_ = false;
    uint32_t systemError_ = 0;
    uint64_t contentLength_ = 0; // 0 when unknown
    uint64_t bodyBytes_ = 0;     // after the chunk lines have gone
    std::optional<ChunkedBody> chunks_;
    SockLibRef channel_;
    HttpConnectedSocket connected_;
};

} // namespace

HttpOutcome RunHttpExchange(THttpClientConn& connection, const HttpJob& job)
{
    try {
        return Exchange{connection, job}.Run();
    } catch (const std::exception&) {
        return {.closingCode = HttpStatus::ConnectFailed};
    }
}

} // namespace korvane
