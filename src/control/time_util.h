// Calendar arithmetic on SYSTEMTIME, for the connection statistics.
#pragma once

#include <windows.h>

#include <cstdint>

namespace korvane {

int TimeUtil_DaysInMonth(int year, int month);
// Counts both dates, so one day gives 1.
int TimeUtil_DayCount(const SYSTEMTIME& from, const SYSTEMTIME& to);
// Whole seconds: 0 when `to` is earlier, and saturating.
int32_t TimeUtil_DiffSeconds(const SYSTEMTIME& from, const SYSTEMTIME& to);

} // namespace korvane
