// A 456K camera's picture in the registered control.
#include "foundation/base/text.h"
#include "support/camera/simulated_camera.h"
#include "support/host/control_host.h"

#include <gtest/gtest.h>

namespace korvane::test {
namespace {

TEST(Control456K, ShowsThePicture)
{
    // The first text serves twice. Its first four letters name the clip and the picture, and the
    // whole goes behind --tmx-codec, so "jpeg --tmx-tunnel" also hands the camera a second option.
    const std::tuple<std::string, std::string, EConnProtocol> cases[] = {
        {"mp4v", "-c:v mpeg4 -f m4v", eProtUDP},
        {"jpeg --tmx-tunnel", "-pix_fmt yuvj420p -f mjpeg", eProtHTTP},
    };
    for (const auto& [codec, encoder, protocol] : cases) {
        // Both cases start from the same test bars; the encoder's options alone decide what the
        // file contains. The name differs by codec, so the second clip does not take the place of
        // the first.
        const std::string clip =
            Generated("bars." + codec.substr(0, 4), "ffmpeg -v error -f lavfi -i smptebars=s=320x240"
                                                    " -frames:v 5 -q:v 2 " +
                                                        encoder + " $OUT");
        const SimulatedCamera camera{
            Format("--family 456k --fps 5 --tmx-video %s --tmx-codec %s", clip.c_str(), codec.c_str())};
        ControlHost host;
        host.Put("ServerModelType", esrv456KServer);
        // Only a camera that has described itself is asked for JPEG.
        host.Put("AutoServerModelType", codec.starts_with("jpeg"));
        host.Put("RemoteIPAddr", "127.0.0.1");
        host.Put("HttpPort", camera.Port());
        host.Put("ConnectionProtocol", protocol);
        host.Put("MediaType", eMediaAV);
        ASSERT_TRUE(host.ConnectAndAwaitVideo()) << testing::PrintToString(camera.Log());

        const Picture expected = Picture::OfFile(clip);
        // Repeated until it holds, as the picture on the screen may lag behind the event that
        // announced it.
        EXPECT_TRUE(PumpUntil([&] { return host.GrabVideo().DifferenceFrom(expected) < 12; })) << codec;
        host.Grab().SavePng(codec.substr(0, 4) + ".png");
        // The protocol and the media asked for must also be the ones in use, so a silent change to
        // another transport fails the test even with a perfect picture.
        EXPECT_EQ(host.Number("CurrentProtocol"), protocol);
        EXPECT_EQ(host.Number("CurrentMediaType"), eMediaAV);
        host.Call("Disconnect");
        EXPECT_TRUE(host.WaitForStatus(ctrlStopped));
        // The close must reach the camera as well, not just the control's own state.
        EXPECT_TRUE(camera.WaitFor("TMX CLOSE TMX"));
    }
}

} // namespace
} // namespace korvane::test
