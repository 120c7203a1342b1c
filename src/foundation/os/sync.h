// Locks, events and semaphores. Constructing one cannot fail and takes no kernel handle.
#pragma once

#include "foundation/base/result.h"

#include <cstddef>
#include <cstdint>
#include <mutex>

namespace korvane {

inline constexpr uint32_t kWaitForever = 0xFFFFFFFF;

inline constexpr Result kOsErrOutOfMemory{2};
inline constexpr Result kOsErrNullArgument{3};

// A lock that its holder may enter again. Take it with Lock (or std::unique_lock).
class CritSec {
public:
    CritSec();
    ~CritSec();
    CritSec(const CritSec&) = delete;
    CritSec& operator=(const CritSec&) = delete;

    void lock();
    bool try_lock();
    void unlock();

private:
    friend class Condition;
    alignas(8) std::byte native_[48];
};

using Lock = std::lock_guard<CritSec>;

// A condition variable whose time-outs ignore changes of the system clock. The waiter holds the lock exactly once.
class Condition {
public:
    Condition();
    ~Condition();
    Condition(const Condition&) = delete;
    Condition& operator=(const Condition&) = delete;

    // False when the time is over and `ready()` still does not hold.
    template <typename Predicate>
    bool Wait(CritSec& held, uint32_t timeoutMs, Predicate ready)
    {
        if (ready())
            return true;
        const uint64_t deadline = DeadlineIn(timeoutMs);
        while (SleepUntil(held, deadline)) {
            if (ready())
                return true;
        }
        return false;
    }

    void NotifyOne();
    void NotifyAll();

private:
    static uint64_t DeadlineIn(uint32_t timeoutMs);
    bool SleepUntil(CritSec& held, uint64_t deadline);
    void SleepAtMost(CritSec& held, uint32_t timeoutMs);

    alignas(8) std::byte native_[48];
};

class Event {
public:
    enum class Mode {
        AutoReset,   // one successful wait takes the signal
        ManualReset, // stays set until Reset(): the form for a stop request
    };

    explicit Event(Mode mode = Mode::AutoReset, bool set = false) : mode_{mode}, set_{set} {}

    void Set();
    void Reset();
    // Looks without taking the signal.
    bool IsSet() const;
    bool Wait(uint32_t timeoutMs = kWaitForever);

private:
    const Mode mode_;
    mutable CritSec lock_;
    Condition changed_;
    bool set_;
};

class Semaphore {
public:
    explicit Semaphore(uint32_t count = 0, uint32_t maximum = UINT32_MAX) : maximum_{maximum}, count_{count} {}

    // False at the maximum.
    bool Post();
    bool Wait(uint32_t timeoutMs = kWaitForever);

private:
    const uint32_t maximum_;
    CritSec lock_;
    Condition posted_;
    uint32_t count_;
};

using HOSCritSec = CritSec*;
using HOSEvent = Event*;
using HOSSemaphore = Semaphore*;

Result OSCritSec_Initial(HOSCritSec* handle);
Result OSCritSec_Enter(HOSCritSec handle);
Result OSCritSec_Leave(HOSCritSec handle);
Result OSCritSec_Release(HOSCritSec* handle);

Result OSEvent_Initial(HOSEvent* handle, bool set);
Result OSEvent_Set(HOSEvent handle);
Result OSEvent_Wait(HOSEvent handle, uint32_t timeoutMs);
Result OSEvent_Wait(HOSSemaphore handle, uint32_t timeoutMs);
Result OSEvent_Release(HOSEvent* handle);

Result OSSemaphore_Initial(HOSSemaphore* handle, uint32_t count, uint32_t maximum);
Result OSSemaphore_Post(HOSSemaphore handle);
Result OSSemaphore_Release(HOSSemaphore* handle);

} // namespace korvane
