#include "foundation/os/clock.h"
#include "support/process.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>

namespace korvane::test {
namespace {

int64_t LocalLeadSeconds()
{
    uint32_t seconds = 0;
    uint32_t milliseconds = 0;
    OSTime_GetLocalTime(&seconds, &milliseconds);
    const int64_t local = int64_t{seconds} * 1000 + milliseconds;
    return std::llround(static_cast<double>(local - static_cast<int64_t>(OSTime_GetUtcMs())) / 1000);
}

// The process's own clock takes the system's zone as it is at each reading, not as it was at the first.
TEST(Clock, TheLocalTimeFollowsAChangeOfTheSystemsZone)
{
    const char* const before = std::getenv("TZ");
    const std::string saved = before ? before : "";
    const int64_t lead = LocalLeadSeconds();
    for (const auto& [zone, offset] : {std::pair{"EAST-3", 3 * 3600}, std::pair{"WEST+5", -5 * 3600}}) {
        SCOPED_TRACE(zone);
        setenv("TZ", zone, 1);
        tzset();
        EXPECT_TRUE(WaitUntil([offset = offset] { return LocalLeadSeconds() == offset; }, 3s));
    }
    if (before)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
    EXPECT_TRUE(WaitUntil([lead] { return LocalLeadSeconds() == lead; }, 3s));
}

} // namespace
} // namespace korvane::test
