/*
 * Decides when a track's current chunk is finished and keeps sample times from running backwards.
 * EndBefore judges the sample about to come, so it has to be asked while Current() still ends with
 * the one before; OpenNextChunk then starts the successor. Only video and audio tracks can have
 * gaps.
 */
#include "isom/track.h"

namespace korvane::isom {
namespace {

constexpr Micros kChunkLength = kSecond / 2;
// A camera whose clock stands still would otherwise grow one chunk, in memory, without end.
constexpr size_t kMaxChunkBytes = 1 << 20;
constexpr Micros kVideoGap = kSecond;
constexpr Micros kAudioGap = kSecond / 5;
constexpr Micros kRestampFraction = 8;

size_t FirstChunkCapacity(EIsomTrackKind kind)
{
    switch (kind) {
    case eIsomVideo: return 40960;
    case eIsomAudio:
    case eIsomText: return 10240;
    default: return 4096;
    }
}

bool IsGap(EIsomTrackKind kind, Micros interval)
{
    return (kind == eIsomVideo && interval > kVideoGap) || (kind == eIsomAudio && interval > kAudioGap);
}

} // namespace

TIsomTrack::TIsomTrack(uint32_t trackId, uint32_t stream, TrackSetup trackSetup)
    : id{trackId}, streamId{stream}, setup{std::move(trackSetup)}, chunks(1), index{setup.timescale}
{
    Current().data.reserve(FirstChunkCapacity(setup.kind));
}

// With a last interval of 40000 µs, a sample that comes too early is put 5000 µs after the last
// one.
Micros TIsomTrack::Restamped(Micros time) const
{
    const Chunk& chunk = Current();
    return chunk.Empty() || time >= chunk.last ? time : chunk.last + lastInterval / kRestampFraction;
}

ChunkEnd TIsomTrack::EndBefore(const Sample& sample) const
{
    const Chunk& chunk = Current();
    if (!chunk.EndsWithWholeSample())
        return ChunkEnd::None;
    // Tested before fullness, so that a pause that also exceeds the chunk length is reported as
    // Gap.
    if (IsGap(setup.kind, sample.time - chunk.last))
        return ChunkEnd::Gap;
    const bool full =
        sample.time - chunk.first > kChunkLength || chunk.data.size() >= kMaxChunkBytes || setup.codec == kIsomJpeg;
    return full || (hasDependentSamples && sample.keyFrame) ? ChunkEnd::Full : ChunkEnd::None;
}

void TIsomTrack::OpenNextChunk(size_t nextBytes)
{
    // After 32000 bytes the next chunk reserves 34000, or more if its first sample needs it.
    const size_t length = Current().data.size();
    Chunk next;
    next.data.reserve(std::max(length + length / 16, nextBytes));
    next.sizes.reserve(Current().sizes.size() + 1);
    chunks.push_back(std::move(next));
}

void TIsomTrack::Retire()
{
    inUse = false;
    // One chunk must remain for Current(); the next line empties it.
    chunks.resize(1);
    Current() = {};
    index.Clear();
}

} // namespace korvane::isom
