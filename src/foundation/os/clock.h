// The calendar, the local wall clock and the millisecond clock.
#pragma once

#include <atomic>
#include <cstdint>

namespace korvane {

// Local time or UTC, as the caller chooses: the calendar does no zone arithmetic.
struct TOSDateTime {
    uint16_t year = 1970; // 1970..2035
    uint16_t month = 1;   // 1..12
    uint16_t day = 1;     // 1..31
    uint16_t weekday = 0; // 0 is Sunday
    uint16_t hour = 0;
    uint16_t minute = 0;
    uint16_t second = 0;
};

// Seconds count from 1970-01-01 00:00:00. The calendar ends with 2035; later times give its last second.
void OSTime_SecondsToDate(uint32_t seconds, TOSDateTime* date);
// Clamps year, month and day to their ranges, and writes the clamped year back.
uint32_t OSTime_DateToSeconds(TOSDateTime* date);

// Where a wall clock takes its readings: the system, unless a test hands in a clock of its own. Any thread may ask.
class ClockSource {
public:
    // Milliseconds from any start, which never step.
    virtual uint64_t MonotonicMs() = 0;
    // The system clock in milliseconds since 1970 UTC, which a user or a time service may set at any moment.
    virtual uint64_t UtcMs() = 0;
    // How far the system clock may fall behind between two of its steps; 0 for one that is read to the microsecond.
    virtual uint32_t UtcStepMs() { return 0; }
    // Seconds east of UTC at that time, by the rule of the zone then in force, daylight saving included.
    virtual int32_t UtcOffsetAt(uint64_t utcSeconds) = 0;

protected:
    ~ClockSource() = default;
};

// Local time with the milliseconds of the monotonic clock, which follows the system clock: when the two part by
// more than a few milliseconds (the clock was set, or one of them drifted) it starts counting from the system's
// reading again. Its UTC stamps never run back, unless the system clock was set back by more than a second. Each stamp
// takes the zone's offset at its own time, so it is true across a change of daylight saving.
class WallClock {
public:
    explicit WallClock(ClockSource& source) : source_{source} {}
    WallClock(const WallClock&) = delete;
    WallClock& operator=(const WallClock&) = delete;

    // Local milliseconds since 1970. Any thread.
    uint64_t LocalMs();

private:
    static constexpr int64_t kNoBase = INT64_MIN;

    // The offset for one second of UTC, small enough to be replaced in one step.
    struct alignas(8) ZoneAt {
        uint32_t utcSecond = 0; // 0: none yet
        int32_t offset = 0;
    };

    int32_t OffsetAt(uint64_t utcSeconds);
    int64_t NeverBack(int64_t counted);

    ClockSource& source_;
    std::atomic<int64_t> base_{kNoBase}; // UTC minus the monotonic clock
    std::atomic<int64_t> lastStamp_{0};  // in UTC
    std::atomic<ZoneAt> zone_{};
};

// Takes the first reading of the process's wall clock, which any reading does by itself as well.
void OSTime_Initial();
// The system's local time, through a WallClock. Either pointer may be null.
void OSTime_GetLocalTime(uint32_t* seconds, uint32_t* milliseconds);
void OSTime_GetLocalDate(TOSDateTime* date);

// Monotonic, and wraps after 49 days: compare ticks by subtracting them.
uint32_t OSTime_GetTickMs(uint32_t* ticks = nullptr);
// The same clock without the wrap.
uint64_t OSTime_GetTickMs64();
uint32_t OSTime_GetTicksPerMs();
void OSTime_QueryFrequency(uint32_t* high, uint32_t* low);
void OSTime_QueryCounter(uint32_t* high, uint32_t* low);

// The system clock as it is now, in milliseconds since 1970 UTC.
uint64_t OSTime_GetUtcMs();

struct HostZone {
    int32_t standardOffset = 0;  // seconds east of UTC, without daylight saving
    bool daylightSaving = false; // in effect now
};

// Cheap enough for every packet: the system is asked at most once a second.
HostZone OSTime_GetHostZone();

} // namespace korvane
