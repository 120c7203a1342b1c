// The calendar, the local wall clock and the millisecond clock.
#pragma once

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

// Ties the wall clock to the system's local time, once per process. From then on it follows the high-resolution
// counter, and so does not jump when the system clock is set. The first reading does this by itself.
void OSTime_Initial();
// Either pointer may be null.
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
