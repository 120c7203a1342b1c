// A channel is the owner's end of a request whose worker moves the body. The two meet in a Pipe, whose lock is taken
// last and never held over a WinINet call.
#include "foundation/netclient/asynchttp.h"

#include "foundation/netclient/http_request.h"

#include <algorithm>
#include <vector>

namespace korvane {
namespace {

static_assert(kAsyncHttpNameNotResolved == ERROR_INTERNET_NAME_NOT_RESOLVED);

// A stream may be paused for any time; its owner decides when silence is a failure.
constexpr uint32_t kEndlessMs = 0x7FFFFFFF;
// Servers expect this length for a body that has no end.
constexpr DWORD kAnnouncedLength = 32767;
constexpr size_t kPipeCapacity = 64 * 1024;

struct Pipe {
    CritSec lock;
    Condition changed;
    bool connected = false;
    bool ended = false; // by either side
    DWORD error = 0;
    AsyncHttpAnswer answer;
    std::vector<uint8_t> bytes; // the reader swaps them out

    template <typename Change>
    void Update(Change change)
    {
        const Lock guard{lock};
        change();
        changed.NotifyAll();
    }
};

enum class Transfer {
    Get,
    Post,         // waits for the answer, which may be a challenge
    OneWayPost,   // does not, and so can be closed at any moment
    StreamedPost, // one way, with a body that has no end
};

std::string ExtraHeaders(const AsyncHttpParams& param, Transfer transfer)
{
    const std::string type = param.rtspTunnel ? "application/x-rtsp-tunnelled" : "application/x-qnmr-tunnelled";
    std::string headers = param.cookie.empty() ? "" : "x-sessioncookie: " + param.cookie + "\r\n";
    if (transfer == Transfer::Get)
        headers += "Accept: " + (param.cookie.empty() ? "*/*" : type) + "\r\n";
    else if (transfer == Transfer::StreamedPost)
        headers += "Content-Type: " + type + "\r\n";
    return headers;
}

NetRequestSetup MakeSetup(const AsyncHttpParams& param, Transfer transfer, std::string body)
{
    using enum NetRequestType;
    const bool get = transfer == Transfer::Get;
    return {
        .callbackGate = std::make_shared<CritSec>(),
        .type = param.secure ? (get ? HttpsGet : HttpsPost) : (get ? HttpGet : HttpPost),
        .port = param.port,
        // Many servers never answer a tunnel's POST.
        .timeoutMs = transfer == Transfer::Post ? param.connectTimeoutMs : kEndlessMs,
        .record = {.host = param.host,
                   .user = param.user,
                   .password = param.password,
                   .path = param.path,
                   .body = std::move(body),
                   .callback = [](HNetClientSession, Result, void*) {}},
        .proxy = param.proxy,
        .proxyUser = param.proxyUser,
        .proxyPassword = param.proxyPassword,
        .ignoreCertificate = param.ignoreCertificate,
        .systemProxy = param.systemProxy,
    };
}

class ChannelRequest final : public CNetClientHttp {
public:
    ChannelRequest(const AsyncHttpParams& param, Transfer transfer, std::string body)
        : CNetClientHttp{MakeSetup(param, transfer, std::move(body))},
          kind_{transfer},
          headers_{ExtraHeaders(param, transfer)},
          connectTimeoutMs_{param.connectTimeoutMs}
    {}

    Result Start(bool) override
    {
        const auto steps = [this] {
            const auto error = CatchOutOfMemory([this] { return static_cast<Result>(Exchange()); });
            pipe.Update([&] {
                pipe.ended = true;
                pipe.error = error;
            });
            return kOk;
        };
        return Run(false, steps, [](Result outcome) { return outcome; });
    }

    Pipe pipe;

private:
    DWORD Exchange()
    {
        if (kind_ == Transfer::OneWayPost || kind_ == Transfer::StreamedPost)
            return Blocking(kWaitForever, [this] { return StreamBodyOut(); });
        const Result outcome = Open();
        if (outcome == kNetAborted || outcome == kNetErrTimeout)
            return ERROR_INTERNET_OPERATION_CANCELLED;
        if (sendError_ || kind_ == Transfer::Post)
            return sendError_;
        pipe.Update([this] {
            pipe.answer = {status_, header_, setup_.record.user, setup_.record.password};
            pipe.connected = true;
        });
        return outcome == kOk ? Blocking(kWaitForever, [this] { return StreamBodyIn(); }) : ERROR_SUCCESS;
    }

    // The owner tries again at its own pace.
    Result AfterFailedConnect(uint64_t) override { return kNetErrRequestFailed; }

    // ---- On the worker ----

