/*
 * Feeds encoded sound to a channel with fake devices and checks what reaches the player, the hook
 * and the event list. The fake player moves on only when a test calls PlayHalf, so a test decides
 * how far the sound has got, and pictures are timed against that. Sound's tests cover format
 * changes, muting, a lost device and bad packets. LateSound builds on the same fixture and uses
 * two tones to tell old sound from new. The last test runs whole engines with and without a sound
 * device.
 */
#include "avsync/codec/codec_tables.h"
#include "avsync/pacing.h"
#include "avsync/support/fake_platform.h"
#include "foundation/os/os.h"

#include <gtest/gtest.h>

#include <thread>

namespace korvane::test {
namespace {

// A frame decodes to 160 bytes, 80 samples of 16 bits, which is 10 ms at 8000 Hz. The time given
// is that of the first frame.
Packet SpeechFrames(size_t count, uint32_t ms = 0)
{
    return AudioPacket(CodecId::G729A, 8000, std::vector(count, FromHex("01 78 52 80 A0 00 FA C2 00 07 D6")), ms);
}

struct Sound : testing::Test {
    Sound() { channel.Start(Mode::AudioVideo); }

    // Feeds the frames one by one, playing as the player's buffer would.
    Bytes Play(const std::vector<Bytes>& frames, uint32_t sampleRate, size_t framesPerHalf)
    {
        Bytes heard;
        for (size_t i = 0; i < frames.size(); ++i) {
            // An AAC frame holds 1024 samples, so frame i starts at i * 1024000 / sampleRate ms:
            // at 16000 Hz they are 64 ms apart.
            Must(channel.Offer(
                AudioPacket(CodecId::Aac, sampleRate, {frames[i]}, static_cast<uint32_t>(i * 1024000 / sampleRate))));
            const Bytes half = i % framesPerHalf == 0 ? devices.PlayHalf() : Bytes{};
            heard.insert(heard.end(), half.begin(), half.end());
        }
        return heard;
    }

