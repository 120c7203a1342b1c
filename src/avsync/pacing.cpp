/*
 * Decides how long a picture must wait, from two anchors that each tie a media time to a tick. The
 * Note methods move the anchors under the lock, and DueIn measures a frame against the sound's
 * anchor or, while a jump is unsettled, against the video's. A jump in one stream sets
 * resyncPending, and SettleJumps clears it once the other has followed or the mode does without
 * it.
 */
#include "avsync/pacing.h"

#include "foundation/base/wrap.h"

#include <algorithm>

namespace korvane {
namespace {

constexpr uint32_t kLongestStepSeconds = 4;
constexpr int64_t kLongestClockAdvanceMs = 1000;
constexpr int64_t kLongestWaitOnOwnClockMs = 1000;
constexpr uint32_t kLagMs = 1024;

// A camera whose clock runs fast would fall further behind every day, so a backlog gains this much on every frame.
constexpr uint32_t kCatchUpMs = 1;

bool Jumps(uint32_t from, uint32_t to)
{
    // From 10, a step to 14 is ordinary, while 15 and 9 are jumps. Testing for a backward step
    // first keeps the subtraction from wrapping.
    return to < from || to - from > kLongestStepSeconds;
}

} // namespace

void PresentationClock::Reset()
{
    const Lock lock{lock_};
    state_ = {};
}

bool PresentationClock::NoteVideoQueued(MediaTime time)
{
    const Lock lock{lock_};
    const bool jumps = !state_.lastQueuedSeconds || Jumps(*state_.lastQueuedSeconds, time.seconds);
    state_.lastQueuedSeconds = time.seconds;
    // Or-ed in, so that an ordinary frame queued later does not cancel a jump still waiting to be
    // settled.
    state_.resyncPending |= jumps;
    return jumps;
}

void PresentationClock::NoteVideoJump(AvSyncMediaMode mode)
{
    const Lock lock{lock_};
    state_.videoJumped = true;
    SettleJumps(mode);
}

void PresentationClock::NotePresented(MediaTime time, uint32_t nowMs)
{
    const Lock lock{lock_};
    uint32_t tick = nowMs;
    if (const auto& last = state_.video) {
        // Whatever frames were shown early by would otherwise add up, and be waited off at the next jump.
        const auto step =
            static_cast<uint32_t>(std::clamp<int64_t>(time.MsSince(last->time), 0, kLongestClockAdvanceMs));
        // With the last tick at 1000 and a frame 40 ms later, showing it at 1030 gives tick 1030,
        // and showing it at 1050 gives 1040, so the next frame makes up the delay.
        tick = last->tick + std::min(step, nowMs - last->tick);
    }
    state_.video = {time, tick};
}

void PresentationClock::NoteSound(MediaTime time, AvSyncMediaMode mode, uint32_t nowMs)
{
    const Lock lock{lock_};
    if (!state_.sound || Jumps(state_.sound->time.seconds, time.seconds)) {
        state_.soundJumped = state_.resyncPending = true;
        SettleJumps(mode);
    }
    state_.sound = {time, nowMs};
    state_.soundRunning = true;
}

void PresentationClock::NoteSilence()
{
    const Lock lock{lock_};
    state_.soundRunning = false;
}

// The caller holds the lock.
void PresentationClock::SettleJumps(AvSyncMediaMode mode)
{
    if ((state_.videoJumped || mode == AvSyncMediaMode::Audio) &&
        (state_.soundJumped || mode == AvSyncMediaMode::Video))
        state_.videoJumped = state_.soundJumped = state_.resyncPending = false;
}

uint32_t PresentationClock::DueIn(MediaTime frame, AvSyncMediaMode mode, uint32_t nowMs, uint32_t latencyMs,
                                  bool backlog) const
{
    const Lock lock{lock_};
    if (mode == AvSyncMediaMode::Audio)
        return kWaitForever;
    if (mode == AvSyncMediaMode::VideoOwnClock)
        return DueOnOwnClock(frame, nowMs);
    // Pretending to be 1 ms later shortens each wait by that much.
    if (mode == AvSyncMediaMode::AudioVideo && state_.resyncPending)
        return DueOnOwnClock(frame, backlog ? nowMs + kCatchUpMs : nowMs);
    if (mode != AvSyncMediaMode::AudioVideo || !state_.soundRunning)
        return 0;
    // For sound noted 100 ms ago with a latency of 60, 40 ms have been heard; a frame 100 ms after
    // that sound's time waits 60. soundRunning implies that `sound` is set.
    const int64_t heard = int64_t{std::max(Distance32(nowMs, state_.sound->tick), 0)} - latencyMs;
    const int64_t ahead = frame.MsSince(state_.sound->time) - heard;
    return ahead > 0 && ahead < kLongestWaitForSoundMs ? static_cast<uint32_t>(ahead) : 0;
}

uint32_t PresentationClock::DueOnOwnClock(MediaTime frame, uint32_t nowMs) const
{
    if (!state_.video)
        return 0;
    // A frame 40 ms after the last one, asked about 25 ms after its tick, waits 15. The cap bounds
    // the wait after a leap forward.
    const int64_t offset = std::min(frame.MsSince(state_.video->time), kLongestWaitOnOwnClockMs + 1);
    return static_cast<uint32_t>(std::max<int64_t>(offset - int64_t{nowMs - state_.video->tick}, 0));
}

bool PresentationClock::Lags(uint32_t nowMs) const
{
    const Lock lock{lock_};
    return !state_.video || nowMs - state_.video->tick >= kLagMs;
}

std::optional<MediaTime> PresentationClock::ShownTime() const
{
    const Lock lock{lock_};
    return state_.video ? std::optional{state_.video->time} : std::nullopt;
}

uint32_t PresentationClock::VideoSeconds() const
{
    const Lock lock{lock_};
    return state_.video ? state_.video->time.seconds : 0;
}

uint32_t PresentationClock::SoundSeconds() const
{
    const Lock lock{lock_};
    return state_.sound ? state_.sound->time.seconds : 0;
}

} // namespace korvane
