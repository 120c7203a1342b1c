// The synthesis filterbank of one AAC channel (ISO/IEC 14496-3 clause 4.6.11): inverse MDCT, windowing, overlap.
#pragma once

#include "codecs/audio/aac/channel.h"

namespace korvane::aac {

using Samples = std::array<int16_t, kLongLines>;

class Filterbank {
public:
    void Synthesize(const Channel& channel, Samples& output);

private:
    alignas(16) std::array<float, kLongLines> overlap_{};
    WindowShape previousShape_ = WindowShape::Sine;
};

} // namespace korvane::aac