    // Declared first and so destroyed last, after the channel that may still call it.
    Channel::Hook hook;
    FakeDevices devices;
    FakeEngine engine{devices};
    Channel channel{engine};
};

TEST_F(Sound, FollowsChangesOfFormatAndComesBackAfterMuting)
{
    const std::vector<Bytes> mono = AacTone(1000, 16000, 1, 1);
    EXPECT_NEAR(ToneLevel(Play(mono, 16000, 1), 1000, 16000), 0.5, 0.1);
    EXPECT_EQ(devices.player.channels, 1u);
    EXPECT_TRUE(channel.Await<AvSyncFirstSound>());

    // Read as mono, interleaved stereo has twice the rate.
    EXPECT_GT(ToneLevel(Play(AacTone(600, 48000, 2, 1), 48000, 2), 600, 96000), 0.3);
    // Two stereo frames of 1024 samples: 2 * 1024 * 2 channels * 2 bytes = 8192.
    EXPECT_EQ(devices.player.halfBytes, 8192u);

    channel.Configure({.mask = kAvSyncConfigAudioOn, .audioOn = false});
    // A muted channel still accepts the frames, as Play requires, but the player gets nothing.
    EXPECT_TRUE(Play(mono, 16000, 1).empty());
    channel.Configure({.mask = kAvSyncConfigAudioOn | kAvSyncConfigVolume, .audioOn = true, .volume = 3400});
    EXPECT_NEAR(ToneLevel(Play(mono, 16000, 1), 1000, 16000), 0.5, 0.1);
    EXPECT_EQ(devices.volume, -1600);

    Must(AvSync_StopChannel(channel.handle));
    EXPECT_FALSE(devices.playing);
    EXPECT_EQ(channel.Last<AvSyncSoundStopped>().mode, Mode::AudioVideo);
}

TEST_F(Sound, ShortFramesArePairedAndEachReachesTheHook)
{
    std::vector<uint32_t> times;
    hook = [&](AvSyncHookMedia media) {
        ASSERT_TRUE(std::holds_alternative<const AvSyncHookSound*>(media));
        const AvSyncHookSound& record = *std::get<const AvSyncHookSound*>(media);
        EXPECT_EQ(record.size, 160u);
        times.push_back((record.frame->seconds - kStreamSeconds) * 1000 + record.frame->milliseconds);
    };
    channel.SetHook(hook, set::NotifyAudio{true});
    Must(channel.Offer(SpeechFrames(15, 990)));
    EXPECT_FALSE(devices.playing);
    // Fifteen frames do not start the player; the sixteenth does. Together they are 2560 bytes, or
    // four halves of 640.
    Must(channel.Offer(SpeechFrames(1, 1140)));
    EXPECT_EQ(devices.PlayHalf().size(), 640u);
    ASSERT_EQ(times.size(), 16u);
    // The second frame is at 990 + 10 ms, so its milliseconds must have carried over into the
    // seconds.
    EXPECT_EQ(times[1], 1000u);

    // Of a burst the player gets only what its queue holds; a recording gets everything.
    Must(channel.Offer(SpeechFrames(255, 1150)));
    EXPECT_EQ(times.size(), 16u + 255);
    // Enough halves to empty the queue: 70 * 640 bytes would hold 280 frames.
    for (int half = 0; half < 70; ++half)
        devices.PlayHalf();
    AvSyncPresentedTimes presented;
    Must(AvSync_GetPresentedTimes(channel.handle, &presented));
    // The burst runs on to 1150 + 254 * 10 = 3690 ms, but the last sound presented falls in the
    // second after the start, so the rest never got to the player.
    EXPECT_EQ(presented.audioSeconds, kStreamSeconds + 1);
}

TEST_F(Sound, ComesBackWithItsDevice)
{
    Must(channel.Offer(SpeechFrames(16)));
    ASSERT_TRUE(devices.playing);
    devices.unplugged = true;
    // Losing the device is no error for the feeder: the packet is accepted although playing stops.
    Must(channel.Offer(SpeechFrames(40, 160)));
    EXPECT_FALSE(devices.playing);
    devices.unplugged = false;
    EXPECT_TRUE(WaitUntil([&] { return channel.Offer(SpeechFrames(2, 560)) == kOk && devices.playing; }));
}

TEST_F(Sound, MutingDoesNotWaitForTheHook)
{
    // The release stays set once given, so a hook call for the second frame does not block again.
    Event inside, release{Event::Mode::ManualReset};
    bool released = false;
    hook = [&](AvSyncHookMedia) {
        inside.Set();
        // False if the wait times out. That happens if muting or stopping waits for the hook,
        // since the release is given only after both.
        released = release.Wait(30000);
    };
    channel.SetHook(hook, set::NotifyAudio{true});
    // The channel is stopped while this call is inside the hook, so it must come back with the
    // not-started code. Joining the thread also makes it safe to read released.
    std::thread feeder{[&] { EXPECT_EQ(channel.Offer(SpeechFrames(2)), kAvSyncErrNotStarted); }};
    inside.Wait(30000);
    channel.Configure({.mask = kAvSyncConfigAudioOn, .audioOn = false});
    IgnoreResult(AvSync_StopChannel(channel.handle));
    release.Set();
    feeder.join();
    EXPECT_TRUE(released);
}

TEST_F(Sound, BadPacketsGiveTheirCodes)
{
    Packet cut = SpeechFrames(3);
    cut.info.payloadLength -= 1;
    // The cut packet is a byte shorter than its frames, the second has an empty frame and the
    // third a frame of 641 bytes.
    for (const Packet& malformed : {cut, AudioPacket(CodecId::G729A, 8000, {Bytes{}, Bytes(11)}),
                                    AudioPacket(CodecId::G729A, 8000, {Bytes(641)})})
        EXPECT_EQ(channel.Offer(malformed), kFailed);
    EXPECT_EQ(channel.Count<AvSyncMalformedFrame>(), 3);
    EXPECT_EQ(channel.Offer(AudioPacket(CodecId::G729A, 8000, {Bytes{1}})), kOk); // shorter than its type says
    EXPECT_EQ(channel.Count<AvSyncDecodeError>(), 1);

    EXPECT_EQ(channel.Offer(AudioPacket(CodecId::Aac, 16000, {Bytes(40, 0x5A)})), kOk);
    EXPECT_EQ(channel.Count<AvSyncDecodeError>(), 2);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(channel.Offer(AudioPacket(CodecId::Aac, 0, {Bytes(40)})), kErrBadArgument);
    // A row that nothing filled.
    const TAudioDecoderEntry g711 = std::exchange(Codecs().Audio(AudioRow::G711), nullptr);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(channel.Offer(AudioPacket(CodecId::G711U, 8000, {Bytes(160)})), kAvSyncErrNoDecoder);
    Codecs().Audio(AudioRow::G711) = g711;
    // The six refusals above add just two events to the earlier two, so a repeated error is not
    // reported each time.
    EXPECT_EQ(channel.Count<AvSyncDecodeError>(), 4);
    EXPECT_EQ(channel.Offer(AudioPacket(CodecId::G711A, 8000, {Bytes(2049)})), kFailed);
    EXPECT_EQ(channel.Count<AvSyncMalformedFrame>(), 4);
    EXPECT_EQ(channel.Decode(JpegCard({64, 48})), kOk);
}

TEST_F(Sound, PicturesWaitForIt)
{
    const Packet card = JpegCard({64, 48});
    const Bytes jpeg(card.info.Payload().begin(), card.info.Payload().end());
    Must(channel.Decode(card));
    Must(channel.Offer(SpeechFrames(16)));
    // Taken before the half is played, so the measured time cannot come out shorter than the wait.
    const uint32_t before = OSTime_GetTickMs();
    devices.PlayHalf(); // up to 20 ms
    // The sound stands at 20 ms at most, so a picture of 520 ms is at least 500 ms early and
    // Decode has to hold it.
    Must(channel.Decode(VideoPacket(CodecId::Jpeg, jpeg, true, 520)));
    EXPECT_GE(OSTime_GetTickMs() - before, 500u);
}

// Sound is told apart by its tone: that of the past, and that of the present picture.
struct LateSound : Sound {
    static constexpr int kPast = 600, kPresent = 1400;
    // One frame of 1024 samples at 16000 Hz.
    static constexpr uint32_t kFrameMs = 64;

