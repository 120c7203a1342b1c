/*
 * Implements the locks, condition variables, clocks and threads of this layer on the Win32 API.
 * CritSec and Condition build their native objects inside their own storage, and a wait joins the
 * two. Clock readings pass through FILETIME, which counts 100 ns units from 1601, and are shifted
 * to 1970. A new thread receives a heap-allocated entry, which belongs to the starter until
 * creation succeeds and to the thread afterwards.
 */
#include "foundation/os/platform.h"

#include "foundation/os/owner.h"
#include "foundation/os/sync.h"

#include <process.h>
#include <windows.h>

#include <bit>
#include <memory>

namespace korvane {

using platform::As;

CritSec::CritSec()
{
    InitializeCriticalSection(As<CRITICAL_SECTION>(native_));
}

CritSec::~CritSec()
{
    DeleteCriticalSection(As<CRITICAL_SECTION>(native_));
}

void CritSec::lock()
{
    EnterCriticalSection(As<CRITICAL_SECTION>(native_));
}

bool CritSec::try_lock()
{
    return TryEnterCriticalSection(As<CRITICAL_SECTION>(native_));
}

void CritSec::unlock()
{
    LeaveCriticalSection(As<CRITICAL_SECTION>(native_));
}

Condition::Condition()
{
    InitializeConditionVariable(As<CONDITION_VARIABLE>(native_));
}

// Windows has no call that destroys a condition variable, so there is nothing to give back.
Condition::~Condition() = default;

void Condition::NotifyOne()
{
    WakeConditionVariable(As<CONDITION_VARIABLE>(native_));
}

void Condition::NotifyAll()
{
    WakeAllConditionVariable(As<CONDITION_VARIABLE>(native_));
}

void Condition::SleepAtMost(CritSec& held, uint32_t timeoutMs)
{
    // The time-out is handed on unchanged, so an endless wait works only while the two constants
    // are equal.
    static_assert(kWaitForever == INFINITE);
    SleepConditionVariableCS(As<CONDITION_VARIABLE>(native_), As<CRITICAL_SECTION>(held.native_), timeoutMs);
}

namespace platform {
namespace {

constexpr uint32_t kDefaultStackSize = 1 << 20;

// 116,444,736,000,000,000 units divided by 10,000 give 11,644,473,600,000 ms, which is 0 after the
// shift. The result is unsigned, so the time must not lie before 1970.
uint64_t MsSince1970(FILETIME time)
{
    constexpr uint64_t kMsFrom1601To1970 = 11644473600000;
    return (uint64_t{time.dwHighDateTime} << 32 | time.dwLowDateTime) / 10000 - kMsFrom1601To1970;
}

unsigned __stdcall ThreadMain(void* argument)
{
    const ThreadEntry entry = *std::unique_ptr<ThreadEntry>{static_cast<ThreadEntry*>(argument)};
    entry.function(entry.argument);
    return 0;
}

struct DetachedEntry {
    ThreadEntry entry;
    HMODULE module = nullptr; // our own reference to the module that holds this code
};

// Started by CreateThread, since FreeLibraryAndExitThread never returns to _beginthreadex's clean-up.
DWORD WINAPI DetachedMain(void* argument)
{
    // The block is freed here, before the function runs: the call at the end never returns, so no
    // destructor at this level would run after it.
    const DetachedEntry start = *std::unique_ptr<DetachedEntry>{static_cast<DetachedEntry*>(argument)};
    start.entry.function(start.entry.argument);
    // Drops the module reference and ends the thread in one system call. With a separate
    // FreeLibrary, the thread could return into code that is already unmapped.
    FreeLibraryAndExitThread(start.module, 0);
}

} // namespace

uint64_t Counter()
{
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return counter.QuadPart;
}

uint64_t CounterFrequency()
{
    // The frequency is fixed while the system runs, so one query serves all later calls.
    static const uint64_t frequency = [] {
        LARGE_INTEGER queried;
        QueryPerformanceFrequency(&queried);
        return queried.QuadPart;
    }();
    return frequency;
}

// Windows 8 and later read the system clock to the microsecond; Windows 7 only at each tick of its timer.
using ReadSystemTime = void(WINAPI*)(FILETIME*);

// Looks the precise function up at run time, because importing it would keep the module from
// loading on Windows 7. The choice is made once, and UtcStepMs compares the same pointer to learn
// which clock is in use.
ReadSystemTime FinestSystemTime()
{
    static const ReadSystemTime read = [] {
        const auto precise = reinterpret_cast<ReadSystemTime>(reinterpret_cast<void (*)()>(
            GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetSystemTimePreciseAsFileTime")));
        return precise ? precise : &GetSystemTimeAsFileTime;
    }();
    return read;
}

uint64_t UtcTimeMs()
{
    FILETIME now;
    FinestSystemTime()(&now);
    return MsSince1970(now);
}

uint32_t UtcStepMs()
{
    constexpr uint32_t kLongestTimerTickMs = 16;
    return FinestSystemTime() == &GetSystemTimeAsFileTime ? kLongestTimerTickMs : 0;
}

int32_t UtcOffsetAt(uint64_t utcSeconds)
{
    constexpr uint64_t kSecondsFrom1601To1970 = 11644473600;
    constexpr uint64_t kFileTimePerSecond = 10000000;
    const uint64_t ticks = (utcSeconds + kSecondsFrom1601To1970) * kFileTimePerSecond;
    const FILETIME utcFile{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
    SYSTEMTIME utc;
    SYSTEMTIME local;
    FILETIME localFile;
    // The local time is read back as if it were UTC, so its distance from the input is the offset.
    // For 1,700,000,000 in a zone one hour east it reads 1,700,003,600, giving 3600. The
    // subtraction is signed because zones west of UTC give negative offsets.
    if (FileTimeToSystemTime(&utcFile, &utc) && SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local) &&
        SystemTimeToFileTime(&local, &localFile))
        return static_cast<int32_t>(static_cast<int64_t>(MsSince1970(localFile) / 1000) -
                                    static_cast<int64_t>(utcSeconds));
    // The fallback uses the offset in force now, whatever time was asked for. Windows defines the
    // bias as the minutes to add to local time to reach UTC, hence the sign change: -60 with a
    // daylight bias of -60 gives 7200.
    TIME_ZONE_INFORMATION zone{};
    const DWORD period = GetTimeZoneInformation(&zone);
    const LONG bias = zone.Bias + (period == TIME_ZONE_ID_DAYLIGHT ? zone.DaylightBias : 0);
    return static_cast<int32_t>(-bias * 60);
}

HostZone QueryHostZone()
{
    TIME_ZONE_INFORMATION zone{};
    const DWORD period = GetTimeZoneInformation(&zone);
    // A zone that announces a daylight period but shifts by nothing is reported as standard time.
    return {static_cast<int32_t>(-zone.Bias * 60), period == TIME_ZONE_ID_DAYLIGHT && zone.DaylightBias != 0};
}

uintptr_t StartThread(void (*entry)(void*), void* argument, uint32_t minimumStackSize)
{
    auto* start = new (std::nothrow) ThreadEntry{entry, argument};
    if (!start)
        return 0;
    // The host's default may be far below the usual megabyte.
    const uintptr_t thread = _beginthreadex(nullptr, std::max(minimumStackSize, kDefaultStackSize), ThreadMain, start,
                                            STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    // _beginthreadex reports failure as 0, and then no thread exists to delete the entry.
    if (thread == 0)
        delete start;
    return thread;
}

bool StartDetachedThread(void (*entry)(void*), void* argument)
{
    std::unique_ptr<DetachedEntry> start{new (std::nothrow) DetachedEntry{{entry, argument}}};
    // With this flag the second argument is an address inside the module, not a name, and the call
    // adds a reference to that module. DetachedMain gives it back when the entry returns.
    if (!start || !GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                                      reinterpret_cast<const char*>(&DetachedMain), &start->module))
        return false;
    // Closing this handle on return does not stop the thread. The entry stays owned here until
    // creation is known to have succeeded.
    const KernelHandle thread{CreateThread(nullptr, kDefaultStackSize, DetachedMain, start.get(),
                                           STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr)};
    if (!thread) {
        FreeLibrary(start->module);
        return false;
    }
    (void)start.release(); // the thread's from here on
    return true;
}

void JoinThread(uintptr_t thread)
{
    WaitForSingleObject(reinterpret_cast<HANDLE>(thread), INFINITE);
    // The handle is closed with the join, so the value must not be used again.
    CloseHandle(reinterpret_cast<HANDLE>(thread));
}

bool SetPriority(uintptr_t thread, int relativePriority)
{
    return SetThreadPriority(reinterpret_cast<HANDLE>(thread), relativePriority);
}

// A preference, not an affinity: a pinned thread would wait for its busy processor while the others are idle.
void PreferProcessor(uintptr_t thread, uintptr_t mask)
{
    // The lowest set bit names the processor: mask 12 (binary 1100) gives 2. An empty mask would
    // yield the width of the type, which is no processor in it.
    if (mask != 0)
        SetThreadIdealProcessor(reinterpret_cast<HANDLE>(thread), std::countr_zero(mask));
}

uintptr_t ProcessAffinityMask()
{
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    GetProcessAffinityMask(GetCurrentProcess(), &process, &system);
    // Still 0 if the query failed, a mask for which PreferProcessor does nothing.
    return process;
}

uintptr_t CurrentThreadId()
{
    return GetCurrentThreadId();
}

uint64_t CurrentThreadCpuTime()
{
    FILETIME created{}, exited{}, system{}, user{};
    if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &system, &user))
        return 0;
    // FILETIME already counts in 100 ns units, so the halves are joined without scaling.
    const auto hundredNs = [](const FILETIME& time) {
        return uint64_t{time.dwHighDateTime} << 32 | time.dwLowDateTime;
    };
    return hundredNs(system) + hundredNs(user);
}

bool YieldProcessorTime()
{
    // False means that no other thread was ready to run here, not that the call went wrong.
    return SwitchToThread();
}

void SleepFor(uint32_t milliseconds)
{
    Sleep(milliseconds);
}

} // namespace platform
} // namespace korvane
