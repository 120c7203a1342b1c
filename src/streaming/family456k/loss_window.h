// Counts the video packets that never came, for the keep-alive's loss report. A packet may be up to 32 numbers late.
// The receive thread counts while the control thread reports.
#pragma once

#include "foundation/os/sync.h"

#include <optional>

namespace korvane {

class LossWindow {
public:
    // The next packet begins a new count.
    void Restart();
    void Count(uint16_t sequence);
    // The part that was lost since the last call, in 1/256.
    uint8_t TakeLostFraction();

private:
    CritSec lock_;
    std::optional<uint16_t> base_;
    uint32_t arrived_ = 0;  // bit n stands for the packet base + n
    uint64_t expected_ = 0; // how far the base has moved
    uint64_t lost_ = 0;
};

} // namespace korvane
