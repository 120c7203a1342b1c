#include "avirec/timeline.h"

#include <algorithm>
#include <utility>

namespace korvane {
namespace {

// Time stamps may stray this far before a gap is filled or a step back counts as a clock change.
constexpr int64_t kJitterMs = 200;
// How far sound may arrive ahead of its pictures, and pictures ahead of their sound.
constexpr int64_t kLongestLeadMs = 3000;
// A stream that has fallen silent is kept this close to the other, so that its return costs no great write.
constexpr int64_t kLongestLagMs = 30000;
constexpr int64_t kSilenceFrames = 512;

constexpr int64_t DivideUp(int64_t value, int64_t divisor)
{
    return (value + divisor - 1) / divisor;
}

} // namespace

// A slot begins at the millisecond that its exact time is rounded down to, as the pictures' times are.
int64_t AviTimeline::SlotAt(int64_t ms) const
{
    return ms < 0 ? -1 : ((ms + 1) * frameRate_ - 1) / 1000;
}

// The position of that capture time. It is negative for the first data of a stream that lies before the file's start.
int64_t AviTimeline::Place(Stream& stream, const Stream& other, int64_t time, uint64_t tickMs, int64_t resumeAtMs)
{
    const int64_t earliest = stream.begun ? stream.endMs - kJitterMs : -kLongestLeadMs;
    const int64_t elapsedMs = stream.begun && tickMs > stream.lastTickMs
                                  ? static_cast<int64_t>(std::min<uint64_t>(tickMs - stream.lastTickMs, INT32_MAX))
                                  : 0;
    // Both streams come from one source: when either comes faster than it plays, the ticks tell nothing.
    const bool ticksTell = stream.begun && (!other.begun || other.pace.IsPaced());
    const auto suits = [&](const Stream& clock, int64_t mostAheadMs) {
        const int64_t position = time + clock.offsetMs;
        return clock.clock != 0 && position >= earliest && position <= LengthMs() + mostAheadMs &&
               !(ticksTell && stream.pace.IsClockStep(position - stream.lastMs, elapsedMs));
    };
    const bool ownSuits = suits(stream, kLongestGapMs);
    // A stream that passes the other's clock change without meeting one of its own follows it all the same.
    const bool passedChange = other.clock > stream.clock && time + stream.offsetMs >= other.changedAtMs;
    if (ownSuits ? passedChange && suits(other, kLongestLeadMs) : suits(other, kLongestGapMs)) {
        stream.offsetMs = other.offsetMs;
        stream.clock = other.clock;
    } else if (!ownSuits) {
        // A pause of the stream that came with the change stays in the file, as far as a gap is filled.
        if (ticksTell && elapsedMs <= kLongestGapMs)
            resumeAtMs = std::max(resumeAtMs, stream.lastMs + elapsedMs);
        stream.offsetMs = resumeAtMs - time;
        stream.changedAtMs = resumeAtMs;
        stream.clock = std::max(stream.clock, other.clock) + 1;
    }
    const int64_t position = time + stream.offsetMs;
    if (stream.begun)
        stream.pace.Note(position - stream.lastMs, elapsedMs);
    stream.lastMs = position;
    stream.lastTickMs = std::max(stream.lastTickMs, tickMs);
    return position;
}

Result AviTimeline::InputPicture(int64_t time, uint64_t tickMs)
{
    int64_t soundDelayMs = 0;
    if (holding_ && sound_.begun && time + sound_.offsetMs >= -kLongestGapMs) {
        soundDelayMs = std::max<int64_t>(-(time + sound_.offsetMs), 0);
        sound_.offsetMs += soundDelayMs;
    }
    const int64_t position =
        Place(video_, sound_, time, tickMs, std::max(LengthMs(), DivideUp(slots_ * 1000, frameRate_)));
    if (const int64_t slot = SlotAt(position); slot >= slots_) {
        video_.begun = true;
        if (const Result result = RepeatUpTo(slot); Failed(result))
            return result;
        if (const Result result = sink_.FillSlot(AviTimelineSink::Slot::Picture); Failed(result))
            return result;
        ++slots_;
    }
    video_.endMs = std::max(video_.endMs, position);
    if (holding_)
        return ReleaseHeldSound(soundDelayMs);
    return sound_.begun ? PadUpTo(FrameAt(position - kLongestLagMs)) : kOk;
}

Result AviTimeline::InputSound(int64_t time, uint64_t tickMs, std::span<const int16_t> samples,
                               const AviPcmShape& shape)
{
    shape_ = shape;
    const int64_t position = Place(sound_, video_, time, tickMs, LengthMs());
    if (holding_ && position > kLongestLeadMs) {
        if (const Result result = ReleaseHeldSound(0); Failed(result))
            return result;
    }
    if (!sound_.begun && position < 0)
        samples = samples.subspan(std::min(samples.size(), static_cast<size_t>(FrameAt(-position)) * shape.channels));
    if (samples.empty())
        return kOk;
    if (!std::exchange(sound_.begun, true) || position - sound_.endMs > kJitterMs) {
        if (const Result result = PadUpTo(FrameAt(position)); Failed(result))
            return result;
    }
    if (const Result result = PutSound(samples); Failed(result))
        return result;
    return video_.begun ? RepeatUpTo(SlotAt(position - kLongestLagMs)) : kOk;
}

Result AviTimeline::EvenOut()
{
    if (const Result result = ReleaseHeldSound(0); Failed(result))
        return result;
    if (!video_.begun || !sound_.begun)
        return kOk;
    if (const Result result = RepeatUpTo(DivideUp(frames_ * frameRate_, shape_.sampleRate)); Failed(result))
        return result;
    return PadUpTo(slots_ * shape_.sampleRate / frameRate_);
}

Result AviTimeline::RepeatUpTo(int64_t slot)
{
    using enum AviTimelineSink::Slot;
    for (; slots_ < slot; ++slots_) {
        if (const Result result = sink_.FillSlot(slots_ == 0 ? Black : Repeat); Failed(result))
            return result;
        video_.endMs = std::max(video_.endMs, slots_ * 1000 / frameRate_);
    }
    return kOk;
}

Result AviTimeline::PadUpTo(int64_t frame)
{
    static constexpr std::array<int16_t, 2 * kSilenceFrames> kSilence{};
    while (frames_ < frame) {
        const auto frames = static_cast<size_t>(std::min(frame - frames_, kSilenceFrames));
        if (const Result result = PutSound(std::span{kSilence}.first(frames * shape_.channels)); Failed(result))
            return result;
    }
    return kOk;
}

Result AviTimeline::PutSound(std::span<const int16_t> samples)
{
    frames_ += static_cast<int64_t>(samples.size() / shape_.channels);
    sound_.endMs = frames_ * 1000 / shape_.sampleRate;
    if (!holding_)
        return sink_.WriteSound(samples);
    held_.insert(held_.end(), samples.begin(), samples.end());
    return kOk;
}

Result AviTimeline::ReleaseHeldSound(int64_t delayMs)
{
    holding_ = false;
    const std::vector<int16_t> held = std::exchange(held_, {});
    if (held.empty())
        return kOk;
    frames_ = 0;
    const Result result = PadUpTo(FrameAt(delayMs));
    return Failed(result) ? result : PutSound(held);
}

} // namespace korvane
