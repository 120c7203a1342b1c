// Turns pictures and sound with capture times into the two regular streams of one AVI file, which has no time stamps.
//
// A stream's position in the file is its capture time plus an offset. Both streams have the same offset, and so are in
// step, however far the one arrives ahead of the other. A stream that meets a clock change goes on where the file ends,
// with a new offset; the other takes that offset over as soon as it suits its own times. Nothing that lies inside the
// recording is removed to keep time: slots are repeated and silence is added.
//
// The host's tick clock tells a change of the clock from a pause (foundation/os/stamp_pace.h). Media that comes faster
// than it plays, from a host that plays stored media, has only its times.
//
// A timeline serves one file and one thread at a time. Its functions return the first failure of the sink.
#pragma once

#include "avirec/avirec_types.h"
#include "foundation/os/stamp_pace.h"

#include <span>
#include <vector>

namespace korvane {

class AviTimelineSink {
public:
    enum class Slot { Picture, Repeat, Black };

    virtual Result FillSlot(Slot content) = 0;
    virtual Result WriteSound(std::span<const int16_t> samples) = 0;

protected:
    ~AviTimelineSink() = default;
};

class AviTimeline {
public:
    static constexpr int64_t kLongestGapMs = kAviRecLongestGapMs;

    AviTimeline(AviTimelineSink& sink, uint32_t frameRate, bool expectPictures)
        : sink_{sink}, frameRate_{frameRate}, holding_{expectPictures}
    {}

    // Times are milliseconds since 1970, ticks the host's milliseconds when the input came. A picture whose slot is
    // taken is not written.
    Result InputPicture(int64_t time, uint64_t tickMs);
    // All blocks have the same shape.
    Result InputSound(int64_t time, uint64_t tickMs, std::span<const int16_t> samples, const AviPcmShape& shape);
    // Makes the streams equally long, before the file is closed. One that never came is left out.
    Result EvenOut();

    int64_t Slots() const { return slots_; }
    int64_t SoundMs() const { return sound_.endMs; }
    int64_t LengthMs() const { return std::max(video_.endMs, sound_.endMs); }
    // Up to the end of the last slot, or of the sound.
    int64_t RecordedMs() const { return std::max(slots_ * 1000 / frameRate_, sound_.endMs); }

private:
    struct Stream {
        bool begun = false;
        int64_t offsetMs = 0;
        uint32_t clock = 0;      // counts the clock changes; the higher number has the newer offset
        int64_t changedAtMs = 0; // where the stream made this offset
        int64_t endMs = 0;       // of the sound; of the video, where its last picture lies
        int64_t lastMs = 0;      // where its last input lies
        uint64_t lastTickMs = 0;
        StampPace pace;
    };

    int64_t Place(Stream& stream, const Stream& other, int64_t time, uint64_t tickMs, int64_t resumeAtMs);
    Result RepeatUpTo(int64_t slot);
    Result PadUpTo(int64_t frame);
    Result PutSound(std::span<const int16_t> samples);
    Result ReleaseHeldSound(int64_t delayMs);
    int64_t SlotAt(int64_t ms) const;
    int64_t FrameAt(int64_t ms) const { return ms * shape_.sampleRate / 1000; }

    AviTimelineSink& sink_;
    const uint32_t frameRate_;
    AviPcmShape shape_;
    Stream video_, sound_;
    int64_t slots_ = 0;
    int64_t frames_ = 0;

    // Sound arrives before the pictures of its time. It waits here for the first of them, which may begin the file.
    bool holding_;
    std::vector<int16_t> held_;
};

} // namespace korvane
