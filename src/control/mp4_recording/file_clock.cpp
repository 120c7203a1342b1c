#include "control/mp4_recording/file_clock.h"

#include <algorithm>

namespace korvane {
namespace {

constexpr int64_t kSecond = 1000000;
constexpr int64_t kMillisecond = 1000;
// How far back the stamps may stray before it counts as a change of the clock. A smaller step back is re-stamped.
constexpr int64_t kLargestStepBack = kSecond;
// How far one medium can plausibly lag behind the other.
constexpr int64_t kLongestLag = 10 * kSecond;

int64_t MicrosecondsSince(uint64_t fromMs, uint64_t toMs)
{
    return toMs > fromMs
               ? static_cast<int64_t>(std::min<uint64_t>(toMs - fromMs, INT64_MAX / kMillisecond)) * kMillisecond
               : 0;
}

} // namespace

// Both media come from one source: when either comes faster than it plays, the ticks tell nothing.
bool FileClock::TicksTell(const Line& line) const
{
    const Line& other = OtherLine(line);
    return line.pace.IsPaced() && (!other.started || other.pace.IsPaced());
}

bool FileClock::Follows(const Line& line, int64_t time, int64_t elapsed) const
{
    const int64_t step = time - line.last;
    // A pause longer than a file may last is not kept in one: the next file begins after it.
    if (step < -kLargestStepBack || step > longestGap_)
        return false;
    return !TicksTell(line) || !line.pace.IsClockStep(step / kMillisecond, elapsed / kMillisecond);
}

void FileClock::Begin(Line& line, const Line& other, int64_t stamp, uint64_t tickMs)
{
    if (!other.started) {
        start_ = stamp;
    } else {
        // The second medium may not have seen a change of the clock yet, or have a clock of its own. Another file
        // would not cure that.
        const int64_t expected = other.last + (other.pace.IsPaced() ? MicrosecondsSince(other.lastTickMs, tickMs) : 0);
        const int64_t mostAhead = other.pace.IsPaced() ? kLongestLag : longestGap_;
        if (stamp < start_ - kLongestLag || stamp > expected + mostAhead)
            line.shift = expected - stamp;
    }
    line.started = true;
    line.last = stamp + line.shift;
    line.lastTickMs = tickMs;
}

int64_t FileClock::Place(Medium medium, int64_t stamp, uint64_t tickMs)
{
    Line& line = LineOf(medium);
    if (!line.started) {
        Begin(line, OtherLine(line), stamp, tickMs);
        return line.last;
    }
    const int64_t elapsed = MicrosecondsSince(line.lastTickMs, tickMs);
    if (Follows(line, stamp + line.shift, elapsed)) {
        line.interval = std::clamp<int64_t>(stamp + line.shift - line.last, 0, kSecond);
    } else if (line.shift != 0 && Follows(line, stamp, elapsed)) {
        // The clock was set back to what it was.
        line.shift = 0;
    } else {
        // A pause of the stream that came with the step stays in the file.
        const int64_t pause = TicksTell(line) && elapsed > kSecond && elapsed <= longestGap_ ? elapsed : line.interval;
        line.shift = line.last + pause - stamp;
        stepped_ = true;
    }
    line.pace.Note((stamp + line.shift - line.last) / kMillisecond, elapsed / kMillisecond);
    line.lastTickMs = std::max(line.lastTickMs, tickMs);
    line.last = std::max(line.last, stamp + line.shift);
    return stamp + line.shift;
}

} // namespace korvane