    LateSound() { jpeg.assign(card.info.Payload().begin(), card.info.Payload().end()); }

    Result Show(uint32_t ms) { return channel.Decode(VideoPacket(CodecId::Jpeg, jpeg, true, ms)); }
    // One frame to a packet, from `ms` on, leaving out the encoder's first.
    void Feed(int hertz, uint32_t ms, size_t count)
    {
        const std::vector<Bytes>& frames = hertz == kPast ? past : present;
        // The index skips frame 0 and wraps round: with 16 frames, i = 14 gives frame 15 and i =
        // 15 gives frame 1 again.
        for (size_t i = 0; i < count; ++i)
            Must(channel.Offer(
                AudioPacket(CodecId::Aac, 16000, {frames[1 + i % (frames.size() - 1)]}, ms + i * kFrameMs)));
    }
    Bytes Hear(int halves)
    {
        Bytes heard;
        for (int i = 0; i < halves; ++i) {
            const Bytes half = devices.PlayHalf();
            heard.insert(heard.end(), half.begin(), half.end());
        }
        return heard;
    }
    // The decoder's output lags by a frame, so the first block of the present still holds some of the past.
    void ExpectToHearThePresent()
    {
        Feed(kPresent, next, 4);
        Hear(1);
        const Bytes heard = Hear(2);
        EXPECT_LT(ToneLevel(heard, kPast, 16000), 0.05);
        EXPECT_GT(ToneLevel(heard, kPresent, 16000), 0.3);
    }

