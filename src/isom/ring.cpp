#include "isom/ring.h"

namespace korvane::isom {
namespace {

// However the stamps run, a ring holds no more than this: 32 Mbit/s over the time limit, and at most 256 MB. A camera
// whose clock stands still would otherwise keep every sample within its time limit of "now".
constexpr uint64_t kRingBytesPerSecond = 4 << 20;
constexpr uint64_t kMaxRingBytes = 256 << 20;

uint64_t ByteBound(RingLimits limits)
{
    return std::min({uint64_t{limits.bytes}, uint64_t{limits.seconds} * kRingBytesPerSecond, kMaxRingBytes});
}

// A track that has had no sample for longer than the time limit has nothing left in the window. Emptied, it no longer
// holds back the other tracks' older samples, which are kept to cover its own.
void EmptyStaleTracks(Tracks& tracks, const TIsomTrack& newest, uint32_t seconds, uint64_t& keptBytes)
{
    const uint64_t now = newest.Current().LastSecond();
    for (TIsomTrack& track : tracks) {
        const Chunk& current = track.Current();
        if (&track == &newest || current.Empty() || !current.EndsWithWholeSample() ||
            current.LastSecond() + seconds >= now)
            continue;
        keptBytes -= KeptBytes(track);
        track.chunks.erase(track.chunks.begin(), track.chunks.end() - 1);
        track.Current().Clear();
    }
}

// Whether the ring would still span the limit, and start with a key frame, without its first group of pictures.
bool CanSpareFirstGroup(const TIsomTrack& track, uint32_t seconds)
{
    const auto current = track.chunks.end() - 1;
    const auto next = std::ranges::find_if(track.chunks.begin() + 1, current, &Chunk::startsWithKeyFrame);
    return next != current && current->LastSecond() - next->FirstSecond() >= seconds;
}

bool StartsAfterVideo(const Tracks& tracks, const Chunk& chunk)
{
    const auto video = std::ranges::find_if(tracks, [](const TIsomTrack& track) {
        return track.setup.kind == eIsomVideo && !track.chunks.front().Empty();
    });
    return video != tracks.end() && chunk.FirstSecond() > video->chunks.front().FirstSecond();
}

bool ShouldDropOldest(const Tracks& tracks, const TIsomTrack& track, RingLimits limits)
{
    const Chunk& oldest = track.chunks.front();
    if (track.setup.kind == eIsomPrivate) {
        const TIsomTrack& leader = tracks[track.id - 2];
        if (!leader.chunks.front().Empty())
            return oldest.first < leader.chunks.front().first;
    }
    if (limits.bytes == kIsomNoLimit) {
        const bool needed = track.hasDependentSamples
                                ? oldest.startsWithKeyFrame && !CanSpareFirstGroup(track, limits.seconds)
                                : StartsAfterVideo(tracks, oldest);
        if (needed)
            return false;
    }
    return track.Current().LastSecond() - oldest.FirstSecond() > limits.seconds || !oldest.startsWithKeyFrame;
}

// Of the tracks that have more than their current chunk.
TIsomTrack& TrackWithOldestChunk(Tracks& tracks)
{
    return *std::ranges::min_element(tracks, {}, [](const TIsomTrack& track) {
        return std::pair{track.chunks.size() == 1, track.chunks.front().first};
    });
}

void DropOldest(TIsomTrack& track, uint64_t& keptBytes)
{
    keptBytes -= track.chunks.front().data.size();
    track.chunks.pop_front();
}

// A run of one track's chunks, never empty.
struct Selection {
    TIsomTrack* track;
    size_t begin;
    size_t end;

