// A channel's presentation clock: when the next picture is due. It is told of every frame queued, every picture shown
// and every block of sound played, and the time is handed in. Any thread may call; its lock is the innermost of all.
#pragma once

#include "avsync/avsync_types.h"
#include "foundation/os/sync.h"

#include <optional>

namespace korvane {

// A picture waits no longer than this for its sound. Sound further behind its picture has fallen behind, since neither
// the buffering of a player nor the sound that a server puts into one packet comes near it.
inline constexpr int64_t kLongestWaitForSoundMs = 600;

class PresentationClock {
public:
    void Reset();

    // True when the frame's time jumps away from that of the frame before it, as the first frame's does.
    bool NoteVideoQueued(MediaTime time);
    // Such a frame has been reached, or dropped.
    void NoteVideoJump(AvSyncMediaMode mode);
    void NotePresented(MediaTime time, uint32_t nowMs);

    void NoteSound(MediaTime time, AvSyncMediaMode mode, uint32_t nowMs);
    // Until the next sound, pictures do not wait for any.
    void NoteSilence();

    // In milliseconds; 0 when the frame is due. `latencyMs` is how long sound takes from the player to the ear.
    // `backlog` says that later frames have arrived already.
    uint32_t DueIn(MediaTime frame, AvSyncMediaMode mode, uint32_t nowMs, uint32_t latencyMs,
                   bool backlog = false) const;
    // Pictures have been coming so slowly that none should be skipped.
    bool Lags(uint32_t nowMs) const;

    // Of the picture shown last.
    std::optional<MediaTime> ShownTime() const;
    // 0 before the first.
    uint32_t VideoSeconds() const;
    uint32_t SoundSeconds() const;

private:
    // A media time, and the tick that it stands for.
    struct Anchor {
        MediaTime time;
        uint32_t tick = 0;
    };

    struct State {
        std::optional<uint32_t> lastQueuedSeconds;
        std::optional<Anchor> video, sound; // the video's tick never lies in the future
        bool soundRunning = false;
        // After a jump in one stream, pictures follow their own clock until the other stream has jumped too.
        bool videoJumped = false;
        bool soundJumped = false;
        bool resyncPending = false;
    };

    void SettleJumps(AvSyncMediaMode mode);
    uint32_t DueOnOwnClock(MediaTime frame, uint32_t nowMs) const;

    mutable CritSec lock_;
    State state_;
};

} // namespace korvane