    DWORD OpenRequest() override
    {
        if (const DWORD error = CNetClientHttp::OpenRequest())
            return error;
        WinInet()->InternetSetOptionA(transfer_.get(), INTERNET_OPTION_CONNECT_TIMEOUT, &connectTimeoutMs_,
                                      sizeof connectTimeoutMs_);
        if (kind_ == Transfer::Post)
            WinInet()->InternetSetStatusCallbackA(transfer_.get(), OnPostStatus);
        return headers_.empty() ? ERROR_SUCCESS : AddHeaders(headers_);
    }

    DWORD Send() override
    {
        sendError_ = CNetClientHttp::Send();
        // Some versions of WinINet only take the exception for a certificate that they have seen.
        if (sendError_ == ERROR_INTERNET_INVALID_CA && setup_.ignoreCertificate) {
            AcceptAnyCertificate();
            sendError_ = CNetClientHttp::Send();
        }
        return sendError_;
    }

    // Called from inside the send, when the request is out and the wait for the answer begins.
    static void CALLBACK OnPostStatus(HINTERNET, DWORD_PTR context, DWORD status, void*, DWORD)
    {
        if (status != INTERNET_STATUS_RECEIVING_RESPONSE)
            return;
        Pipe& pipe = static_cast<ChannelRequest*>(reinterpret_cast<CNetClientHttp*>(context))->pipe;
        pipe.Update([&] { pipe.connected = true; });
    }

    DWORD StreamBodyIn()
    {
        for (;;) {
            if (const DWORD error = ReadBlock(); error || blockSize_ == 0)
                return error;
            const Lock guard{pipe.lock};
            pipe.changed.Wait(pipe.lock, kWaitForever,
                              [this] { return pipe.ended || pipe.bytes.size() < kPipeCapacity; });
            if (pipe.ended)
                return ERROR_SUCCESS;
            pipe.bytes.insert(pipe.bytes.end(), block_.begin(), block_.begin() + blockSize_);
            pipe.changed.NotifyAll();
        }
    }

    DWORD StreamBodyOut()
    {
        const ByteView body = AsBytes(setup_.record.body);
        const DWORD length = kind_ == Transfer::StreamedPost ? kAnnouncedLength : body.size();
        INTERNET_BUFFERSA announcement{.dwStructSize = sizeof announcement, .dwBufferTotal = length};
        DWORD error = OpenRequest();
        if (error || (error = ErrorOf(WinInet()->HttpSendRequestExA(transfer_.get(), &announcement, nullptr, 0, 0))) ||
            (error = WriteAll(body)))
            return error;
        pipe.Update([this] { pipe.connected = true; });

        for (std::vector<uint8_t> piece; !error && TakePiece(piece);)
            error = WriteAll(piece);
        return error;
    }

    bool TakePiece(std::vector<uint8_t>& piece)
    {
        const Lock guard{pipe.lock};
        pipe.changed.Wait(pipe.lock, kWaitForever, [this] { return pipe.ended || !pipe.bytes.empty(); });
        piece.clear();
        piece.swap(pipe.bytes);
        pipe.changed.NotifyAll();
        return !pipe.ended;
    }

    const Transfer kind_;
    const std::string headers_;
    DWORD connectTimeoutMs_;
    DWORD sendError_ = ERROR_INTERNET_INTERNAL_ERROR; // until a send was tried
};

class RequestChannel : public AsyncHttpChannel {
public:
    explicit RequestChannel(std::shared_ptr<ChannelRequest> request)
        : request_{std::move(request)}, pipe_{request_->pipe}
    {}

    ~RequestChannel() override
    {
        RequestChannel::Shutdown();
        CNetClientRequest::Retire(request_);
    }

    void Shutdown() override
    {
        pipe_.Update([this] { pipe_.ended = true; });
        request_->Cancel();
    }

    Result WaitConnect(uint32_t timeoutMs, uint32_t& systemError) override
    {
        return Await(timeoutMs, systemError, [this] { return pipe_.connected; });
    }

protected:
    // What is ready counts before the end does.
    template <typename Ready>
    Result Await(uint32_t timeoutMs, uint32_t& systemError, Ready ready)
    {
        const Lock guard{pipe_.lock};
        if (!pipe_.changed.Wait(pipe_.lock, timeoutMs, [&] { return ready() || pipe_.ended; }))
            return kSockErrTimeout;
        if (ready())
            return kOk;
        systemError = pipe_.error;
        const bool closed = systemError == ERROR_SUCCESS || systemError == ERROR_INTERNET_CANNOT_CONNECT ||
                            systemError == ERROR_INTERNET_OPERATION_CANCELLED;
        return closed ? kSockErrClosed : kSockErrSocket;
    }