    const Chunk& First() const { return track->chunks[begin]; }
    const Chunk& Last() const { return track->chunks[end - 1]; }
};
using Selections = std::vector<Selection>;

// Starts each selection at its first key chunk that qualifies, and drops those that have none.
template <typename Qualifies>
void StartAt(Selections& selections, Qualifies qualifies)
{
    for (Selection& selection : selections) {
        while (selection.begin < selection.end &&
               !(selection.First().startsWithKeyFrame && qualifies(selection.First())))
            ++selection.begin;
    }
    std::erase_if(selections, [](const Selection& selection) { return selection.begin == selection.end; });
}

void EndAt(Selections& selections, uint64_t lastSecond)
{
    for (Selection& selection : selections) {
        while (selection.end - selection.begin > 1 && selection.Last().LastSecond() > lastSecond)
            --selection.end;
    }
}

// The track that the others are cut to: the earliest video track, or else the earliest of all.
Selection Reference(const Selections& selections)
{
    return std::ranges::min(selections, {}, [](const Selection& selection) {
        return std::pair{selection.track->setup.kind != eIsomVideo, selection.First().FirstSecond()};
    });
}

void StartWith(Selections& selections, const Selection& reference)
{
    StartAt(selections, [start = reference.First().first](const Chunk& chunk) { return chunk.first >= start; });
}

void CutToClip(Selections& selections, const Selection& reference, const IsomClip& clip, uint32_t timeLimit)
{
    // A ring that has not filled yet lacks the start of the window.
    const uint64_t origin = reference.First().FirstSecond();
    const uint64_t span = reference.Last().LastSecond() - origin;
    const uint64_t missing = timeLimit - std::min<uint64_t>(span, timeLimit);
    const auto secondAt = [&](uint64_t offset) { return origin + offset - std::min(offset, missing); };
    const uint64_t from = secondAt(clip.startSeconds);
    const uint64_t until = secondAt(clip.endSeconds);

    StartAt(selections,
            [&](const Chunk& chunk) { return chunk.FirstSecond() >= from && chunk.FirstSecond() <= until; });
    EndAt(selections, until);
    if (!selections.empty())
        StartWith(selections, Reference(selections));
}

std::vector<ChosenChunk> Interleave(Selections selections, uint32_t byteBudget)
{
    std::vector<ChosenChunk> chosen;
    for (uint64_t bytes = 0; !selections.empty() && bytes + bytes / 32 <= byteBudget;) {
        for (Selection& selection : selections) {
            chosen.push_back({selection.track, &selection.First()});
            bytes += selection.First().data.size();
            ++selection.begin;
        }
        std::erase_if(selections, [](const Selection& selection) { return selection.begin == selection.end; });
    }
    return chosen;
}

} // namespace

uint64_t KeptBytes(const TIsomTrack& track)
{
    uint64_t bytes = 0;
    for (const Chunk& chunk : track.chunks)
        bytes += chunk.data.size();
    return bytes - track.Current().data.size();
}

void PruneRing(Tracks& tracks, TIsomTrack& track, RingLimits limits, uint64_t& keptBytes)
{
    // Were each track to pay for its own overflow, old sound would crowd out all the pictures.
    EmptyStaleTracks(tracks, track, limits.seconds, keptBytes);
    for (const uint64_t bound = ByteBound(limits); keptBytes > bound;)
        DropOldest(TrackWithOldestChunk(tracks), keptBytes);
    while (track.chunks.size() > 1 && ShouldDropOldest(tracks, track, limits))
        DropOldest(track, keptBytes);
}

std::optional<std::vector<ChosenChunk>> ChooseClip(Tracks& tracks, const IsomClip& clip, uint32_t timeLimit)
{
    Selections selections;
    for (TIsomTrack& track : tracks)
        selections.push_back({&track, 0, track.chunks.size() - (track.Current().Empty() ? 1 : 0)});
    StartAt(selections, [](const Chunk& chunk) { return !chunk.sizes.empty(); });
    if (selections.empty() || clip.endSeconds < clip.startSeconds)
        return std::nullopt;

    const Selection reference = Reference(selections);
    StartWith(selections, reference);
    EndAt(selections, reference.Last().LastSecond());
    if (clip.startSeconds != clip.endSeconds)
        CutToClip(selections, reference, clip, timeLimit);
    return Interleave(std::move(selections), clip.byteBudget);
}

} // namespace korvane::isom
