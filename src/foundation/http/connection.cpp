#include "foundation/http/connection.h"

#include "foundation/base/trace.h"

namespace korvane {
namespace {

constexpr uint32_t kWorkerStackSize = 30720;
constexpr uint32_t kWorkerPriority = 100;

} // namespace

THttpClientConn::~THttpClientConn()
{
    {
        const Lock guard{lock};
        exit_ = stop = true;
    }
    changed_.NotifyAll();
    worker.Join();
}

Result THttpClientConn::Start(HttpStartMode mode, bool rawDelivery)
{
    HttpJob job{.mode = mode, .rawDelivery = rawDelivery};
    {
        const Lock guard{manager.lock};
        job.shared = manager.settings;
    }
    const Lock guard{lock};
    if (started_ != ended_ || exit_) {
        KORVANE_TRACE(Warning, manager.logObject, "Conn running\n");
        return kFailed;
    }
    // The worker comes with the first request: many connections never make one.
    if (!worker.Exists() &&
        !worker.Start([this] { HttpClient_Thread(); }, {.stackSize = kWorkerStackSize, .priority = kWorkerPriority})) {
        KORVANE_TRACE(Error, manager.logObject, "thread init failed\n");
        return kFailed;
    }
    job.own = settings;
    pending_ = std::move(job);
    stop = false;
    ++started_;
    changed_.NotifyAll();
    return kOk;
}

void THttpClientConn::Stop(bool wait)
{
    const Lock guard{lock};
    if (started_ == ended_) {
        KORVANE_TRACE(TrafficDetail, manager.logObject, "STOP: Conn not running\n");
        return;
    }
    KORVANE_TRACE(TrafficDetail, manager.logObject, "Stopping connecting\n");
    stop = true;
    if (!wait || OnWorker())
        return;
    changed_.Wait(lock, kWaitForever, [this, request = started_] { return ended_ >= request; });
    KORVANE_TRACE(TrafficDetail, manager.logObject, "Connection stopped\n");
}

HttpCallbacks THttpClientConn::Callbacks()
{
    const Lock guard{lock};
    return callbacks;
}

void THttpClientConn::Report(HttpStatus status)
{
    if (const HttpCallbacks current = Callbacks(); current.status)
        current.status(current.statusContext, status);
}

void THttpClientConn::ReplaceLogin(const std::string& user, const std::string& password)
{
    const Lock guard{lock};
    settings.target.login = {user, password};
}

void THttpClientConn::HttpClient_Thread()
{
    std::unique_lock guard{lock};
    for (;;) {
        changed_.Wait(lock, kWaitForever, [this] { return pending_ || exit_; });
        if (!pending_)
            break;
        const HttpJob job = std::move(*pending_);
        pending_.reset();
        guard.unlock();
        byteCount = 0;
        Finish(RunHttpExchange(*this, job));
        guard.lock();
    }
    KORVANE_TRACE(TrafficDetail, manager.logObject, "Thread exit\n");
}

void THttpClientConn::Finish(HttpOutcome outcome)
{
    HttpCallbacks current;
    {
        const Lock guard{lock};
        current = callbacks;
        if (stop)
            outcome.closingCode.reset();
        if (stop || !current.socket)
            outcome.channel.reset();
        settings.ipv4Only = false;
        ended_ = started_;
        changed_.NotifyAll();
    }
    if (outcome.closingCode)
        Report(*outcome.closingCode);
    if (outcome.channel) {
        outcome.connected.channel = outcome.channel.release();
        current.socket(current.socketContext, outcome.connected);
    }
    Report(HttpStatus::RequestEnded);
}

} // namespace korvane