    const Packet card = JpegCard({64, 48});
    Bytes jpeg;
    const std::vector<Bytes> past = AacTone(kPast, 16000, 1, 1);
    const std::vector<Bytes> present = AacTone(kPresent, 16000, 1, 1);
    uint32_t next = 0;
};

TEST_F(LateSound, IsDroppedOnceItsPictureHasGone)
{
    ASSERT_EQ(Show(0), kOk);
    Feed(kPast, 0, 3);
    EXPECT_GT(ToneLevel(Hear(2), kPast, 16000), 0.3);

    // Sound held back comes all at once with the pictures of the present, all of it more than the longest wait behind
    // the new picture. Sound nearer than that may be heard, or refused by a full queue, as the render thread's visits
    // happen to fall between the packets, so the burst ends before it.
    ASSERT_EQ(Show(2000), kOk);
    next = 2100;
    // The division below rounds up, counting the frames that start before this time. If the
    // longest wait were 1000 ms, this would be 1100, and (1100 - 192 + 63) / 64 = 15 frames, the
    // last at 192 + 14 * 64 = 1088.
    const uint32_t lateUntil = next - kLongestWaitForSoundMs;
    Feed(kPast, 3 * kFrameMs, (lateUntil - 3 * kFrameMs + kFrameMs - 1) / kFrameMs);
    ASSERT_EQ(Show(next), kOk);
    ExpectToHearThePresent();
}

// Sound that comes in bursts of four frames, beside pictures shown as they come, in real time.
TEST_F(LateSound, SoundThatKeepsUpIsAllHeard)
{
    channel.Set(set::Unpaced{true});
    const auto sleepUntil = [](uint32_t tick) {
        // The signed difference is held at 0, since a tick already past would otherwise become a
        // huge unsigned sleep.
        OSThread_Sleep(static_cast<uint32_t>(std::max<int64_t>(int64_t{tick} - OSTime_GetTickMs(), 0)));
    };
    std::atomic<bool> done{false};
    std::atomic<int> heard{0};
    std::thread player{[&, sleepUntil] {
        for (uint32_t start = OSTime_GetTickMs(), half = 0; !done; ++half) {
            const Bytes sound = devices.PlayHalf();
            // Counts a half that has any sound in it; one that is empty or all zeros adds nothing.
            heard += std::ranges::count(sound, 0) < std::ssize(sound);
            // Measured from the start and not from the last half, so small delays do not add up.
            sleepUntil(start + (half + 1) * kFrameMs);
        }
    }};
    // A packet is 256 ms and the whole 3072 ms, so 12 packets bring 48 frames.
    constexpr uint32_t kPacketMs = 4 * kFrameMs, kLengthMs = 3 * kPacketMs * 4;
    const uint32_t start = OSTime_GetTickMs();
    // Steps of 4 ms hit both the multiples of 100 for pictures and those of 256 for sound.
    for (uint32_t ms = 0; ms <= kLengthMs; ms += 4) {
        if (ms % 100 == 0)
            Must(channel.Offer(VideoPacket(CodecId::Jpeg, jpeg, true, ms)));
        if (ms % kPacketMs == 0 && ms > 0) {
            std::vector<Bytes> frames(present.begin() + 1, present.begin() + 5);
            // The packet is sent when its last frame ends, so its first is already 256 ms behind
            // the pictures.
            Must(channel.Offer(AudioPacket(CodecId::Aac, 16000, frames, ms - kPacketMs)));
        }
        sleepUntil(start + ms + 4);
    }
    // Gives the player time to finish what is queued before it is told to stop.
    OSThread_Sleep(3 * kPacketMs);
    done = true;
    player.join();
    EXPECT_GE(heard, static_cast<int>(kLengthMs / kFrameMs) - 2);
}

TEST_F(LateSound, IsNotHeardWhileTheServerPlaysFaster)
{
    channel.Set(set::PlaybackRate{2, 1});
    Feed(kPast, 0, 8);
    ASSERT_EQ(Show(0), kOk);
    ASSERT_EQ(Show(100), kOk);
    EXPECT_TRUE(Hear(4).empty());
    EXPECT_FALSE(devices.playing);

    channel.Set(set::PlaybackRate{1, 1});
    // Also sets the time from which ExpectToHearThePresent feeds its frames.
    ASSERT_EQ(Show(next = 200), kOk);
    ExpectToHearThePresent();
}

TEST_F(LateSound, APausedChannelThatStepsDropsSomeOfIt)
{
    // At this rate the queue holds fourteen frames, of 2048 bytes each once decoded.
    const std::vector<Bytes> tone = AacTone(kPresent, 48000, 1, 1);
    ASSERT_EQ(Show(0), kOk);
    channel.Set(set::Pause{true});
    for (uint32_t i = 0; i < 14; ++i)
        Must(channel.Offer(AudioPacket(CodecId::Aac, 48000, {tone[1 + i]}, 300 + i * 21)));
    ASSERT_EQ(Show(300), kOk);
    const Bytes heard = Hear(4);
    const auto lastSound = std::ranges::find_if(heard.rbegin(), heard.rend(), [](uint8_t byte) { return byte != 0; });
    // The reverse iterator gives the bytes up to the last that is not zero, rounded up to frames:
    // 4097 to 6144 bytes make 3. Silence throughout would give 0.
    EXPECT_EQ((heard.rend() - lastSound + 2047) / 2048, 3) << "frames left of the pause";
}

// Trying the device loads the system's sound driver, so pictures alone never do, and a machine without one still plays
// them.
TEST(SoundDevice, IsTriedOnlyForSoundAndPicturesPlayWithoutOne)
{
    for (const bool hasSound : {true, false}) {
        SCOPED_TRACE(hasSound ? "with a device" : "without one");
        FakeDevices devices{.hasSound = hasSound};
        FakeEngine engine{devices};
        Channel channel{engine};
        channel.Start(Mode::Video);
        EXPECT_EQ(channel.Decode(JpegCard({64, 48})), kOk);
        Must(AvSync_StopChannel(channel.handle));
        // Starting, showing and stopping pictures must not have touched the sound device.
        EXPECT_EQ(devices.soundTries, 0);
        EXPECT_EQ(channel.Count<AvSyncSoundStopped>(), 0);

        EXPECT_EQ(AvSync_SetChannelConfig(channel.handle, {.mask = kAvSyncConfigMediaMode, .mediaMode = Mode::Audio}),
                  hasSound ? kOk : kAvSyncErrModeRefused);
        channel.Start(Mode::AudioVideo);
        EXPECT_EQ(channel.Offer(SpeechFrames(2)), hasSound ? kOk : kAvSyncErrMediaRefused);
        EXPECT_EQ(channel.Decode(JpegCard({64, 48})), kOk);
        EXPECT_EQ(AvSync_HasSoundDevice(engine.handle), hasSound);
        // Several calls above needed to know about the device, but it is tried once and the
        // outcome kept, even when there is none.
        EXPECT_EQ(devices.soundTries, 1);
    }
}

} // namespace
} // namespace korvane::test
