// The time line of one MP4 file, which carries on smoothly when the server's clock is set. Times are microseconds.
//
// The host's tick clock tells a step of the server's clock from a pause of the stream (foundation/os/stamp_pace.h).
// A stream that comes faster than it plays, from a host that plays stored media, has only its stamps.
#pragma once

#include "foundation/os/stamp_pace.h"

#include <array>
#include <cstdint>

namespace korvane {

class FileClock {
public:
    enum class Medium { Video, Audio };

    // Without the ticks, a step forward of more than `longestGap` is a change of the clock, not a pause.
    explicit FileClock(int64_t longestGap = 0) : longestGap_{longestGap} {}

    // The time in the file for a sample with this stamp, which came at that tick of the host (milliseconds).
    int64_t Place(Medium medium, int64_t stamp, uint64_t tickMs);
    // Whether the clock was set, so that a new file is due.
    bool Stepped() const { return stepped_; }
    // The time of the first sample.
    int64_t Start() const { return start_; }

private:
    struct Line {
        bool started = false;
        int64_t last = 0; // the latest time placed
        int64_t interval = 0;
        int64_t shift = 0;
        uint64_t lastTickMs = 0;
        StampPace pace;
    };

    bool Follows(const Line& line, int64_t time, int64_t elapsed) const;
    bool TicksTell(const Line& line) const;
    void Begin(Line& line, const Line& other, int64_t stamp, uint64_t tickMs);
    Line& LineOf(Medium medium) { return lines_[medium == Medium::Video ? 0 : 1]; }
    const Line& OtherLine(const Line& line) const { return lines_[&line == &lines_[0] ? 1 : 0]; }

    int64_t longestGap_;
    int64_t start_ = 0;
    bool stepped_ = false;
    std::array<Line, 2> lines_; // video, audio
};

} // namespace korvane
