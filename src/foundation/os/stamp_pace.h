// Whether the time stamps of one stream of media run with the host's tick clock, and so whether a step in them is a
// change of the sender's clock rather than a pause of the stream. In a pause both clocks run on; when the sender's
// clock is set its stamps jump ahead of the ticks, or back.
//
// A stall of the network lets the stamps that follow catch up on the ticks; a host that plays stored media faster than
// it was made runs them ahead all the time. For such a stream the ticks tell nothing, and `IsPaced` is false.
//
// One stream, one thread. Times are milliseconds.
#pragma once

#include <cstdint>

namespace korvane {

class StampPace {
public:
    // How far stamps may run ahead of the ticks, beyond what a stall explains, before it is a change of the clock.
    static constexpr int64_t kLargestUnseenStepMs = 1000;

    // For a step of the stamps that came `elapsedMs` of ticks after the one before.
    bool IsPaced() const { return behindMs_ > -kFastFedMs; }
    bool IsClockStep(int64_t stepMs, int64_t elapsedMs) const;
    // The step that the stream was given, as it came or bridged.
    void Note(int64_t stepMs, int64_t elapsedMs);

private:
    static constexpr int64_t kFastFedMs = 2000;
    // The most that a lag may hide of a step.
    static constexpr int64_t kLongestLagMs = 10000;
    // A lag is kept whole up to this, so that the burst after a longer stall does not look like media played fast.
    static constexpr int64_t kLongestStallMs = 120000;

    // How far the stamps lag behind the ticks since the stream began, or run ahead when negative. It wears off, so
    // that a clock that runs a little slow or fast does not come to hide steps.
    int64_t behindMs_ = 0;
};

} // namespace korvane
