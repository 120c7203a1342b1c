#include "foundation/os/clock.h"

#include "foundation/os/platform.h"

#include <algorithm>
#include <atomic>
#include <chrono>

namespace korvane {
namespace {

namespace chrono = std::chrono;

constexpr uint16_t kFirstYear = 1970;
constexpr uint16_t kLastYear = 2035;
constexpr uint32_t kLastSecond = 2082758399;
constexpr uint32_t kSecondsPerDay = 86400;

// Readings that part by no more than this are the same time, read a moment apart.
constexpr int64_t kAgreementMs = 4;
// The longest that stamps wait for the clocks to agree again; a step back by more than this is the clock being set.
constexpr int64_t kLongestWaitMs = 1000;

class SystemClock final : public ClockSource {
public:
    uint64_t MonotonicMs() override { return OSTime_GetTickMs64(); }
    uint64_t UtcMs() override { return platform::UtcTimeMs(); }
    uint32_t UtcStepMs() override { return platform::UtcStepMs(); }
    int32_t UtcOffsetAt(uint64_t utcSeconds) override { return platform::UtcOffsetAt(utcSeconds); }
};

WallClock& SystemWallClock()
{
    static SystemClock source;
    static WallClock clock{source};
    return clock;
}

void Store(uint32_t* target, uint64_t value)
{
    if (target)
        *target = static_cast<uint32_t>(value);
}

void StoreWords(uint64_t value, uint32_t* high, uint32_t* low)
{
    Store(high, value >> 32);
    Store(low, value);
}

} // namespace

void OSTime_SecondsToDate(uint32_t seconds, TOSDateTime* date)
{
    if (!date)
        return;
    seconds = std::min(seconds, kLastSecond);
    const chrono::sys_days days{chrono::days{seconds / kSecondsPerDay}};
    const chrono::year_month_day civil{days};
    const uint32_t ofDay = seconds % kSecondsPerDay;
    date->year = static_cast<uint16_t>(int{civil.year()});
    date->month = static_cast<uint16_t>(unsigned{civil.month()});
    date->day = static_cast<uint16_t>(unsigned{civil.day()});
    date->weekday = static_cast<uint16_t>(chrono::weekday{days}.c_encoding());
    date->hour = static_cast<uint16_t>(ofDay / 3600);
    date->minute = static_cast<uint16_t>(ofDay % 3600 / 60);
    date->second = static_cast<uint16_t>(ofDay % 60);
}

uint32_t OSTime_DateToSeconds(TOSDateTime* date)
{
    if (!date)
        return 0;
    date->year = std::clamp(date->year, kFirstYear, kLastYear);
    const chrono::sys_days firstOfMonth{chrono::year{date->year} / std::clamp<int>(date->month, 1, 12) / 1};
    const auto days =
        static_cast<uint32_t>(firstOfMonth.time_since_epoch().count()) + std::clamp<uint32_t>(date->day, 1, 31) - 1;
    return ((days * 24 + date->hour) * 60 + date->minute) * 60 + date->second;
}

uint64_t WallClock::LocalMs()
{
    // A reader held up between its readings of the two clocks would take the delay for a step of the system clock.
    const auto monotonic = static_cast<int64_t>(source_.MonotonicMs());
    const auto utc = static_cast<int64_t>(source_.UtcMs());
    const bool heldUp = static_cast<int64_t>(source_.MonotonicMs()) - monotonic > kAgreementMs;
    int64_t base = base_.load(std::memory_order_relaxed);
    // The system clock lags by up to its step, so only a lead of more than that is a change.
    const int64_t lead = base == kNoBase ? 0 : base + monotonic - utc;
    if (base == kNoBase || (!heldUp && (lead < -kAgreementMs || lead > kAgreementMs + int64_t{source_.UtcStepMs()}))) {
        base = utc - monotonic;
        base_.store(base, std::memory_order_relaxed);
    }
    const int64_t counted = NeverBack(std::max<int64_t>(base + monotonic, 0));
    const int64_t local = counted + int64_t{OffsetAt(static_cast<uint64_t>(counted) / 1000)} * 1000;
    return static_cast<uint64_t>(std::max<int64_t>(local, 0));
}

// A counter that runs fast beside the system clock would step the stamps back by a few milliseconds at each catch-up,
// and two readers may pass each other; the stamps wait at the last one instead. Only a system clock that was set back
// by more than that is followed back.
int64_t WallClock::NeverBack(int64_t counted)
{
    int64_t last = lastStamp_.load(std::memory_order_relaxed);
    for (;;) {
        if (counted <= last && counted >= last - kLongestWaitMs)
            return last;
        if (lastStamp_.compare_exchange_weak(last, counted, std::memory_order_relaxed))
            return counted;
    }
}

int32_t WallClock::OffsetAt(uint64_t utcSeconds)
{
    const auto second = static_cast<uint32_t>(std::min<uint64_t>(utcSeconds, UINT32_MAX));
    ZoneAt zone = zone_.load(std::memory_order_relaxed);
    if (zone.utcSecond != second || second == 0) {
        zone = {second, source_.UtcOffsetAt(second)};
        zone_.store(zone, std::memory_order_relaxed);
    }
    return zone.offset;
}

void OSTime_Initial()
{
    SystemWallClock().LocalMs();
}

void OSTime_GetLocalTime(uint32_t* seconds, uint32_t* milliseconds)
{
    const uint64_t now = SystemWallClock().LocalMs();
    Store(seconds, now / 1000);
    Store(milliseconds, now % 1000);
}

void OSTime_GetLocalDate(TOSDateTime* date)
{
    OSTime_SecondsToDate(static_cast<uint32_t>(SystemWallClock().LocalMs() / 1000), date);
}

uint64_t OSTime_GetTickMs64()
{
    const uint64_t frequency = platform::CounterFrequency();
    const uint64_t counter = platform::Counter();
    return counter / frequency * 1000 + counter % frequency * 1000 / frequency;
}

uint32_t OSTime_GetTickMs(uint32_t* ticks)
{
    const auto now = static_cast<uint32_t>(OSTime_GetTickMs64());
    Store(ticks, now);
    return now;
}

uint32_t OSTime_GetTicksPerMs()
{
    return static_cast<uint32_t>(platform::CounterFrequency() / 1000);
}

void OSTime_QueryFrequency(uint32_t* high, uint32_t* low)
{
    StoreWords(platform::CounterFrequency(), high, low);
}

void OSTime_QueryCounter(uint32_t* high, uint32_t* low)
{
    StoreWords(platform::Counter(), high, low);
}

uint64_t OSTime_GetUtcMs()
{
    return platform::UtcTimeMs();
}

HostZone OSTime_GetHostZone()
{
    // Small enough to be replaced in one step, so that no reader needs a lock.
    struct alignas(8) Cached {
        uint32_t second;
        int16_t offsetMinutes;
        bool daylightSaving;
        bool valid;
    };
    static std::atomic<Cached> cache;

    const auto second = static_cast<uint32_t>(OSTime_GetTickMs64() / 1000);
    Cached cached = cache;
    if (!cached.valid || cached.second != second) {
        const HostZone zone = platform::QueryHostZone();
        cached = {second, static_cast<int16_t>(zone.standardOffset / 60), zone.daylightSaving, true};
        cache = cached;
    }
    return {cached.offsetMinutes * 60, cached.daylightSaving};
}

} // namespace korvane
