// What this layer needs of the platform. platform_win32.cpp and platform_posix.cpp provide it, together with the
// members of CritSec and Condition.
#pragma once

#include "foundation/os/clock.h"

#include <cstddef>
#include <new>

namespace korvane::platform {

uint64_t Counter();
uint64_t CounterFrequency();
// As finely as the system can tell it.
uint64_t UtcTimeMs();
// How far UtcTimeMs may lag between two steps of the system clock.
uint32_t UtcStepMs();
// Seconds east of UTC at that time, daylight saving included.
int32_t UtcOffsetAt(uint64_t utcSeconds);
HostZone QueryHostZone();

// 0 when no thread could be made.
uintptr_t StartThread(void (*entry)(void*), void* argument, uint32_t minimumStackSize);
void JoinThread(uintptr_t thread);
// A thread that nobody joins. On Windows it keeps our module loaded until the entry has returned, so that a host may
// unload us meanwhile. False when no thread could be made.
bool StartDetachedThread(void (*entry)(void*), void* argument);
bool SetPriority(uintptr_t thread, int relativePriority);
void PreferProcessor(uintptr_t thread, uintptr_t mask);
uintptr_t ProcessAffinityMask();
uintptr_t CurrentThreadId();
// The processor time, user and system, that the calling thread has had since it started, in 100 ns units. Windows
// counts it in scheduler ticks, so it moves in steps of some 10 ms.
uint64_t CurrentThreadCpuTime();
bool YieldProcessorTime();
void SleepFor(uint32_t milliseconds);

// What a new thread is to call; the thread deletes it.
struct ThreadEntry {
    void (*function)(void*);
    void* argument;
};

// The platform's object inside the bytes that a portable header reserved for it.
template <typename Native, size_t kSize>
Native* As(std::byte (&storage)[kSize])
{
    static_assert(sizeof(Native) <= kSize);
    return reinterpret_cast<Native*>(storage);
}

} // namespace korvane::platform
