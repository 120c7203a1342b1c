// A server's stored recording, from GStreamer's RTSP server through the stream manager into a channel, heard in real
// time by the fake player.
#include "avsync/support/fake_platform.h"
#include "foundation/os/os.h"
#include "streaming/rtsp/rtsp_rig.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace korvane::test {
namespace {

// Plays half a buffer whenever the last one would have ended, and counts those that held sound.
class Listener {
public:
    explicit Listener(FakeDevices& devices) : devices_{devices} {}
    ~Listener()
    {
        done_ = true;
        thread_.join();
    }

    int Heard() const { return heard_; }

private:
    void Run()
    {
        for (uint32_t next = OSTime_GetTickMs(); !done_;) {
            const Bytes half = devices_.PlayHalf();
            heard_ += std::ranges::count(half, 0) < std::ssize(half);
            const uint32_t rate = devices_.player.sampleRate, channels = devices_.player.channels;
            next += half.empty() || rate == 0 ? 10 : static_cast<uint32_t>(half.size() * 1000 / (2 * channels * rate));
            OSThread_Sleep(static_cast<uint32_t>(std::max<int64_t>(int64_t{next} - OSTime_GetTickMs(), 0)));
        }
    }

    FakeDevices& devices_;
    std::atomic<bool> done_{false};
    std::atomic<int> heard_{0};
    std::thread thread_{[this] { Run(); }};
};

TEST(RtspPlayback, SoundIsHeardAtTheNormalSpeedOnly)
{
    const RtspServer server{{.recording = true}};
    FakeDevices devices;
    FakeEngine engine{devices};
    Channel channel{engine};
    channel.Start(Mode::AudioVideo);
    channel.Set(Option::Unpaced, 1); // as the control has it for every stream with a range
    RtspRig rig{server.Port(), StreamProtocol::Tcp};
    rig.onFrame = [&](const TStreamMgrFrame& frame) {
        return AvSync_InputPacket(channel.handle, &frame) == kAvSyncErrQueueFull ? kStreamFrameBusy : kOk;
    };
    const Listener listener{devices};
    ASSERT_EQ(rig.Connect(), kOk);
    ASSERT_TRUE(rig.WaitForVideo(1)) << rig.History();

    // Of each of these stretches, the last two seconds.
    const auto playFor = [&](uint32_t speed) {
        Must(StreamMgr_SetOption(rig.Connection(), stream_option::PlaybackSpeed{speed, 1}));
        channel.Set(Option::PlaybackRate, speed, 1);
        OSThread_Sleep(1000);
        const int heard = listener.Heard(), pictures = channel.Count<AvSyncFrameDecoded>();
        OSThread_Sleep(2000);
        return std::pair{listener.Heard() - heard, channel.Count<AvSyncFrameDecoded>() - pictures};
    };
    // AAC at 16 kHz is 15.6 frames a second, and the clip has ten pictures a second.
    for (const uint32_t speed : {1, 2, 1}) {
        SCOPED_TRACE(speed);
        const auto [heard, pictures] = playFor(speed);
        if (speed == 1)
            EXPECT_GE(heard, 28);
        else
            EXPECT_EQ(heard, 0);
        EXPECT_GE(pictures, 17 * static_cast<int>(speed));
    }
}

} // namespace
} // namespace korvane::test
