// The native build exists for testing; it ignores priorities and processors.
#include "foundation/os/platform.h"

#include "foundation/os/sync.h"

#include <pthread.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <thread>

namespace korvane {
namespace {

constexpr uint64_t kNsPerSecond = 1'000'000'000;
constexpr uint64_t kNsPerMs = 1'000'000;

uint64_t Nanoseconds(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return now.tv_sec * kNsPerSecond + now.tv_nsec;
}

tm LocalNow()
{
    const time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    return local;
}

void* ThreadMain(void* argument)
{
    using platform::ThreadEntry;
    // Copies the entry to the stack and frees the heap block at the end of this statement, so a
    // long-running function holds no allocation.
    const ThreadEntry entry = *std::unique_ptr<ThreadEntry>{static_cast<ThreadEntry*>(argument)};
    entry.function(entry.argument);
    return nullptr;
}

} // namespace

using platform::As;

CritSec::CritSec()
{
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    // A thread may lock again what it already holds, and must unlock as often. Waiting on a
    // Condition gives up one level only, so the lock should be held once at that point.
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(As<pthread_mutex_t>(native_), &attributes);
}

CritSec::~CritSec()
{
    pthread_mutex_destroy(As<pthread_mutex_t>(native_));
}

void CritSec::lock()
{
    pthread_mutex_lock(As<pthread_mutex_t>(native_));
}

bool CritSec::try_lock()
{
    return pthread_mutex_trylock(As<pthread_mutex_t>(native_)) == 0;
}

void CritSec::unlock()
{
    pthread_mutex_unlock(As<pthread_mutex_t>(native_));
}

Condition::Condition()
{
    pthread_condattr_t attributes;
    pthread_condattr_init(&attributes);
    // Must match the clock read in SleepAtMost. The default is the real-time clock, against which
    // a monotonic deadline would be meaningless.
    pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    pthread_cond_init(As<pthread_cond_t>(native_), &attributes);
}

Condition::~Condition()
{
    pthread_cond_destroy(As<pthread_cond_t>(native_));
}

void Condition::NotifyOne()
{
    pthread_cond_signal(As<pthread_cond_t>(native_));
}

void Condition::NotifyAll()
{
    pthread_cond_broadcast(As<pthread_cond_t>(native_));
}

// The outcome is dropped: a notification, a spurious wake and a time-out look alike, so the caller
// has to test its condition again. The lock is held again on return.
void Condition::SleepAtMost(CritSec& held, uint32_t timeoutMs)
{
    // The wait takes an absolute time whose nanoseconds stay below one second. At 5.8 s with a
    // time-out of 1500 ms, end is 7,300,000,000 ns, which splits into 7 s and 300,000,000 ns.
    const uint64_t end = Nanoseconds(CLOCK_MONOTONIC) + timeoutMs * kNsPerMs;
    const timespec deadline{static_cast<time_t>(end / kNsPerSecond), static_cast<long>(end % kNsPerSecond)};
    pthread_cond_timedwait(As<pthread_cond_t>(native_), As<pthread_mutex_t>(held.native_), &deadline);
}

namespace platform {

uint64_t Counter()
{
    return Nanoseconds(CLOCK_MONOTONIC);
}

uint64_t CounterFrequency()
{
    return kNsPerSecond;
}

uint64_t UtcTimeMs()
{
    return Nanoseconds(CLOCK_REALTIME) / kNsPerMs;
}

uint32_t UtcStepMs()
{
    return 0;
}

int32_t UtcOffsetAt(uint64_t utcSeconds)
{
    const auto at = static_cast<time_t>(utcSeconds);
    tm local{};
    // A time that cannot be converted is treated as UTC.
    return localtime_r(&at, &local) ? static_cast<int32_t>(local.tm_gmtoff) : 0;
}

HostZone QueryHostZone()
{
    const tm local = LocalNow();
    // tm_isdst is negative when the rule is unknown, which counts as standard time here. Daylight
    // saving is taken to be one hour: an offset of 7200 in summer gives a standard offset of 3600.
    const bool daylightSaving = local.tm_isdst > 0;
    return {static_cast<int32_t>(local.tm_gmtoff - (daylightSaving ? 3600 : 0)), daylightSaving};
}

uintptr_t StartThread(void (*entry)(void*), void* argument, uint32_t minimumStackSize)
{
    auto* start = new (std::nothrow) ThreadEntry{entry, argument};
    if (!start)
        return 0;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    size_t stackSize = 0;
    pthread_attr_getstacksize(&attributes, &stackSize);
    // The minimum can only raise the default: with a default of 8 MB, a request for 1 MB still
    // gives 8 MB.
    pthread_attr_setstacksize(&attributes, std::max<size_t>(stackSize, minimumStackSize));
    pthread_t thread{};
    const bool started = pthread_create(&thread, &attributes, ThreadMain, start) == 0;
    pthread_attr_destroy(&attributes);
    // Once the thread has started, ThreadMain owns the entry and may already have deleted it, so
    // only the failed path may touch it.
    if (!started)
        delete start;
    return started ? thread : 0;
}

bool StartDetachedThread(void (*entry)(void*), void* argument)
{
    auto* start = new (std::nothrow) ThreadEntry{entry, argument};
    if (!start)
        return false;
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    // The system reclaims a detached thread when it ends. Its id is not handed out, so nobody can
    // try to join it.
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t thread{};
    const bool started = pthread_create(&thread, &attributes, ThreadMain, start) == 0;
    pthread_attr_destroy(&attributes);
    if (!started)
        delete start;
    return started;
}

// Takes a value from StartThread, once: after the join the id may belong to another thread.
void JoinThread(uintptr_t thread)
{
    pthread_join(thread, nullptr);
}

bool SetPriority(uintptr_t, int)
{
    return true;
}

void PreferProcessor(uintptr_t, uintptr_t) {}

uintptr_t ProcessAffinityMask()
{
    return 0;
}

uintptr_t CurrentThreadId()
{
    return pthread_self();
}

uint64_t CurrentThreadCpuTime()
{
    constexpr uint64_t kNsPerUnit = 100;
    // 1,500,000 ns of processor time become 15,000 units.
    return Nanoseconds(CLOCK_THREAD_CPUTIME_ID) / kNsPerUnit;
}

bool YieldProcessorTime()
{
    return sched_yield() == 0;
}

void SleepFor(uint32_t milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds{milliseconds});
}

} // namespace platform
} // namespace korvane
