#include "control/mp4_recording/file_clock.h"

#include <algorithm>

namespace korvane {
namespace {

constexpr int64_t kSecond = 1000000;
// How far one medium can plausibly lag behind the other.
constexpr int64_t kLongestLag = 10 * kSecond;

} // namespace

bool FileClock::Follows(const Line& line, int64_t time) const
{
    return time >= line.last - kSecond && time <= line.last + longestGap_;
}

void FileClock::Begin(Line& line, const Line& other, int64_t stamp)
{
    if (!other.started)
        start_ = stamp;
    // The second medium may not have seen a change of the clock yet, or have a clock of its own. Another file would
    // not cure that.
    else if (stamp < start_ - kLongestLag || stamp > other.last + longestGap_)
        line.shift = other.last - stamp;
    line.started = true;
    line.last = stamp + line.shift;
}

int64_t FileClock::Place(Medium medium, int64_t stamp)
{
    Line& line = lines_[medium];
    if (!line.started) {
        Begin(line, lines_[medium == kVideo ? kAudio : kVideo], stamp);
    } else if (Follows(line, stamp + line.shift)) {
        line.interval = std::clamp<int64_t>(stamp + line.shift - line.last, 0, kSecond);
    } else if (Follows(line, stamp)) {
        line.shift = 0;
    } else {
        line.shift = line.last + line.interval - stamp;
        stepped_ = true;
    }
    line.last = std::max(line.last, stamp + line.shift);
    return stamp + line.shift;
}

} // namespace korvane
