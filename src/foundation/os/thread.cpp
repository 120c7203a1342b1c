#include "foundation/os/thread.h"

#include "foundation/base/trace.h"
#include "foundation/os/handles.h"
#include "foundation/os/platform.h"

#include <memory>

namespace korvane {
namespace {

// Hands out the process's processors in turn.
class ProcessorRota {
public:
    void AddUser()
    {
        const Lock lock{lock_};
        if (users_++ == 0)
            allowed_ = platform::ProcessAffinityMask();
    }

    void RemoveUser()
    {
        const Lock lock{lock_};
        if (users_ > 0 && --users_ == 0)
            allowed_ = waiting_ = 0;
    }

    // A mask of one processor; 0, for no choice, while the rota has no user.
    uintptr_t Next()
    {
        const Lock lock{lock_};
        if (waiting_ == 0)
            waiting_ = allowed_;
        const uintptr_t lowest = waiting_ & (~waiting_ + 1);
        waiting_ &= ~lowest;
        return lowest;
    }

private:
    CritSec lock_;
    int users_ = 0;
    uintptr_t allowed_ = 0;
    uintptr_t waiting_ = 0;
};

ProcessorRota& Rota()
{
    static ProcessorRota rota;
    return rota;
}

void RunDetachedBody(void* argument)
{
    const std::unique_ptr<std::function<void()>> body{static_cast<std::function<void()>*>(argument)};
    try {
        (*body)();
    } catch (const std::exception& error) {
        KORVANE_TRACE(Error, nullptr, "detached thread ended by an exception: %s", error.what());
    }
}

} // namespace

bool RunDetached(std::function<void()> body)
{
    auto* owned = new (std::nothrow) std::function<void()>{};
    if (!owned || !body) {
        delete owned;
        return false;
    }
    owned->swap(body);
    if (platform::StartDetachedThread(RunDetachedBody, owned))
        return true;
    delete owned;
    return false;
}

bool Thread::Start(std::function<void()> body, ThreadOptions options)
{
    const Lock lock{lock_};
    if (running_ || !body)
        return false;
    Reap();
    body_ = std::move(body);
    native_ = platform::StartThread(Run, this, options.stackSize);
    if (native_ == 0)
        return false;
    running_ = true;
    platform::PreferProcessor(native_, Rota().Next());
    SetPriority(options.priority);
    return true;
}

void Thread::Run(void* argument)
{
    Thread& self = *static_cast<Thread*>(argument);
    self.id_ = platform::CurrentThreadId();
    try {
        std::function<void()> body;
        {
            const Lock lock{self.lock_}; // held by Start() until the thread is set up
            body.swap(self.body_);
        }
        body();
    } catch (const std::exception& error) {
        KORVANE_TRACE(Error, &self, "thread ended by an exception: %s", error.what());
    }
    const Lock lock{self.lock_};
    self.id_ = 0;
    self.running_ = false;
    self.ended_.NotifyAll();
}

// The body has returned, but the thread may still be inside this module's code, which a host is free to unload.
void Thread::Reap()
{
    if (native_ != 0)
        platform::JoinThread(std::exchange(native_, 0));
}

bool Thread::Wait(uint32_t timeoutMs)
{
    if (IsCurrent())
        return false;
    const Lock lock{lock_};
    return ended_.Wait(lock_, timeoutMs, [this] { return !running_; });
}

bool Thread::Join(uint32_t timeoutMs)
{
    if (IsCurrent())
        return false;
    const Lock lock{lock_};
    if (!ended_.Wait(lock_, timeoutMs, [this] { return !running_; }))
        return false;
    Reap();
    return true;
}

bool Thread::Exists() const
{
    const Lock lock{lock_};
    return native_ != 0;
}

bool Thread::IsRunning() const
{
    const Lock lock{lock_};
    return running_;
}

bool Thread::IsCurrent() const
{
    return id_ == platform::CurrentThreadId();
}

bool Thread::SetPriority(uint32_t priority)
{
    const Lock lock{lock_};
    return native_ != 0 && platform::SetPriority(native_, RelativePriority(priority));
}

int RelativePriority(uint32_t priority)
{
    struct Band {
        uint32_t last;
        int relative;
    };
    constexpr Band kBands[] = {{51, -15}, {107, -2}, {115, -1}, {123, 0}, {131, 1}, {187, 2}};
    for (const Band& band : kBands) {
        if (priority <= band.last)
            return band.relative;
    }
    return 15;
}

struct TOSThread {
    explicit TOSThread(const TOSThreadParam& given) : param{given}, priority{given.priority} {}

    const TOSThreadParam param;
    std::atomic<uint32_t> priority;
    std::atomic<uint32_t> exitCode = 0;
    Thread thread;
};

void OSThread_SystemInitial()
{
    Rota().AddUser();
}

void OSThread_SystemRelease()
{
    Rota().RemoveUser();
}

Result OSThread_Initial(HOSThread* handle, const TOSThreadParam* param)
{
    return param && param->body ? CreateHandle(handle, kOsErrOutOfMemory, *param) : kOsErrNullArgument;
}

Result OSThread_Start(HOSThread handle)
{
    if (!handle)
        return kOsErrNullArgument;
    const auto body = [handle] { handle->exitCode = handle->param.body(handle->param.argument); };
    return OkIf(!handle->thread.Exists() && handle->thread.Start(body, {handle->param.stackSize, handle->priority}));
}

Result OSThread_SetPriority(HOSThread handle, uint32_t priority)
{
    if (!handle)
        return kOsErrNullArgument;
    handle->priority = priority;
    return OkIf(handle->thread.SetPriority(priority));
}

Result OSThread_Wait(HOSThread handle, uint32_t timeoutMs, uint32_t* exitCode)
{
    if (!handle)
        return kOsErrNullArgument;
    if (!handle->thread.Exists())
        return kOk;
    if (!handle->thread.Wait(timeoutMs))
        return kFailed;
    if (exitCode)
        *exitCode = handle->exitCode;
    return kOk;
}

Result OSThread_Stop(HOSThread handle)
{
    if (!handle)
        return kOsErrNullArgument;
    return OkIf(handle->thread.Exists() && handle->thread.Join(kThreadStopWaitMs));
}

Result OSThread_Release(HOSThread* handle)
{
    // The body may read its owner's handle until it ends.
    if (handle && *handle && (*handle)->thread.IsCurrent())
        return kFailed;
    if (handle && *handle)
        (*handle)->thread.Join();
    return ReleaseHandle(handle);
}

Result OSThread_Yield()
{
    return OkIf(platform::YieldProcessorTime());
}

std::chrono::nanoseconds OSThread_CpuTime()
{
    constexpr int64_t kNsPerUnit = 100;
    return std::chrono::nanoseconds{static_cast<int64_t>(platform::CurrentThreadCpuTime()) * kNsPerUnit};
}

void OSThread_Sleep(uint32_t milliseconds)
{
    platform::SleepFor(milliseconds);
}

} // namespace korvane
