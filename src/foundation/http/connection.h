// Private to the HTTP client: the records behind its two handles.
//
// Each has one lock, held only to copy values in or out. The manager's is never taken while a connection's is held.
#pragma once

#include "foundation/http/request.h"
#include "foundation/os/os.h"

#include <memory>

namespace korvane {

struct HttpManagerSettings {
    HttpProxySettings proxy;
    bool useFactory = false;
    HttpHeaderHook headerHook = nullptr;
};

// Everything that a request takes along from its start.
struct HttpRequestSettings {
    HttpTarget target;
    uint32_t connectTimeoutSeconds = 5;
    uint32_t receiveTimeoutSeconds = 5;
    bool ipv4Only = false;
    HttpTransportFactory factory = nullptr;
    void* factoryContext = nullptr;
    uint32_t tunnelFlag = 0;
    uint32_t ownerWord = 0;
};

struct HttpJob {
    HttpManagerSettings shared;
    HttpRequestSettings own;
    HttpStartMode mode = HttpStartMode::ReadBody;
    bool rawDelivery = false;
};

struct HttpCallbacks {
    HttpBufferCallback buffer = nullptr;
    void* bufferContext = nullptr;
    HttpDataCallback data = nullptr;
    void* dataContext = nullptr;
    HttpStatusCallback status = nullptr;
    void* statusContext = nullptr;
    HttpSocketCallback socket = nullptr;
    HttpHeaderCallback header = nullptr;
    void* socketContext = nullptr;
};

// How a request ended.
struct HttpOutcome {
    std::optional<HttpStatus> closingCode;
    SockLibRef channel; // held only when it is fit to be handed over
    HttpConnectedSocket connected;
};

struct THttpClientConn {
    explicit THttpClientConn(THttpClientMgr& owner) : manager{owner} {}
    ~THttpClientConn();

    Result Start(HttpStartMode mode, bool rawDelivery);
    void Stop(bool wait);
    bool OnWorker() const { return worker.IsCurrent(); }
    HttpCallbacks Callbacks();
    void Report(HttpStatus status);
    void ReplaceLogin(const std::string& user, const std::string& password);
    void HttpClient_Thread();

    THttpClientMgr& manager;
    std::atomic<bool> stop{false};
    std::atomic<uint32_t> byteCount{0};
    HttpAuthStates auth; // the worker's alone

    CritSec lock;
    HttpRequestSettings settings;
    HttpCallbacks callbacks;

    Thread worker;

private:
    void Finish(HttpOutcome outcome);

    Condition changed_;
    std::optional<HttpJob> pending_;
    // A request is running while these differ.
    uint64_t started_ = 0;
    uint64_t ended_ = 0;
    bool exit_ = false;
};

struct THttpClientMgr {
    SocketRuntime runtime;
    const void* logObject = nullptr;
    uint32_t capacity = 0;

    CritSec lock;
    HttpManagerSettings settings;
    std::vector<std::unique_ptr<THttpClientConn>> connections;
};

// Runs one request with its authentication retries, on the connection's worker.
HttpOutcome RunHttpExchange(THttpClientConn& connection, const HttpJob& job);

} // namespace korvane
