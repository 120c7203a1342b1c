// Judges the 16-bit sequence numbers of one medium. There is no reordering: a late packet is dropped.
#pragma once

#include "foundation/base/wrap.h"

#include <optional>

namespace korvane {

class SequenceTracker {
public:
    struct Verdict {
        bool stale = false;   // repeats the last packet or is a little behind it
        bool restart = false; // far behind, or a run behind: the sender has begun anew, or a number was damaged
        uint32_t lost = 0;    // packets missing just before this one
    };

    Verdict Accept(uint16_t sequence)
    {
        constexpr int kLatestLatecomer = 100;
        const int step = last_ ? Distance16(sequence, *last_) : 1;
        // Late packets come one by one. Two in a row behind the last are the sender's own numbers, and the one that
        // ran ahead of them was damaged on the way: waiting for them to pass it would leave the stream dark.
        const bool runBehind = step < 0 && latecomer_ && sequence == static_cast<uint16_t>(*latecomer_ + 1);
        if (step <= 0 && step >= -kLatestLatecomer && !runBehind) {
            latecomer_ = sequence;
            return {.stale = true};
        }
        latecomer_.reset();
        last_ = sequence;
        return step < 0 ? Verdict{.restart = true} : Verdict{.lost = static_cast<uint32_t>(step - 1)};
    }

private:
    std::optional<uint16_t> last_;
    std::optional<uint16_t> latecomer_; // the packet before, when it was stale
};

} // namespace korvane
