// A program of its own, because it takes the sandbox's microphone away.
#include "support/rtp_receiver.h"
#include "talk_host.h"

namespace korvane::test {
namespace {

using namespace sipp;

using UnpluggedMicrophone = TalkHostTest;

// Takes the microphone away in the middle of a call and expects the control to hang up by itself,
// warn the user and keep the video running; then it brings the microphone back and talks again.
// The timer that closes warnings is started before the device goes, so that the box is met as soon
// as it appears.
TEST_F(UnpluggedMicrophone, EndsTalkWithTheWarningAndTalkStartsAgainWhenItIsBack)
{
    Connect();
    host.Put("DisplayErrorMsg", true);
    {
        Sipp peer{ChallengeThenAccept() + AwaitBye()};
        const RtpReceiver rtp;
        ASSERT_EQ(host.Call("StartMicTalk"), 0);
        ASSERT_TRUE(host.WaitForEvent("OnTalkStatus(1)")) << Sipp::Messages();
        ASSERT_TRUE(rtp.Next());

        CloseWarnings();
        Output("pactl unload-module module-null-sink");
        ASSERT_TRUE(PumpUntil([] { return !warning.empty(); }));
        EXPECT_EQ(warning, "Could not initialize audio capture device");
        EXPECT_TRUE(peer.Passed());
        EXPECT_EQ(TalkStatuses(), "12");
        // Talk is already over, so stopping it succeeds and brings no second status.
        EXPECT_EQ(host.Call("StopMicTalk"), 0);
        EXPECT_EQ(TalkStatuses(), "");
        EXPECT_TRUE(VideoRuns());
    }

    // The first peer and receiver are gone at the closing brace, so the second call gets new ones.
    Output("pactl load-module module-null-sink");
    Sipp peer{ChallengeThenAccept() + AwaitBye()};
    const RtpReceiver rtp;
    ASSERT_EQ(host.Call("StartMicTalk"), 0);
    ASSERT_TRUE(host.WaitForEvent("OnTalkStatus(1)")) << Sipp::Messages();
    EXPECT_TRUE(rtp.Next());
    EXPECT_EQ(host.Call("StopMicTalk"), 0);
    EXPECT_TRUE(peer.Passed());
    EXPECT_EQ(TalkStatuses(), "12");
}

} // namespace
} // namespace korvane::test
