#include "foundation/netclient/request.h"

namespace korvane {

DWORD ErrorOf(BOOL succeeded)
{
    const DWORD error = GetLastError();
    return succeeded ? ERROR_SUCCESS : error ? error : ERROR_INTERNET_INTERNAL_ERROR;
}

DWORD TakeInternet(InternetHandle& owner, HINTERNET handle)
{
    const DWORD error = ErrorOf(handle != nullptr);
    owner.reset(handle);
    return error;
}

DWORD CloseInternet(InternetHandle& owner)
{
    const HINTERNET handle = owner.release();
    return handle ? ErrorOf(WinInet()->InternetCloseHandle(handle)) : ERROR_INVALID_HANDLE;
}

DWORD OpenInternet(InternetHandle& internet, const NetRequestSetup& setup)
{
    constexpr char kAgent[] = "asynchttp";
    if (!WinInet())
        return ERROR_MOD_NOT_FOUND;
    if (setup.systemProxy)
        return TakeInternet(internet,
                            WinInet()->InternetOpenA(kAgent, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
    if (setup.proxy.empty())
        return TakeInternet(internet, WinInet()->InternetOpenA(kAgent, INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0));
    const char* const bypassList = setup.proxyBypassList.empty() ? nullptr : setup.proxyBypassList.c_str();
    return TakeInternet(internet,
                        WinInet()->InternetOpenA(kAgent, INTERNET_OPEN_TYPE_PROXY, setup.proxy.c_str(), bypassList, 0));
}

CNetClientRequest::CNetClientRequest(NetRequestSetup setup) : setup_{std::move(setup)}
{
    if (setup_.record.password.empty() && setup_.record.useFixedPassword)
        setup_.record.password = setup_.fixedPassword;
}

bool CNetClientRequest::Cancel()
{
    std::unique_lock guard{lock_};
    const bool owed = !cancelled_ && !finalCodeGiven_;
    const bool inCall = !cancelled_ && call_;
    cancelled_ = true;
    changed_.NotifyAll();
    guard.unlock();
    if (inCall)
        Interrupt();
    return owed;
}

bool CNetClientRequest::AwaitGoodbye(uint32_t timeoutMs)
{
    {
        const Lock guard{lock_};
        if (call_)
            return false;
    }
    return worker_.Wait(timeoutMs);
}

bool CNetClientRequest::Ended() const
{
    return Cancelled() && !worker_.IsRunning() && !driver_.IsRunning();
}

void CNetClientRequest::Retire(const std::shared_ptr<CNetClientRequest>& request)
{
    request->Interrupt();
    request->driver_.Join();
    if (!request->worker_.IsRunning() || !RunDetached([request] { request->worker_.Join(); }))
        request->worker_.Join();
}

bool CNetClientRequest::Busy() const
{
    const Lock guard{lock_};
    return busy_;
}

bool CNetClientRequest::Cancelled() const
{
    const Lock guard{lock_};
    return cancelled_;
}

bool CNetClientRequest::GivenUp() const
{
    const Lock guard{lock_};
    return cancelled_ || timedOut_;
}

Result CNetClientRequest::Run(bool wait, Steps steps, CodeOf codeOf)
{
    std::unique_lock guard{lock_};
    if (cancelled_)
        return kNetErrStopped;
    if (busy_)
        return kErrBadArgument;
    if (!Waits(wait) && !driver_.Exists() && !driver_.Start([this] { Drive(); }))
        return kErrOutOfMemory;
    busy_ = true;
    if (!Waits(wait)) {
        finalCodeGiven_ = false;
        queued_ = std::move(steps);
        queuedCodeOf_ = codeOf;
        changed_.NotifyAll();
        return kOk;
    }
    guard.unlock();
    const Result outcome = CatchOutOfMemory(steps);
    guard.lock();
    busy_ = false;
    return outcome;
}

void CNetClientRequest::Drive()
{
    for (;;) {
        std::unique_lock guard{lock_};
        changed_.Wait(lock_, kWaitForever, [this] { return queued_ || cancelled_; });
        if (cancelled_)
            return;
        const Steps steps = std::exchange(queued_, nullptr);
        const CodeOf codeOf = queuedCodeOf_;
        guard.unlock();
        const Result code = codeOf(CatchOutOfMemory(steps));

        // Decided under the lock, so that of this code and an abort's exactly one is given.
        const Lock gate{*setup_.callbackGate};
        guard.lock();
        if (cancelled_)
            return;
        busy_ = false;
        finalCodeGiven_ = true;
        guard.unlock();
        setup_.record.callback(setup_.session, code, setup_.record.context);
    }
}

DWORD CNetClientRequest::Blocking(uint32_t timeoutMs, std::function<DWORD()> call, Interruption interruption)
{
    std::unique_lock guard{lock_};
    if (!cancelled_ && !timedOut_) {
        if (!worker_.Exists() && !worker_.Start([this] { Work(); }))
            return ERROR_NOT_ENOUGH_MEMORY;
        const uint64_t startedAt = OSTime_GetTickMs64();
        call_ = std::move(call);
        interruption_ = interruption;
        changed_.NotifyAll();
        const bool ended = changed_.Wait(lock_, timeoutMs, [this] { return !call_ || cancelled_; });
        // WinINet keeps time-outs of its own, as long as this one, and on a busy machine the failure that one of them
        // gives may come before this wait has seen its time run out. A failure when the time is up is the time-out.
        const bool late = timeoutMs != kWaitForever && OSTime_GetTickMs64() - startedAt >= timeoutMs;
        timedOut_ = !ended || (!cancelled_ && callError_ != ERROR_SUCCESS && late);
    }
    if (cancelled_)
        return ERROR_INTERNET_OPERATION_CANCELLED;
    if (!timedOut_)
        return callError_;
    changed_.NotifyAll();
    guard.unlock();
    Interrupt();
    return ERROR_INTERNET_TIMEOUT;
}

void CNetClientRequest::Work()
{
    std::unique_lock guard{lock_};
    for (;;) {
        changed_.Wait(lock_, kWaitForever, [this] { return call_ || cancelled_ || timedOut_; });
        if (cancelled_ || timedOut_)
            break;
        guard.unlock();
        const auto error = CatchOutOfMemory([this] { return static_cast<Result>(call_()); },
                                            static_cast<Result>(ERROR_NOT_ENOUGH_MEMORY));
        guard.lock();
        callError_ = static_cast<DWORD>(error);
        call_ = nullptr;
        changed_.NotifyAll();
    }
    guard.unlock();
    Finish();
    CloseHandles();
}

void CNetClientRequest::Interrupt()
{
    {
        const Lock guard{lock_};
        if (call_ && interruption_ == Interruption::None)
            return;
    }
    CloseHandles();
}

void CNetClientRequest::CloseHandles()
{
    CloseInternet(transfer_);
    CloseInternet(connection_);
    CloseInternet(internet_);
}

bool CNetClientRequest::Pause(uint32_t milliseconds)
{
    const Lock guard{lock_};
    return !changed_.Wait(lock_, milliseconds, [this] { return cancelled_; });
}

void CNetClientRequest::WithOwner(const std::function<void()>& call)
{
    const Lock gate{*setup_.callbackGate};
    if (!Cancelled())
        call();
}

void CNetClientRequest::Notify(Result code)
{
    WithOwner([&] { setup_.record.callback(setup_.session, code, setup_.record.context); });
}

Result CNetClientRequest::OutcomeOf(DWORD error, Result otherwise)
{
    switch (error) {
    case ERROR_SUCCESS: return kOk;
    case ERROR_INTERNET_TIMEOUT: return kNetErrTimeout;
    case ERROR_INTERNET_OPERATION_CANCELLED: return kNetAborted;
    case ERROR_NOT_ENOUGH_MEMORY: return kErrOutOfMemory;
    default: return otherwise;
    }
}

DWORD CNetClientRequest::Connect(DWORD service, DWORD flags)
{
    if (const DWORD error = OpenInternet(internet_, setup_))
        return error;
    SetTimeouts(internet_.get(), setup_.timeoutMs);
    const TNetClientRequest& record = setup_.record;
    // An HTTP server's challenges are answered by the request, not by WinINet.
    const bool anonymous = record.user.empty() || service == INTERNET_SERVICE_HTTP;
    return TakeInternet(connection_,
                        WinInet()->InternetConnectA(internet_.get(), record.host.c_str(), setup_.port,
                                                    anonymous ? nullptr : record.user.c_str(),
                                                    anonymous ? nullptr : record.password.c_str(), service, flags, 0));
}

DWORD CNetClientRequest::WriteAll(ByteView bytes)
{
    for (DWORD written = 0; !bytes.empty(); bytes = bytes.subspan(written)) {
        if (const DWORD error =
                ErrorOf(WinInet()->InternetWriteFile(transfer_.get(), bytes.data(), bytes.size(), &written)))
            return error;
        if (written == 0)
            return ERROR_WRITE_FAULT;
    }
    return ERROR_SUCCESS;
}

void CNetClientRequest::SetTimeouts(HINTERNET handle, DWORD timeoutMs)
{
    for (const DWORD option :
         {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT, INTERNET_OPTION_RECEIVE_TIMEOUT})
        WinInet()->InternetSetOptionA(handle, option, &timeoutMs, sizeof timeoutMs);
}

} // namespace korvane