    const std::shared_ptr<ChannelRequest> request_;
    Pipe& pipe_;
};

class GetChannel final : public RequestChannel {
public:
    using RequestChannel::RequestChannel;

    AsyncHttpAnswer Answer() const override
    {
        const Lock guard{pipe_.lock};
        return pipe_.answer;
    }

    Result WaitRecv(uint32_t timeoutMs, uint32_t& systemError) override
    {
        return Await(timeoutMs, systemError, [this] { return !unread_.empty() || !pipe_.bytes.empty(); });
    }

    Result Recv(std::span<uint8_t> buffer, uint32_t& received, uint32_t& systemError) override
    {
        if (const Result result = WaitRecv(0, systemError); result != kOk)
            return result == kSockErrTimeout ? kOk : result;
        const Lock guard{pipe_.lock};
        if (unread_.empty()) {
            taken_.clear();
            taken_.swap(pipe_.bytes);
            unread_ = taken_;
            pipe_.changed.NotifyAll();
        }
        received = std::min(unread_.size(), buffer.size());
        std::copy_n(unread_.data(), received, buffer.data());
        unread_ = unread_.subspan(received);
        return kOk;
    }

private:
    std::vector<uint8_t> taken_;
    ByteView unread_;
};

class PostChannel final : public RequestChannel {
public:
    using RequestChannel::RequestChannel;

    Result WaitSend(uint32_t timeoutMs, uint32_t& systemError) override
    {
        return Await(timeoutMs, systemError, [this] { return !pipe_.ended && pipe_.bytes.size() < kPipeCapacity; });
    }

    Result Send(std::span<const uint8_t> data, uint32_t& sent, uint32_t& systemError) override
    {
        if (const Result result = WaitSend(0, systemError); result != kOk)
            return result == kSockErrTimeout ? kOk : result;
        pipe_.Update([&] { pipe_.bytes.insert(pipe_.bytes.end(), data.begin(), data.end()); });
        sent = data.size();
        return kOk;
    }
};

class TunnelChannel final : public AsyncHttpChannel {
public:
    explicit TunnelChannel(const AsyncHttpParams& param) : param_{param} {}

    Result WaitConnect(uint32_t, uint32_t&) override { return kOk; }

    Result WaitSend(uint32_t timeoutMs, uint32_t& systemError) override
    {
        const std::shared_ptr<AsyncHttpChannel> post = LastPost();
        return post ? post->WaitConnect(timeoutMs, systemError) : kOk;
    }

    Result Send(std::span<const uint8_t> data, uint32_t& sent, uint32_t& systemError) override
    {
        const Lock guard{lock_};
        const Result last = WaitSend(0, systemError);
        if (last != kOk && last != kSockErrClosed)
            return last == kSockErrTimeout ? kOk : last;
        post_.reset();
        post_ = AsyncHttp_CreatePostChannel(param_, std::string{AsText(data)});
        if (!post_)
            return kSockErrSocket;
        sent = data.size();
        return kOk;
    }

    void Shutdown() override
    {
        if (const std::shared_ptr<AsyncHttpChannel> post = LastPost())
            post->Shutdown();
    }

private:
    std::shared_ptr<AsyncHttpChannel> LastPost()
    {
        const Lock guard{lock_};
        return post_;
    }

    const AsyncHttpParams param_;
    CritSec lock_;
    std::shared_ptr<AsyncHttpChannel> post_;
};

template <typename Channel>
AsyncHttpChannelPtr StartChannel(const AsyncHttpParams& param, Transfer transfer, std::string body = {})
{
    const auto request = std::make_shared<ChannelRequest>(param, transfer, std::move(body));
    AsyncHttpChannelPtr channel = std::make_unique<Channel>(request);
    return request->Start(false) == kOk ? std::move(channel) : nullptr;
}

} // namespace

AsyncHttpChannelPtr AsyncHttp_CreateGetChannel(const AsyncHttpParams& param)
{
    return StartChannel<GetChannel>(param, Transfer::Get);
}

AsyncHttpChannelPtr AsyncHttp_CreatePostChannel(const AsyncHttpParams& param, const std::optional<std::string>& body)
{
    if (!body)
        return StartChannel<PostChannel>(param, Transfer::StreamedPost);
    // Some servers take a tunnel's next POST only when the last one is closed, which a wait for its answer can delay.
    const bool canLogIn = !param.user.empty() || !param.proxyUser.empty() || param.systemProxy;
    return StartChannel<RequestChannel>(param, canLogIn ? Transfer::Post : Transfer::OneWayPost, *body);
}

AsyncHttpChannelPtr AsyncHttp_CreateTunnelChannel(const AsyncHttpParams& param)
{
    return std::make_unique<TunnelChannel>(param);
}

} // namespace korvane
