// Judges the 16-bit sequence numbers of one medium. There is no reordering: a late packet is dropped.
#pragma once

#include "foundation/base/wrap.h"

#include <optional>

namespace korvane {

class SequenceTracker {
public:
    struct Verdict {
        bool stale = false;   // repeats the last packet or is a little behind it
        bool restart = false; // far behind: the sender has begun anew
        uint32_t lost = 0;    // packets missing just before this one
    };

    Verdict Accept(uint16_t sequence)
    {
        constexpr int kLatestLatecomer = 100;
        const int step = last_ ? Distance16(sequence, *last_) : 1;
        if (step <= 0 && step >= -kLatestLatecomer)
            return {.stale = true};
        last_ = sequence;
        return step < 0 ? Verdict{.restart = true} : Verdict{.lost = static_cast<uint32_t>(step - 1)};
    }

private:
    std::optional<uint16_t> last_;
};

} // namespace korvane
