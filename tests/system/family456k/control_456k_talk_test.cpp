// From the sandbox's microphone through the registered control to a 456K camera.
#include "support/camera/simulated_camera.h"
#include "support/host/control_host.h"
#include "support/pitch.h"

#include <gtest/gtest.h>

namespace korvane::test {
namespace {

void TalkTwice(const std::string& cameraOptions, const HostOptions& hostOptions)
{
    // Plays the tone for as long as the function runs; at 300 seconds it outlasts both turns.
    const Peer tone{"sox -n -r 48000 -b 16 -t raw - synth 300 sine 440 vol 0.5 | pacat --rate=48000 --channels=1"};
    const SimulatedCamera camera{"--family 456k --size 176x144 --fps 3 --clip 3 --tmx-talk heard " + cameraOptions};
    ControlHost host{hostOptions};
    host.Put("AutoStartConnection", false);
    host.Put("ServerModelType", esrv456KServer);
    host.Put("RemoteIPAddr", "127.0.0.1");
    host.Put("HttpPort", camera.Port());
    host.Put("MediaType", eMediaVideo);
    // A host that was made without a window gets it here, after the properties are set and before
    // it connects.
    if (!host.ControlWindow())
        host.Activate();
    ASSERT_TRUE(host.ConnectAndAwaitVideo()) << testing::PrintToString(camera.Log());
    host.Put("MicMute", false);

    for (size_t turn = 1; turn <= 2; ++turn) {
        SCOPED_TRACE(turn);
        // Both counts are taken before the talk starts, so that the second turn has to bring
        // packets and pictures of its own.
        const size_t packets = camera.Count("TALK PACKET");
        const size_t pictures = host.Count("OnNewVideo");
        ASSERT_EQ(host.Call("StartMicTalk"), 0);
        // The number is a total since the host began: the second turn waits for the second event,
        // not for the first one again.
        ASSERT_TRUE(host.WaitForEvent("OnTalkStatus(1)", turn)) << testing::PrintToString(camera.Log());
        ASSERT_TRUE(PumpUntil([&] { return camera.Count("TALK PACKET") >= packets + 15; }))
            << testing::PrintToString(camera.Log()) << testing::PrintToString(host.Log());
        EXPECT_TRUE(host.WaitForEvent("OnNewVideo", pictures + 2));
        EXPECT_EQ(host.Call("StopMicTalk"), 0);
        ASSERT_TRUE(host.WaitForEvent("OnTalkStatus(2)", turn));
        // The upstream connection must be closed before the next turn opens another; one more is
        // expected for each turn.
        ASSERT_TRUE(PumpUntil([&] { return camera.Count("UPSTREAM CLOSED") == turn; }));
    }
    // The file holds both turns, 100 bytes for each packet: 30 packets make 3000 bytes. A lost or
    // doubled write shows here, and the pitch below shows that the sound is right.
    EXPECT_EQ(ReadBytes("heard.g729").size(), 100 * camera.Count("TALK PACKET"));
    EXPECT_NEAR(PitchOf("ffmpeg -v error -f g729 -i heard.g729 -f wav -"), 440, 10);
    // Two turns with one start and one stop each.
    EXPECT_EQ(host.Count("OnTalkStatus"), 4u);
    // Lists the recording streams that are still open, so an empty answer means that the
    // microphone was let go.
    EXPECT_EQ(Output("pactl list short source-outputs"), "");
    host.Call("Disconnect");
    EXPECT_TRUE(PumpUntil([&] { return camera.Count("TMX CLOSE TMX") == 1; }));
}

TEST(Control456K, AToneInTheMicrophoneArrivesAsG729)
{
    TalkTwice("", {});
}

TEST(Control456K, APagesControlTalksThroughWinINetAndTheTunnel)
{
    TalkTwice("--tmx-tunnel", {.window = false, .pageUrl = "http://site.test/"});
}

} // namespace
} // namespace korvane::test
