// Single-JPEG mode.
#include "helpers.h"

#include "support/camera/simulated_camera.h"
#include "support/peers/scripted_server.h"

namespace korvane::test {
namespace {

void Poll(ControlHost& host, uint16_t port)
{
    UseServer(host, port);
    host.Put("StreamingOption", eStOpSingleJpeg);
    host.Put("JpegSecsPerFrame", 1);
    host.Put("ReconnectionWait", 300);
}

// Comment segments make the file large without changing the picture.
std::string Inflated(std::string jpeg)
{
    for (int segment = 0; segment < 12; ++segment)
        jpeg.insert(2, "\xFF\xFE\xFF\xFF" + std::string(0xFFFF - 2, ' '));
    return jpeg;
}

TEST(Polling, ItRetriesUntilTheServerIsThereAndThenFollowsItsPictures)
{
    const uint16_t port = FreePort();
    ControlHost host;
    Poll(host, port);
    ASSERT_EQ(host.Call("Connect"), 0);
    ASSERT_TRUE(host.WaitForEvent("OnConnectionBroken(1)", 2));

    const Nginx nginx{{}, port};
    nginx.Put("cgi-bin/video1.jpg", ReadText(Halves()));
    ASSERT_TRUE(host.WaitForEvent("OnConnectionOK(1)"));
    EXPECT_EQ(host.Number("ControlStatus"), ctrlRunning);
    EXPECT_EQ(host.Number("CurrentVideoCodecType"), eViCodecMJpeg);
    EXPECT_TRUE(AwaitColor(host));
    EXPECT_GT(host.Number("VideoBitRate"), 0);

    nginx.Put("large.jpg", Inflated(ReadText(Halves("lime"))));
    host.Put("JpegURL", "/large.jpg");
    EXPECT_TRUE(AwaitColor(host, RGB(0, 255, 0)));
    EXPECT_EQ(host.Count("OnConnectionOK"), 1u);

    host.ClearEvents();
    host.Call("Disconnect");
    PumpFor(500ms);
    const std::string log = nginx.Log();
    PumpFor(2s);
    EXPECT_EQ(nginx.Log(), log);
    EXPECT_EQ(host.Count("OnConnectionBroken(1)"), 1u);
    EXPECT_EQ(host.Number("ControlStatus"), ctrlStopped);
}

TEST(Polling, A456KServerStreamsOnlyItsSoundBesideThePictures)
{
    for (const EMediaType media : {eMediaAV, eMediaVideo}) {
        SCOPED_TRACE(media);
        const SimulatedCamera camera{"--family 456k --size 176x144 --fps 3 --clip 3 --jpeg " + Halves()};
        ControlHost host;
        Poll(host, camera.Port());
        host.Put("ServerModelType", esrv456KServer);
        host.Put("MediaType", media);
        ASSERT_TRUE(host.ConnectAndAwaitVideo()) << testing::PrintToString(camera.Log());
        EXPECT_TRUE(AwaitColor(host));
        EXPECT_EQ(host.Number("CurrentMediaType"), media);
        EXPECT_EQ(host.Count("OnConnectionOK(1)"), 1u);

        host.Call("Disconnect");
        EXPECT_EQ(host.Number("ControlStatus"), ctrlStopped);
        PumpFor(500ms);
        const size_t fetches = camera.Count("video.jpg");
        PumpFor(1500ms);
        EXPECT_EQ(camera.Count("video.jpg"), fetches);
    }
}

// A stop that waited for the answer would outlast the test.
TEST(Polling, AStopEndsAFetchFromASilentServer)
{
    const ScriptedServer silent{[](const ScriptedServer::Client& client) { client.StaySilent(); }};
    ControlHost host;
    Poll(host, silent.Port());
    host.Put("ConnectionTimeout", 1000000);
    for (size_t attempt = 1; attempt <= 2; ++attempt) {
        ASSERT_EQ(host.Call("Connect"), 0);
        ASSERT_TRUE(PumpUntil([&] { return silent.Requests().size() == attempt; }));
        host.Call("Disconnect");
        EXPECT_EQ(host.Number("ControlStatus"), ctrlStopped);
    }
}

} // namespace
} // namespace korvane::test
