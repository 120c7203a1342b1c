// One channel of one AAC frame: its side information and spectrum, how it is parsed, and the tools that act on it.
// Spectra are single-precision floats on the scale of 16-bit samples, held within +-kSpectrumLimit.
#pragma once

#include <array>

#include "codecs/audio/aac/aac_decoder.h"
#include "codecs/audio/aac/band_tables.h"

namespace korvane::aac {

inline constexpr int kLongLines = kAacFrameSamples;
inline constexpr int kShortWindows = 8;
inline constexpr int kShortLines = kLongLines / kShortWindows;
inline constexpr int kMaxBands = 51;

// Far beyond anything audible, and low enough for no sum in the filterbank to become infinite.
inline constexpr float kSpectrumLimit = 2147483648.0f;

inline float Limited(float value)
{
    return std::min(std::max(value, -kSpectrumLimit), kSpectrumLimit);
}

// 2^(quarters / 4), for any argument.
float QuarterOctaves(int quarters);

enum class WindowSequence { OnlyLong, LongStart, EightShort, LongStop };
enum class WindowShape { Sine, KaiserBessel };

// 1 to 11 are the Huffman codebooks of spectral lines.
enum Codebook : uint8_t {
    kZeroBand = 0,
    kEscapeCodebook = 11,
    kReservedCodebook = 12,
    kNoiseBand = 13,
    kIntensityOutOfPhase = 14,
    kIntensityInPhase = 15,
};

// What the stream's header, or its creator, says about all frames.
struct StreamFormat {
    uint32_t profile = kAacProfileLowComplexity;
    uint32_t samplingIndex = 0;
};

// ics_info. Short windows come in groups that share their side information.
struct WindowLayout {
    WindowSequence sequence = WindowSequence::OnlyLong;
    WindowShape shape = WindowShape::Sine;
    const BandLayout* bands = nullptr;
    int usedBands = 0;
    int groups = 1;
    std::array<uint8_t, kShortWindows + 1> groupEdges = {0, 1};

    bool Short() const { return sequence == WindowSequence::EightShort; }
    int Windows() const { return Short() ? kShortWindows : 1; }

    // Calls `visit(firstLine, width)` for the band in each window of the group.
    template <class Visitor>
    void ForEachWindow(int group, int band, Visitor visit) const
    {
        const int first = bands->edges[band];
        const int width = bands->edges[band + 1] - first;
        for (int window = groupEdges[group]; window < groupEdges[group + 1]; ++window)
            visit(window * kShortLines + first, width);
    }

    // Calls `visit(group, band)` in the order of the bit stream.
    template <class Visitor>
    void ForEachBand(Visitor visit) const
    {
        for (int group = 0; group < groups; ++group) {
            for (int band = 0; band < usedBands; ++band)
                visit(group, band);
        }
    }
};

template <class Value>
using PerBand = std::array<std::array<Value, kMaxBands>, kShortWindows>; // by group and band

struct TnsFilter {
    static constexpr int kMaxOrder = 20;

    int firstLine = 0;
    int endLine = 0;
    bool downwards = false;
    int order = 0;
    std::array<float, kMaxOrder> reflections{};
};

struct Channel {
    WindowLayout layout;
    PerBand<uint8_t> codebooks{};
    PerBand<int16_t> scales{}; // scale factor, noise energy or intensity position, as the codebook has it
    std::array<TnsFilter, kShortWindows> tnsFilters;
    int tnsFilterCount = 0;
    alignas(16) std::array<float, kLongLines> spectrum{}; // short windows one after another
};

// The parsers return false for anything that is malformed or not supported. Running off the end of the input is left
// for the caller to notice.
bool ReadWindowLayout(BitReader& in, const StreamFormat& format, WindowLayout& layout);
// individual_channel_stream. `commonLayout` is null when the channel brings its own.
bool ReadChannel(BitReader& in, const StreamFormat& format, const WindowLayout* commonLayout, Channel& channel);

// Perceptual noise substitution.
class NoiseGenerator {
public:
    void FillNoiseBands(Channel& channel);

private:
    void Fill(float* lines, int width, int energy);

    uint32_t state_ = 0;
};

// Mid/side stereo, correlated noise and intensity stereo. Noise bands must have been filled.
void ApplyJointStereo(Channel& left, Channel& right, const PerBand<bool>& midSide);
void ApplyTns(Channel& channel);

} // namespace korvane::aac
