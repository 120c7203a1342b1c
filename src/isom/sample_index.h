// Where and when the samples of one track lie in the current file: four bytes for a sample and twenty for a chunk.
// The tables of the boxes are derived from this only at the end, so the file can still be cut back to any sample.
#pragma once

#include "isom/chunk.h"

namespace korvane::isom {

struct TimeRun {
    uint32_t count = 0;
    uint32_t delta = 0;
};

struct ChunkPlace {
    uint32_t offset = 0;
    uint32_t samples = 0;
};

class SampleIndex {
public:
    explicit SampleIndex(uint32_t timescale) : timescale_{timescale} {}

    // The chunk is not empty. Pieces without an end are left out, unless they are all that it has.
    void Add(const Chunk& chunk, uint32_t offset);
    // Forgets the samples that end after that offset.
    void CutAt(uint64_t offset);
    void Clear() { *this = SampleIndex{timescale_}; }

    bool Empty() const { return chunks_.empty(); }
    Micros Start() const { return start_; }
    // The end of the last sample in the file; 0 without samples.
    uint64_t EndOffset() const;
    // The most that the tables can take once another chunk, of so many samples, has been added.
    uint64_t TableBytesWith(size_t moreSamples) const;

    const std::vector<uint32_t>& Sizes() const { return sizes_; }
    std::vector<TimeRun> TimeRuns() const;
    std::vector<ChunkPlace> Places(bool mergeNeighbours) const;
    // Counted from 1.
    std::vector<uint32_t> SyncSamples() const;

private:
    struct Entry {
        uint32_t offset;
        uint32_t samples;
        uint32_t first; // in the track's timescale, from its start
        uint32_t last;
        bool startsWithKeyFrame;
        bool gapFollows;
    };

    uint32_t Units(Micros time) const { return Saturate32(Rescale(time - start_, kSecond, timescale_)); }
    uint64_t BytesOf(size_t firstSample, size_t count) const;

    uint32_t timescale_;
    Micros start_ = 0;
    std::vector<Entry> chunks_;
    std::vector<uint32_t> sizes_;
};

} // namespace korvane::isom
