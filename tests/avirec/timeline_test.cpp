/*
 * Feeds an AviTimeline with labelled pictures and sound and checks which slot or sample each label
 * ends up at. Track is both the driver and the sink: its Picture and Sound methods pass media in
 * with a capture time and a host time, and the timeline calls back FillSlot and WriteSound, which
 * note the result. EvenOut comes last, to bring both streams to the same length. At 10 slots a
 * second and 1000 samples a second, one slot goes with 100 samples, which lets the two be compared
 * directly.
 */
#include "avirec/timeline.h"

#include <gmock/gmock.h>

#include <map>
#include <optional>

namespace korvane::test {
namespace {

constexpr int64_t kEpoch = 1700000012300;
constexpr AviPcmShape kSound{1, 1000}; // a sample for every millisecond

// Notes where each picture and each block of sound lands. Both are known by a label from 1 up.
struct Track final : AviTimelineSink {
    explicit Track(uint32_t rate = 10) : timeline{*this, rate, true} {}

    // The host's clock, unless one is given, follows the capture times.
    void Picture(int64_t ms, int16_t newLabel = 1, std::optional<int64_t> hostMs = {})
    {
        // Set before the call, as the timeline may call FillSlot from within it.
        label = newLabel;
        IgnoreResult(timeline.InputPicture(kEpoch + ms, HostTick(hostMs.value_or(ms))));
    }
    void Sound(int64_t ms, int16_t newLabel = 1, std::optional<int64_t> hostMs = {})
    {
        // A block of 100 samples lasts 100 ms, the length of one slot at the default rate.
        IgnoreResult(timeline.InputSound(kEpoch + ms, HostTick(hostMs.value_or(ms)),
                                         std::vector<int16_t>(100, newLabel), kSound));
    }
    // Starts an hour in, so that times before zero stay positive as unsigned ticks: -9000 becomes
    // 3591000.
    static uint64_t HostTick(int64_t ms) { return static_cast<uint64_t>(ms + 3600000); }

    Result FillSlot(Slot content) override
    {
        // The size before the character is added is the index of the slot being filled.
        if (content == Slot::Picture)
            slotOf[label] = static_cast<int64_t>(slots.size());
        slots += content == Slot::Picture ? 'P' : content == Slot::Repeat ? '-' : '#';
        return kOk;
    }
    Result WriteSound(std::span<const int16_t> samples) override
    {
        sound.insert(sound.end(), samples.begin(), samples.end());
        return kOk;
    }
    // Gives the position of the label's first sample, or the length of the sound if the label
    // never arrived.
    int64_t SoundAt(int16_t wanted) const { return std::ranges::find(sound, wanted) - sound.begin(); }

