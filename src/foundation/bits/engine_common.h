// What the bit reader (gb_engine.h) and the bit writer (pb_engine.h) have in common: their modes and callbacks.
#pragma once

#include <bit>
#include <cstdint>

#include "foundation/base/result.h"

namespace korvane {

enum class BitEngineMode : uint32_t {
    LinearJpeg = 1, // a 0x00 follows every 0xFF
    RingJpeg = 2,
    Linear = 3,
    Ring = 4,
    LinearH264 = 5, // emulation prevention; writers only
    RingH264 = 6,
};

constexpr bool IsRingMode(BitEngineMode mode)
{
    return mode == BitEngineMode::RingJpeg || mode == BitEngineMode::Ring || mode == BitEngineMode::RingH264;
}

constexpr bool IsJpegMode(BitEngineMode mode)
{
    return mode == BitEngineMode::LinearJpeg || mode == BitEngineMode::RingJpeg;
}

// Asked to provide data or room. 0 means "try again", anything else "give up".
using BitEngineWaitCallback = int32_t (*)(void* context);
using BitEngineLockCallback = void (*)(void* context);

// An interface version word: major in bits 0-7, minor in bits 8-15, bits 16-23 clear, bits 24-31 free.
constexpr bool InterfaceVersionAccepted(uint32_t word, uint32_t major, uint32_t highestMinor)
{
    return (word & 0xFF00FF) == major && (word >> 8 & 0xFF) <= highestMinor;
}

constexpr bool RingSizeAccepted(uint32_t size)
{
    constexpr uint32_t kLargestRing = 1u << 28;
    return size == 0 || (std::has_single_bit(size) && size <= kLargestRing);
}

// The owner's side of an engine.
struct BitEngineHooks {
    BitEngineWaitCallback wait = nullptr;
    void* waitContext = nullptr;
    BitEngineLockCallback lock = nullptr;
    BitEngineLockCallback unlock = nullptr;
    void* lockContext = nullptr;
    uint32_t configuredRetries = 0;
    uint32_t retries = 0; // accessed atomically: another thread clears it to end a wait

    class Guard {
    public:
        explicit Guard(const BitEngineHooks& hooks) : hooks_(hooks)
        {
            if (hooks_.lock)
                hooks_.lock(hooks_.lockContext);
        }
        ~Guard()
        {
            if (hooks_.unlock)
                hooks_.unlock(hooks_.lockContext);
        }
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;

    private:
        const BitEngineHooks& hooks_;
    };

    bool OwnerGivesUp() const { return wait && wait(waitContext) != 0; }

    void EnableWait(bool enable) { __atomic_store_n(&retries, enable ? configuredRetries : 0, __ATOMIC_RELAXED); }

    // Tests `ready` under the lock, once for each retry. Without retries it fails untested.
    template <class Predicate>
    bool WaitUntil(Predicate ready) const
    {
        for (uint32_t round = 0; round < __atomic_load_n(&retries, __ATOMIC_RELAXED); ++round) {
            if (const Guard guard{*this}; ready())
                return true;
            if (OwnerGivesUp())
                break;
        }
        return false;
    }
};

} // namespace korvane
