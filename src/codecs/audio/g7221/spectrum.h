// The two halves of the G.722.1 decoder: from a frame's bits to its MLT coefficients, and from those to samples.
#pragma once

#include <array>
#include <optional>

#include "codecs/audio/g7221/g7221_decoder.h"

namespace korvane::g7221 {

inline constexpr int kFrame = kG7221FrameSamples;
inline constexpr int kRegions = 14; // the coefficients above them, from 7 kHz on, are 0
inline constexpr int kRegionSize = 20;

using Block = std::array<int16_t, kFrame>;

struct Spectrum {
    Block coefficients{};
    int magnitudeShift = 0; // by which they were scaled up
};

class SpectrumDecoder {
public:
    // `frame` may fall short of `frameBits`; the regions that are missing become noise. A damaged frame is concealed.
    Spectrum Decode(std::span<const uint8_t> frame, int frameBits);
    // The last good spectrum once, then silence.
    Spectrum Conceal();

private:
    std::optional<Spectrum> TryDecode(BitReader in, int frameBits);
    void FillWithNoise(int16_t* region, int16_t level);

    Spectrum last_;
    std::array<int16_t, 4> seeds_ = {1, 1, 1, 1};
};

// The inverse modulated lapped transform.
class Synthesiser {
public:
    void Synthesize(const Spectrum& spectrum, int16_t* output);

private:
    std::array<int16_t, kFrame / 2> overlap_{};
};

} // namespace korvane::g7221