    // Built before the members below and destroyed after them, so it must not call the sink from
    // its constructor or destructor.
    AviTimeline timeline;
    int16_t label = 0;
    std::string slots;
    std::map<int16_t, int64_t> slotOf;
    std::vector<int16_t> sound;
};

TEST(AviTimeline, PicturesTakeTheSlotOfTheirTime)
{
    // In the first case a slot lasts 100 ms: 30 finds slot 0 taken, 699 finds slot 6 taken by 600,
    // and 700 takes slot 7. In the cases with a changed clock, the first picture after the jump
    // takes the next slot and the following one, 200 ms on, leaves one slot between them.
    const struct {
        uint32_t rate;
        std::vector<int64_t> times;
        const char* slots;
    } cases[] = {
        {10, {0, 30, 600, 699, 700}, "P-----PP"},
        {30, {0, 33, 66, 100, 133, 167}, "PPPPPP"},
        {2, {0, 5000}, "P---------P"},
        {10, {0, 100, 50, 200}, "PPP"},
        {10, {0, 100, 61000, 61200}, "PPP-P"}, // clock changes
        {10, {0, 100, -9000, -8800}, "PPP-P"},
    };
    for (const auto& [rate, times, slots] : cases) {
        Track track{rate};
        for (const int64_t time : times)
            track.Picture(time);
        IgnoreResult(track.timeline.EvenOut());
        EXPECT_EQ(track.slots, slots);
        EXPECT_TRUE(track.sound.empty());
    }
}

TEST(AviTimeline, TheLaterStreamIsPaddedWhicheverArrivesFirst)
{
    Track soundIsLater;
    soundIsLater.Sound(40);
    soundIsLater.Picture(0);
    IgnoreResult(soundIsLater.timeline.EvenOut());
    // The picture at 0 opens the file, so 40 samples of silence come before the sound. Its end, at
    // 140, is then evened out to two slots, or 200 samples.
    EXPECT_EQ(soundIsLater.SoundAt(1), 40);
    EXPECT_EQ(soundIsLater.slots, "P-");
    EXPECT_EQ(soundIsLater.sound.size(), 200u);

    Track pictureIsLater;
    for (int64_t ms = 0; ms < 4000; ms += 100)
        pictureIsLater.Sound(ms);
    pictureIsLater.Picture(3500);
    // The sound has run for 3500 ms before the first picture, so 35 slots without one come before
    // it.
    EXPECT_EQ(pictureIsLater.slots, '#' + std::string(34, '-') + 'P');
    EXPECT_EQ(pictureIsLater.SoundAt(1), 0);

    Track noPicture;
    noPicture.Sound(0);
    IgnoreResult(noPicture.timeline.EvenOut());
    // Without a picture there are no slots, and EvenOut adds none.
    EXPECT_EQ(noPicture.slots, "");
    EXPECT_EQ(noPicture.sound.size(), 100u);
}

// Both streams run for 200 s by the host's clock, the sound arriving 0.6 s ahead.
TEST(AviTimeline, StreamsStayInStepThroughClockChangesAndLongGaps)
{
    const struct {
        const char* name;
        int64_t stepMs; // of the clock, after 10 s
        int64_t soundGapMs;
        int64_t pictureGapMs;
    } cases[] = {
        {"back", -10000, 0, 0},
        {"a little back", -500, 0, 0},
        {"an hour on", 3600000, 0, 0},
        {"half a minute on", 30000, 0, 0},
        {"two seconds on", 2000, 0, 0},
        {"back, without pictures", -10000, 0, 15000},
        {"no sound", 0, 90000, 0},
        {"no pictures", 0, 0, 90000},
        {"back, without sound", -3600000, 5000, 0},
        {"half a minute on, in a pause of 20 s", 30000, 20000, 20000},
    };
    for (const auto& [name, stepMs, soundGapMs, pictureGapMs] : cases) {
        SCOPED_TRACE(name);
        Track track;
        const auto stamp = [&](int64_t ms) { return ms < 10000 ? ms : ms + stepMs; };
        // The gap begins at 9 s, a second before the clock steps. Pictures come 600 ms late, so
        // the first calls ask for times below zero, which do not exist.
        const auto comes = [](int64_t ms, int64_t gapMs) { return ms >= 0 && (ms < 9000 || ms >= 9000 + gapMs); };
        const auto labelOf = [](int64_t ms) { return static_cast<int16_t>(ms / 100 + 1); };
        for (int64_t ms = 0; ms < 200000; ms += 100) {
            if (comes(ms, soundGapMs))
                track.Sound(stamp(ms), labelOf(ms), ms);
            if (comes(ms - 600, pictureGapMs))
                track.Picture(stamp(ms - 600), labelOf(ms - 600), ms);
        }
        IgnoreResult(track.timeline.EvenOut());
        // One time lies before the step, one just after the longest gap, which ends at 99000, and
        // one near the end.
        for (const int64_t ms : {5000, 100000, 199000}) {
            // Sound and picture captured together must land together: a picture in slot 50 goes
            // with sample 5000.
            EXPECT_EQ(track.SoundAt(labelOf(ms)), 100 * track.slotOf[labelOf(ms)]);
            EXPECT_NEAR(static_cast<double>(track.SoundAt(labelOf(ms))), static_cast<double>(ms), 600);
        }
        EXPECT_EQ(track.sound.size(), 100 * track.slots.size());
        // As long as the time it covers, whatever the clock did.
        EXPECT_NEAR(static_cast<double>(track.sound.size()), 200000, 1000);
    }
}

} // namespace
} // namespace korvane::test
