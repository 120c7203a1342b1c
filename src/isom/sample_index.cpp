#include "isom/sample_index.h"

#include <numeric>

namespace korvane::isom {
namespace {

constexpr uint32_t kLoneSamplesPerSecond = 10;

// Spaces samples evenly, so that each stretch ends exactly where it should. No sample lasts less than one unit.
class TimeRunBuilder {
public:
    void Spread(uint32_t count, uint64_t until)
    {
        if (count == 0)
            return;
        const uint64_t span = std::max<uint64_t>(until - std::min(until, now_), count);
        const auto delta = static_cast<uint32_t>(span / count);
        const auto longer = static_cast<uint32_t>(span % count);
        runs.push_back({count - longer, delta});
        if (longer != 0)
            runs.push_back({longer, delta + 1});
        now_ += span;
    }

    std::vector<TimeRun> runs;

private:
    uint64_t now_ = 0;
};

} // namespace

void SampleIndex::Add(const Chunk& chunk, uint32_t offset)
{
    const std::span<const uint32_t> sizes = chunk.sizes.empty() ? std::span{&chunk.openBytes, 1} : chunk.sizes;
    ReserveOneMore(chunks_);
    sizes_.insert(sizes_.end(), sizes.begin(), sizes.end());
    if (Empty())
        start_ = chunk.first;
    chunks_.push_back({offset, static_cast<uint32_t>(sizes.size()), Units(chunk.first), Units(chunk.last),
                       chunk.startsWithKeyFrame, chunk.gapFollows});
}

void SampleIndex::CutAt(uint64_t offset)
{
    while (EndOffset() > offset) {
        Entry& chunk = chunks_.back();
        sizes_.pop_back();
        if (--chunk.samples == 0)
            chunks_.pop_back();
        else
            chunk.last -= (chunk.last - chunk.first) / chunk.samples;
    }
}

uint64_t SampleIndex::BytesOf(size_t firstSample, size_t count) const
{
    const auto sizes = std::span{sizes_}.subspan(firstSample, count);
    return std::accumulate(sizes.begin(), sizes.end(), uint64_t{0});
}

uint64_t SampleIndex::EndOffset() const
{
    if (Empty())
        return 0;
    const Entry& chunk = chunks_.back();
    return chunk.offset + BytesOf(sizes_.size() - chunk.samples, chunk.samples);
}

uint64_t SampleIndex::TableBytesWith(size_t moreSamples) const
{
    constexpr uint64_t kPerSample = 4;         // stsz
    constexpr uint64_t kPerChunk = 12 + 4 + 4; // stsc, stco, stss
    constexpr uint64_t kPerRun = 8;            // stts
    constexpr uint64_t kMaxRunsPerChunk = 3;
    const uint64_t samples = uint64_t{sizes_.size()} + moreSamples;
    const uint64_t chunks = chunks_.size() + 2; // the newest sample may open one of its own
    return samples * kPerSample + chunks * kPerChunk + std::min(samples, chunks * kMaxRunsPerChunk) * kPerRun;
}

std::vector<TimeRun> SampleIndex::TimeRuns() const
{
    TimeRunBuilder time;
    // How long a sample lasts that no gap follows.
    uint32_t pace = std::max(timescale_ / kLoneSamplesPerSecond, 1u);
    for (size_t index = 0; index + 1 < chunks_.size(); ++index) {
        const Entry& chunk = chunks_[index];
        // The sample before a gap lasts until the next one; the others keep their pace.
        const uint32_t beforeGap = chunk.gapFollows ? chunk.samples - 1 : 0;
        if (time.Spread(beforeGap, chunk.last); beforeGap != 0)
            pace = time.runs.back().delta;
        if (time.Spread(chunk.samples - beforeGap, chunks_[index + 1].first); !chunk.gapFollows)
            pace = time.runs.back().delta;
    }

    // The last sample lasts as long as the one before it, or after a gap as long as the samples before the gap.
    const Entry& chunk = chunks_.back();
    time.Spread(chunk.samples - 1, chunk.last);
    if (chunk.samples > 1)
        ++time.runs.back().count;
    else
        time.runs.push_back({1, pace});
    return std::move(time.runs);
}

std::vector<ChunkPlace> SampleIndex::Places(bool mergeNeighbours) const
{
    std::vector<ChunkPlace> places;
    size_t sample = 0;
    uint64_t previousEnd = 0;
    for (const Entry& chunk : chunks_) {
        if (mergeNeighbours && chunk.offset == previousEnd)
            places.back().samples += chunk.samples;
        else
            places.push_back({chunk.offset, chunk.samples});
        previousEnd = chunk.offset + BytesOf(sample, chunk.samples);
        sample += chunk.samples;
    }
    return places;
}

std::vector<uint32_t> SampleIndex::SyncSamples() const
{
    std::vector<uint32_t> numbers;
    uint32_t number = 1;
    for (const Entry& chunk : chunks_) {
        if (chunk.startsWithKeyFrame)
            numbers.push_back(number);
        number += chunk.samples;
    }
    return numbers;
}

} // namespace korvane::isom
