// A 3K camera's picture in the registered control.
#include "support/camera/simulated_camera.h"
#include "support/host/control_host.h"

#include <gtest/gtest.h>

namespace korvane::test {
namespace {

TEST(Control3K, ShowsWhatFfmpegDecodesFromTheSameClip)
{
    const std::string clip =
        Generated("bars.263", "ffmpeg -v error -f lavfi -i smptebars=s=176x144 -frames:v 5 -q:v 2 -f h263 $OUT");
    // ffmpeg decodes the very file that the camera sends, so the two pictures differ by no more
    // than decoding and drawing.
    const Picture expected = Picture::OfFile(clip);
    const std::string options = "--family 3k --size 176x144 --fps 5 --text Gate --brevant-video " + clip +
                                " --brevant-audio " + SourcePath("tests/codecs/audio/vectors/g729a.bit");
    // The host asks for UDP in both rounds. With the fault the control has to end up on HTTP by
    // itself, which CurrentProtocol shows below.
    for (const auto& [fault, protocol] : {std::pair{"", eProtUDP}, {" --fault media=http", eProtHTTP}}) {
        const SimulatedCamera camera{options + fault};
        ControlHost host;
        host.Put("ServerModelType", esrv3KServer);
        host.Put("Url", camera.Url("/cgi-bin/video.vam"));
        host.Put("ConnectionProtocol", eProtUDP);
        host.Put("MediaType", eMediaAV);
        ASSERT_TRUE(host.ConnectAndAwaitVideo()) << testing::PrintToString(host.Log());

        // Polled rather than read once, since the first picture reported need not be on the screen
        // yet. The limit leaves room for small differences between decoders.
        EXPECT_TRUE(PumpUntil([&] { return host.GrabVideo().DifferenceFrom(expected) < 12; })) << protocol;
        host.Grab().SavePng("protocol" + std::to_string(protocol) + ".png");
        EXPECT_EQ(host.Number("CurrentProtocol"), protocol);
        host.Call("Disconnect");
        EXPECT_TRUE(host.WaitForStatus(ctrlStopped));
        // The camera's own log is awaited too, as the control reaching its stopped state does not
        // prove that the camera heard of it.
        EXPECT_TRUE(camera.WaitFor("BREVANT 07"));
    }
}

} // namespace
} // namespace korvane::test
