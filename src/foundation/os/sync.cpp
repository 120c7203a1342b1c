#include "foundation/os/sync.h"

#include "foundation/os/clock.h"
#include "foundation/os/handles.h"

namespace korvane {
namespace {

constexpr uint64_t kNever = UINT64_MAX;
constexpr uint64_t kAlreadyOver = 0;

} // namespace

uint64_t Condition::DeadlineIn(uint32_t timeoutMs)
{
    if (timeoutMs == 0)
        return kAlreadyOver;
    return timeoutMs == kWaitForever ? kNever : OSTime_GetTickMs64() + timeoutMs;
}

bool Condition::SleepUntil(CritSec& held, uint64_t deadline)
{
    if (deadline == kAlreadyOver)
        return false;
    uint32_t timeoutMs = kWaitForever;
    if (deadline != kNever) {
        const uint64_t now = OSTime_GetTickMs64();
        if (now >= deadline)
            return false;
        timeoutMs = static_cast<uint32_t>(deadline - now);
    }
    SleepAtMost(held, timeoutMs);
    return true;
}

// Notifying under the lock lets a woken waiter destroy the object at once.
void Event::Set()
{
    const Lock lock{lock_};
    set_ = true;
    changed_.NotifyAll();
}

void Event::Reset()
{
    const Lock lock{lock_};
    set_ = false;
}

bool Event::IsSet() const
{
    const Lock lock{lock_};
    return set_;
}

bool Event::Wait(uint32_t timeoutMs)
{
    const Lock lock{lock_};
    if (!changed_.Wait(lock_, timeoutMs, [this] { return set_; }))
        return false;
    set_ = mode_ == Mode::ManualReset;
    return true;
}

bool Semaphore::Post()
{
    const Lock lock{lock_};
    if (count_ >= maximum_)
        return false;
    ++count_;
    posted_.NotifyOne();
    return true;
}

bool Semaphore::Wait(uint32_t timeoutMs)
{
    const Lock lock{lock_};
    if (!posted_.Wait(lock_, timeoutMs, [this] { return count_ > 0; }))
        return false;
    --count_;
    return true;
}

Result OSCritSec_Initial(HOSCritSec* handle)
{
    return CreateHandle(handle, kOsErrOutOfMemory);
}

Result OSCritSec_Enter(HOSCritSec handle)
{
    if (!handle)
        return kOsErrNullArgument;
    handle->lock();
    return kOk;
}

Result OSCritSec_Leave(HOSCritSec handle)
{
    if (!handle)
        return kOsErrNullArgument;
    handle->unlock();
    return kOk;
}

Result OSCritSec_Release(HOSCritSec* handle)
{
    return handle && *handle ? ReleaseHandle(handle) : kOsErrNullArgument;
}

Result OSEvent_Initial(HOSEvent* handle, bool set)
{
    return CreateHandle(handle, kFailed, Event::Mode::AutoReset, set);
}

Result OSEvent_Set(HOSEvent handle)
{
    if (handle)
        handle->Set();
    return OkIf(handle);
}

Result OSEvent_Wait(HOSEvent handle, uint32_t timeoutMs)
{
    return OkIf(handle && handle->Wait(timeoutMs));
}

Result OSEvent_Wait(HOSSemaphore handle, uint32_t timeoutMs)
{
    return OkIf(handle && handle->Wait(timeoutMs));
}

Result OSEvent_Release(HOSEvent* handle)
{
    return ReleaseHandle(handle);
}

Result OSSemaphore_Initial(HOSSemaphore* handle, uint32_t count, uint32_t maximum)
{
    return maximum == 0 || count > maximum ? kFailed : CreateHandle(handle, kFailed, count, maximum);
}

Result OSSemaphore_Post(HOSSemaphore handle)
{
    return OkIf(handle && handle->Post());
}

Result OSSemaphore_Release(HOSSemaphore* handle)
{
    return ReleaseHandle(handle);
}

} // namespace korvane
