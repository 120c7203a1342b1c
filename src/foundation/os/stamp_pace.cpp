#include "foundation/os/stamp_pace.h"

#include <algorithm>

namespace korvane {

bool StampPace::IsClockStep(int64_t stepMs, int64_t elapsedMs) const
{
    return IsPaced() && stepMs - elapsedMs - std::clamp<int64_t>(behindMs_, 0, kLongestLagMs) > kLargestUnseenStepMs;
}

void StampPace::Note(int64_t stepMs, int64_t elapsedMs)
{
    const int64_t wornOff = std::min(elapsedMs / 16, behindMs_ < 0 ? -behindMs_ : behindMs_);
    const int64_t behind = behindMs_ + elapsedMs - stepMs + (behindMs_ < 0 ? wornOff : -wornOff);
    behindMs_ = std::clamp(behind, -kLongestLagMs, kLongestStallMs);
}

} // namespace korvane
