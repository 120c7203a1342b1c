// Converts 16-bit sound between sample rates by linear interpolation. It carries its phase and last samples from block
// to block, so a stream comes out the same however it is cut. One thread at a time may use an object.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace korvane {

inline constexpr uint32_t kMaxSoundChannels = 2;

struct TResamplerSetup {
    uint32_t inputRate = 16000; // neither rate may be 0
    uint32_t outputRate = 8000;
    uint32_t channels = 1;
    bool smoothing = false; // a 6-tap low-pass behind the interpolation, for input of up to 16000 Hz

    bool operator==(const TResamplerSetup&) const = default;
};

class Resampler {
public:
    explicit Resampler(const TResamplerSetup& setup = {}) : setup_{setup} {}

    const TResamplerSetup& Setup() const { return setup_; }
    // Takes whole interleaved frames, and replaces the contents of `output`.
    void Convert(std::span<const int16_t> input, std::vector<int16_t>& output);

private:
    struct Channel {
        int16_t last = 0;
        std::array<int16_t, 6> history{}; // the most recent first
    };

    int16_t Interpolate(int16_t last, int16_t next) const;
    int16_t Smooth(Channel& channel, int16_t value) const;

    TResamplerSetup setup_;
    int64_t phase_ = 0; // between the last input frame and the next, in units of 1 / outputRate
    std::array<Channel, kMaxSoundChannels> channels_{};
};

} // namespace korvane
