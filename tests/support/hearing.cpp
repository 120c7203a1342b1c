/*
 * Fetches 16-bit samples from shell commands and searches a recording for a short piece of known
 * sound by correlation. Listen and Resampled deliver the same rate and channel count, so their
 * samples compare one to one. Snippet cuts the piece out of the original, and Contains slides it
 * along the recording.
 */
#include "support/hearing.h"

#include "foundation/base/text.h"
#include "support/process.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <span>

namespace korvane::test {
namespace {

using Samples = std::span<const int16_t>;

constexpr size_t kSnippetSamples = kHearingRate / 20;

std::vector<int16_t> SamplesFrom(const std::string& command)
{
    const std::string bytes = Output(command);
    std::vector<int16_t> samples(bytes.size() / 2);
    if (!samples.empty())
        std::memcpy(samples.data(), bytes.data(), 2 * samples.size());
    return samples;
}

double Product(Samples a, Samples b)
{
    // One product can reach 2^30, so two of them could already overflow 32 bits.
    int64_t sum = 0;
    for (size_t i = 0; i < a.size(); ++i)
        sum += a[i] * b[i];
    return static_cast<double>(sum);
}

double Energy(Samples samples)
{
    return Product(samples, samples);
}

} // namespace

std::vector<int16_t> Listen(std::chrono::milliseconds time)
{
    // A sample has two bytes: 500 ms are 8000 bytes, or 4000 samples. head ends the recording
    // after that many.
    return SamplesFrom(Format("head -c %zu <(parec -d @DEFAULT_MONITOR@ --format=s16le --rate=%zu --channels=1 "
                              "--latency-msec=50 2>/dev/null)",
                              static_cast<size_t>(2 * kHearingRate * time.count() / 1000), kHearingRate));
}

std::vector<int16_t> Resampled(const std::string& path)
{
    return SamplesFrom(
        Format("ffmpeg -v error -i %s -vn -ac 1 -ar %zu -f s16le -", Quoted(path).c_str(), kHearingRate));
}

std::vector<int16_t> Snippet(const std::vector<int16_t>& sound)
{
    // Parts 8 to 15 are samples 3200 to 6399, so the sound needs at least 6400 samples.
    const auto part = [&](size_t index) { return Samples{sound}.subspan(index * kSnippetSamples, kSnippetSamples); };
    Samples loudest = part(8);
    for (size_t index = 9; index < 16; ++index)
        loudest = std::ranges::max(loudest, part(index), {}, Energy);
    return {loudest.begin(), loudest.end()};
}

bool Contains(const std::vector<int16_t>& recording, const std::vector<int16_t>& snippet)
{
    const double wanted = Energy(snippet);
    // Adding, not subtracting, keeps the unsigned sizes from wrapping when the recording is
    // shorter than the snippet.
    for (size_t at = 0; at + snippet.size() <= recording.size(); ++at) {
        const Samples heard = Samples{recording}.subspan(at, snippet.size());
        const double energy = Energy(heard);
        // Energy grows with the square of the level, so the sound must be louder than half the
        // original: at 0.6 it has 0.36 of the energy and passes. Multiplying by the root avoids
        // dividing by zero in silence, and a silent snippet is not found.
        if (energy > wanted / 4 && Product(heard, snippet) > 0.85 * std::sqrt(energy * wanted))
            return true;
    }
    return false;
}

} // namespace korvane::test
