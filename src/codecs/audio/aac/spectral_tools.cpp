// Noise substitution, joint stereo and temporal noise shaping: ISO/IEC 14496-3 clauses 4.6.13, 4.6.8 and 4.6.9.
#include <cmath>

#include "codecs/audio/aac/channel.h"

namespace korvane::aac {
namespace {

void CopyScaled(const Channel& from, Channel& to, int group, int band, float scale)
{
    to.layout.ForEachWindow(group, band, [&](int first, int width) {
        for (int line = first; line < first + width; ++line)
            to.spectrum[line] = Limited(from.spectrum[line] * scale);
    });
}

void SumAndDifference(Channel& left, Channel& right, int group, int band)
{
    left.layout.ForEachWindow(group, band, [&](int first, int width) {
        for (int line = first; line < first + width; ++line) {
            // Both inputs are read before either result is stored, because the sum overwrites the
            // mid line that the difference still needs.
            const float mid = left.spectrum[line];
            const float side = right.spectrum[line];
            left.spectrum[line] = Limited(mid + side);
            right.spectrum[line] = Limited(mid - side);
        }
    });
}

void ApplyTnsFilter(const TnsFilter& filter, float* spectrum)
{
    // From reflection coefficients to those of the direct form, a[i] standing for a delay of i + 1.
    std::array<float, TnsFilter::kMaxOrder> a{};
    for (int m = 0; m < filter.order; ++m) {
        // The update pairs a[i] with a[m - 1 - i], so the old values must outlive it. Reflections
        // of 0.5 and 0.25 give a[0] = 0.5 + 0.25 * 0.5 = 0.625 and a[1] = 0.25.
        const auto before = a;
        for (int i = 0; i < m; ++i)
            a[i] += filter.reflections[m] * before[m - 1 - i];
        a[m] = filter.reflections[m];
    }

    const int stride = filter.downwards ? -1 : 1;
    const int start = filter.downwards ? filter.endLine - 1 : filter.firstLine;
    for (int n = 0; n < filter.endLine - filter.firstLine; ++n) {
        float* const line = spectrum + start + n * stride;
        float sum = *line;
        // The earlier lines already hold filtered output, which makes the filter recursive.
        // Limiting the delay to n keeps it from reading lines outside its own range.
        for (int delay = std::min(n, filter.order); delay > 0; --delay)
            sum -= a[delay - 1] * line[-delay * stride];
        // Left to decay over a run of empty lines, the output would turn denormal, and slow.
        constexpr float kNegligible = 1e-10f;
        *line = std::abs(sum) < kNegligible ? 0 : Limited(sum);
    }
}

} // namespace

void NoiseGenerator::FillNoiseBands(Channel& channel)
{
    channel.layout.ForEachBand([&](int group, int band) {
        if (channel.codebooks[group][band] != kNoiseBand)
            return;
        channel.layout.ForEachWindow(group, band, [&](int first, int width) {
            Fill(&channel.spectrum[first], width, channel.scales[group][band]);
        });
    });
}

void NoiseGenerator::Fill(float* lines, int width, int energy)
{
    int32_t drawn = 0;
    for (int i = 0; i < width; ++i) {
        // One step of the state serves four lines, which take its bytes from the top down as
        // signed values.
        if (i % 4 == 0)
            state_ = std::rotr(state_, static_cast<int>(state_ % 32)) ^ 0x3C6E;
        const auto value = static_cast<int8_t>(state_ >> (24 - 8 * (i % 4)));
        lines[i] = value;
        drawn += value * value;
    }
    // Brings the sum of squares to the square of QuarterOctaves(energy): draws of 3 and 4 sum to
    // 25, so they become 0.6 and 0.8 times that amplitude. If all draws were 0, the scale is 0
    // too, which avoids a division by zero.
    const float scale = drawn == 0 ? 0 : QuarterOctaves(energy) / std::sqrt(static_cast<float>(drawn));
    for (int i = 0; i < width; ++i)
        lines[i] = Limited(lines[i] * scale);
}

// The noise bands of `left` must have been filled before this, since a band of `right` may be
// copied from them.
void ApplyJointStereo(Channel& left, Channel& right, const PerBand<bool>& midSide)
{
    right.layout.ForEachBand([&](int group, int band) {
        const uint8_t codebook = right.codebooks[group][band];
        const int scale = right.scales[group][band];
        const bool flagged = midSide[group][band]; // only ever under a common window
        if (codebook >= kIntensityOutOfPhase) {
            // Here the flag does not mean mid and side lines; it reverses the phase that the
            // codebook gives.
            const bool inPhase = (codebook == kIntensityInPhase) != flagged;
            CopyScaled(left, right, group, band, inPhase ? QuarterOctaves(-scale) : -QuarterOctaves(-scale));
        } else if (flagged) {
            const uint8_t leftCodebook = left.codebooks[group][band];
            // With noise on both sides the flag makes the right channel repeat the left one's
            // noise at its own level: scales of 40 and 44 give a factor of QuarterOctaves(4). A
            // band with noise on one side only matches neither case and keeps its lines.
            if (leftCodebook == kNoiseBand && codebook == kNoiseBand)
                CopyScaled(left, right, group, band, QuarterOctaves(scale - left.scales[group][band]));
            else if (leftCodebook < kNoiseBand && codebook < kNoiseBand)
                SumAndDifference(left, right, group, band);
        }
    });
}

void ApplyTns(Channel& channel)
{
    for (int i = 0; i < channel.tnsFilterCount; ++i)
        ApplyTnsFilter(channel.tnsFilters[i], channel.spectrum.data());
}

} // namespace korvane::aac
