#include "control/time_util.h"

#include <algorithm>
#include <chrono>

namespace korvane {
namespace {

using namespace std::chrono;

sys_days DateOf(const SYSTEMTIME& time)
{
    return year{time.wYear} / time.wMonth / time.wDay;
}

seconds TimeOfDay(const SYSTEMTIME& time)
{
    return hours{time.wHour} + minutes{time.wMinute} + seconds{time.wSecond};
}

} // namespace

int TimeUtil_DaysInMonth(int year, int month)
{
    return static_cast<unsigned>((std::chrono::year{year} / month / last).day());
}

int TimeUtil_DayCount(const SYSTEMTIME& from, const SYSTEMTIME& to)
{
    return (DateOf(to) - DateOf(from)).count() + 1;
}

int32_t TimeUtil_DiffSeconds(const SYSTEMTIME& from, const SYSTEMTIME& to)
{
    const seconds difference = days{TimeUtil_DayCount(from, to) - 1} + TimeOfDay(to) - TimeOfDay(from);
    return static_cast<int32_t>(std::clamp<int64_t>(difference.count(), 0, INT32_MAX));
}

} // namespace korvane
