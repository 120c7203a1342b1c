// The memory modes: which chunks a track keeps, and which of them go into a file. These run on their writer's thread.
#pragma once

#include "isom/isom.h"
#include "isom/track.h"

namespace korvane::isom {

struct RingLimits {
    uint32_t seconds = kIsomNoLimit;
    uint32_t bytes = kIsomNoLimit;
};

// The bytes of a track's chunks but the current one.
uint64_t KeptBytes(const TIsomTrack& track);

// After a sample of that track: drops old chunks while the limits ask for it. `keptBytes` is that of all tracks.
void PruneRing(Tracks& tracks, TIsomTrack& track, RingLimits limits, uint64_t& keptBytes);

struct ChosenChunk {
    TIsomTrack* track;
    const Chunk* chunk;
};

// The chunks of a clip in the order of the file, one of each track in turn. The round that exceeds the byte budget is
// the last. Nothing when the rings are empty or the clip ends before it starts.
std::optional<std::vector<ChosenChunk>> ChooseClip(Tracks& tracks, const IsomClip& clip, uint32_t timeLimit);

} // namespace korvane::isom
