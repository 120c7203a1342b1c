// Talk as a host sees it, from the sandbox's microphone to SIPp.
#include "support/pitch.h"
#include "support/rtp_receiver.h"
#include "talk_host.h"

namespace korvane::test {
namespace {

using namespace sipp;

// Runs whole calls from the host's StartMicTalk to a SIPp peer, which plays the camera's SIP side,
// while RtpReceiver takes the sound. Each case connects first, then sets up the peer and only then
// starts talk, because the peer has to be there for the INVITE. The ends are checked from several
// sides: the peer's scenario, the status text ("12" for a whole talk, "2" for one never
// established), and the microphone being closed again. TalkStatuses clears the events, so other
// event counts have to be taken before it.
class ControlTalk : public TalkHostTest {
protected:
    // PulseAudio lists one line for each stream that is recording, so empty output means that
    // nobody holds the microphone.
    static bool MicrophoneIsOpen() { return !Output("pactl list short source-outputs").empty(); }

    void StartTalking()
    {
        ASSERT_EQ(host.Call("StartMicTalk"), 0);
        ASSERT_TRUE(host.WaitForEvent("OnTalkStatus(1)")) << Sipp::Messages();
    }
};

TEST_F(ControlTalk, AToneInTheMicrophoneReachesTheCamera)
{
    EXPECT_EQ(host.Call("StartMicTalk"), kServerRefused) << "not connected";
    // The tone lasts 300 seconds and so outlives the peer's limit of 200.
    const Peer tone{"sox -n -r 48000 -b 16 -t raw - synth 300 sine 440 vol 0.5 | pacat --rate=48000 --channels=1"};
    Connect();
    Sipp peer{ChallengeThenAccept() + AwaitBye(), {.limitSeconds = 200}};
    const RtpReceiver rtp;
    host.Put("MicMute", false);
    StartTalking();
    EXPECT_EQ(host.Call("StartMicTalk"), 0) << "changes nothing";
    EXPECT_EQ(camera.Count("getparam.cgi?system_info_serialnumber&network_sip_port"), 1u);

    uint16_t sequence = 0;
    // Takes the next packet and checks that it follows the last one without a gap. 0x8000 is RTP
    // version 2 with payload type 0, mu-law. Each packet holds 640 samples, 80 ms at 8 kHz, so
    // packet 3 has timestamp 1920. The sequence is raised only after the timestamp was compared.
    const auto nextPayload = [&] {
        std::optional<RtpPacket> packet;
        PumpUntil([&] { return (packet = rtp.Next(0ms)).has_value(); });
        EXPECT_EQ(packet.value().typeWord, 0x8000);
        EXPECT_EQ(packet->timestamp, sequence * 640u);
        EXPECT_EQ(packet->sequence, sequence++);
        return packet->payload;
    };
    std::string heard;
    // 40 packets are 25600 samples, or 3.2 seconds of sound to measure the pitch from.
    while (heard.size() < 40 * 640)
        heard += AsText(nextPayload());
    WriteText("heard.ul", heard);
    EXPECT_NEAR(PitchOf("sox -V0 -r 8000 heard.ul -t wav -"), 440, 5);
    EXPECT_TRUE(MicrophoneIsOpen());

    host.Put("MicMute", true);
    // 0xFF is zero level in mu-law. Muting sends silence and does not pause the packets.
    const Bytes silence(640, 0xFF);
    // Packets with sound may still be on their way when the mute is set, so they are passed over
    // until the first silent one.
    EXPECT_TRUE(WaitUntil([&] { return nextPayload() == silence; }));
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(nextPayload(), silence);

    EXPECT_TRUE(VideoRuns()) << "during the call";

    EXPECT_EQ(host.Call("StopMicTalk"), 0);
    EXPECT_TRUE(peer.Passed());
    EXPECT_EQ(host.Count("OnConnectionBroken"), 0u);
    EXPECT_EQ(TalkStatuses(), "12");
    EXPECT_TRUE(PumpUntil([] { return !MicrophoneIsOpen(); }));
    EXPECT_TRUE(VideoRuns()) << "after the call";
    // A single PLAY shows that the video was never restarted for the call.
    EXPECT_EQ(camera.Count("RTSP PLAY"), 1u) << ::testing::PrintToString(camera.Log());
}

TEST_F(ControlTalk, EveryEndClosesTheMicrophoneOnceAndTalkStartsAgain)
{
    Connect();
    // The first 401 is answered with a login, and the second, after that login, ends the attempt.
    const std::string refusedLogin = Expect("INVITE") + Refuse("401 Unauthorized", Challenge());
    const std::pair<std::string, const char*> cases[] = {
        {Expect("INVITE") + Refuse("486 Busy Here"), "2"},
        {refusedLogin + refusedLogin, "2"},
        {Expect("INVITE") + Accept() + "<pause milliseconds=\"1000\"/>" + HangUp(), "12"},
    };
    // The same control is used throughout, so each start also shows that the end before it left
    // nothing behind.
    for (const auto& [call, statuses] : cases) {
        Sipp peer{call};
        ASSERT_EQ(host.Call("StartMicTalk"), 0);
        ASSERT_TRUE(host.WaitForEvent("OnTalkStatus(2)")) << Sipp::Messages();
        EXPECT_TRUE(peer.Passed());
        EXPECT_EQ(TalkStatuses(), statuses);
        EXPECT_TRUE(PumpUntil([] { return !MicrophoneIsOpen(); }));
    }

    Sipp peer{RingUntilCancelled()};
    ASSERT_EQ(host.Call("StartMicTalk"), 0);
    // The stop has to meet a call that is ringing, because SIP allows a CANCEL only after a
    // provisional answer.
    ASSERT_TRUE(PumpUntil([] { return Sipp::Messages().find("180 Ringing") != std::string::npos; }));
    EXPECT_EQ(host.Call("StopMicTalk"), 0);
    EXPECT_TRUE(peer.Passed());
    EXPECT_EQ(TalkStatuses(), "2");
}

TEST_F(ControlTalk, ADisconnectOrTheEndOfTheControlHangsUp)
{
    // Destroying the control has to be last, since the loop uses the host again after the first
    // ending. It also leaves no control to report a status.
    const std::function<void()> endings[] = {
        [&] {
            host.Call("Disconnect");
            EXPECT_TRUE(host.WaitForStatus(ctrlStopped));
            EXPECT_EQ(TalkStatuses(), "12");
        },
        [&] { host.Destroy(); },
    };
    for (const auto& end : endings) {
        Connect();
        Sipp peer{ChallengeThenAccept() + AwaitBye()};
        const RtpReceiver rtp;
        StartTalking();
        // Waits until sound is really flowing, so that the ending interrupts a running call.
        ASSERT_TRUE(rtp.Next());
        end();
        EXPECT_TRUE(peer.Passed());
        EXPECT_TRUE(PumpUntil([] { return !MicrophoneIsOpen(); }));
    }
}

} // namespace
} // namespace korvane::test
