/*
 * Walks a phase through the interval between each input frame and the one before it, and puts out
 * an interpolated frame wherever an output instant falls, low-passed if the setup asks for it.
 */
#include "avirec/resampler.h"

#include <algorithm>
#include <numeric>

namespace korvane {
namespace {

constexpr uint32_t kNarrowBandRate = 8000;
constexpr uint32_t kWideBandRate = 16000;
// Each set of taps adds up to 512, which is 1 << kTapBits, so a steady level passes unchanged.
constexpr std::array<int32_t, 6> kNarrowBandTaps{60, 89, 107, 107, 89, 60};
constexpr std::array<int32_t, 6> kWideBandTaps{38, 91, 127, 127, 91, 38};
constexpr int kTapBits = 9;

} // namespace

void Resampler::Convert(std::span<const int16_t> input, std::vector<int16_t>& output)
{
    output.clear();
    const bool smooth = setup_.smoothing && setup_.inputRate <= kWideBandRate;
    for (; input.size() >= setup_.channels; input = input.subspan(setup_.channels)) {
        // From 8000 to 16000 Hz the phase takes 0 and 8000, giving two frames per input frame;
        // from 16000 to 8000 Hz every second input frame gives none.
        for (; phase_ < setup_.outputRate; phase_ += setup_.inputRate) {
            for (uint32_t index = 0; index < setup_.channels; ++index) {
                const int16_t value = Interpolate(channels_[index].last, input[index]);
                output.push_back(smooth ? Smooth(channels_[index], value) : value);
            }
        }
        phase_ -= setup_.outputRate;
        for (uint32_t index = 0; index < setup_.channels; ++index)
            channels_[index].last = input[index];
    }
}

int16_t Resampler::Interpolate(int16_t last, int16_t next) const
{
    const int64_t value = (next * phase_ + last * (setup_.outputRate - phase_)) / setup_.outputRate;
    // Keeps -32768 out of the result: the lowest value is -32767.
    return static_cast<int16_t>(std::max<int64_t>(value, -INT16_MAX));
}

int16_t Resampler::Smooth(Channel& channel, int16_t value) const
{
    const auto& taps = setup_.inputRate <= kNarrowBandRate ? kNarrowBandTaps : kWideBandTaps;
    // The sum covers the six earlier values; the new one counts from the next call.
    const int32_t sum = std::inner_product(taps.begin(), taps.end(), channel.history.begin(), 0);
    std::shift_right(channel.history.begin(), channel.history.end(), 1);
    channel.history[0] = value;
    return static_cast<int16_t>(sum >> kTapBits);
}

} // namespace korvane
