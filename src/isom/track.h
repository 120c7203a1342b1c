// One track of a writer: its set-up, its chunks in memory, and its index for the current file.
#pragma once

#include "isom/sample_index.h"
#include "isom/track_setup.h"

#include <deque>

namespace korvane::isom {

enum class ChunkEnd { None, Full, Gap };

struct TIsomTrack {
    TIsomTrack(uint32_t id, uint32_t streamId, TrackSetup setup);

    Chunk& Current() { return chunks.back(); }
    const Chunk& Current() const { return chunks.back(); }

    // The time that a sample gets: its own, unless that is before the last one's.
    Micros Restamped(Micros time) const;
    // Whether the current chunk ends before this sample.
    ChunkEnd EndBefore(const Sample& sample) const;
    // Keeps the current chunk and begins another, with room for its first sample.
    void OpenNextChunk(size_t nextBytes);
    // Frees the samples. The slot stays taken.
    void Retire();

    uint32_t id;
    uint32_t streamId;
    TrackSetup setup;
    bool inUse = true;

    // Oldest first, and never none. Only the memory modes have more than one.
    std::deque<Chunk> chunks;
    SampleIndex index;
    bool hasDependentSamples = false;
    Micros lastInterval = 0;
    bool lastSampleEndedChunk = false; // a private track follows its leader in this

    TIsomSampleHeader joinedHeader; // of the first piece in `joined`
    std::vector<uint8_t> joined;
};

// In the order of their slots.
using Tracks = std::vector<TIsomTrack>;

} // namespace korvane::isom
