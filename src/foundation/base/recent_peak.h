// The largest size seen lately: a high-water mark that forgets.
//
// A buffer that is kept from frame to frame and grows for the largest it has had would otherwise keep, for as long as
// it lives, what one damaged or hostile frame asked for. Compared with this, it can give that memory back once such
// frames have stopped, while a steady stream, however its frames vary, never makes it reallocate.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace korvane {

class RecentPeak {
public:
    // Of at least the last `window` sizes noted, and of at most twice as many.
    explicit constexpr RecentPeak(uint32_t window) : window_{window} {}

    void Note(size_t size)
    {
        current_ = std::max(current_, size);
        if (++noted_ < window_)
            return;
        previous_ = std::exchange(current_, 0);
        noted_ = 0;
    }

    size_t Value() const { return std::max(previous_, current_); }

private:
    uint32_t window_;
    uint32_t noted_ = 0;
    size_t current_ = 0;
    size_t previous_ = 0;
};

} // namespace korvane
