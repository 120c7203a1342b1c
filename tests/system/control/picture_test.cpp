// What the registered control shows.
#include "foundation/packet/data_packet.h"
#include "support/camera/simulated_camera.h"
#include "support/host/control_host.h"

#include <gmock/gmock.h>

namespace korvane::test {
namespace {

using testing::ElementsAre;
using testing::IsSupersetOf;

constexpr COLORREF kBorderGrey = RGB(0x82, 0x82, 0x82);
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kGreen = RGB(0, 255, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kYellow = RGB(255, 255, 0);

// 160 x 120: red and green above, blue and yellow below.
std::string Quadrants()
{
    return Generated("quadrants.jpg",
                     "convert -size 80x60 \\( xc:red xc:lime +append \\) \\( xc:blue xc:yellow +append \\)"
                     " -append -sampling-factor 2x2 -quality 95 jpg:$OUT");
}

bool ShowsQuadrants(const Picture& shown)
{
    const auto at = [&](int column, int row) { return shown.At(shown.width * column / 4, shown.height * row / 4); };
    return SameColor(at(1, 1), kRed) && SameColor(at(3, 1), kGreen) && SameColor(at(1, 3), kBlue) &&
           SameColor(at(3, 3), kYellow);
}

void PointAt(ControlHost& host, const std::string& url)
{
    host.Put("ServerModelType", esrv2KServer);
    host.Put("Url", url);
}

TEST(Picture, FfmpegsMjpegPlaysInAContainerThatWeDidNotWrite)
{
    const std::string source =
        Generated("bars.jpg", "ffmpeg -v error -f lavfi -i smptebars=s=320x240 -frames:v 1 -q:v 2"
                              " -f mjpeg $OUT");
    const uint16_t port = FreePort();
    const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/live.mjpg";
    const Peer ffmpeg{"ffmpeg -v error -re -loop 1 -framerate 5 -i " + source + " -c:v copy -f mpjpeg -listen 1" +
                          " -content_type 'multipart/x-mixed-replace;boundary=ffmpeg' " + url,
                      port};
    ControlHost host;
    PointAt(host, url);
    ASSERT_TRUE(host.ConnectAndAwaitVideo()) << testing::PrintToString(host.Log());

    const Picture expected = Picture::OfFile(source);
    EXPECT_TRUE(PumpUntil([&] { return host.GrabVideo().DifferenceFrom(expected) < 12; }))
        << host.GrabVideo().DifferenceFrom(expected);
    host.Grab().SavePng("control.png");
    EXPECT_THAT(host.Log(), IsSupersetOf({"OnVideoCodec(1)", "OnConnectionOK(1)"}));
    EXPECT_EQ(host.Number("ControlStatus"), ctrlRunning);
    EXPECT_EQ(host.Number("CurrentProtocol"), eProtHTTP);
    EXPECT_EQ(host.Number("CurrentMediaType"), eMediaVideo);
    EXPECT_EQ(host.Number("CurrentVideoCodecType"), eViCodecMJpeg);
    EXPECT_GT(host.Number("VideoBitRate"), 0);
}

TEST(Picture, TheCaptionBorderAndHostTextFollowTheirProperties)
{
    SimulatedCamera camera{"--family 2k --fps 5 --stamp --text 'Grüne Tür' --jpeg " + Quadrants()};
    ControlHost host;
    PointAt(host, camera.Url("/video.mjpg"));
    host.Put("TitleBarColor", RGB(0, 0, 96));
    host.Put("TitleTextColor", RGB(255, 0, 255));
    ASSERT_TRUE(host.ConnectAndAwaitVideo());
    const auto video = [&] { return Picture::OfWindow(host.VideoWindow()); };

    EXPECT_TRUE(PumpUntil([&] {
        const Picture shown = video();
        return shown.At(150, 1) == RGB(0, 0, 96) && shown.At(2, 100) == kBorderGrey &&
               shown.Cropped({0, 0, 100, 20}).CountOf(RGB(255, 0, 255), 90) > 20 &&   // the title
               shown.Cropped({220, 0, 330, 20}).CountOf(RGB(255, 0, 255), 90) > 20 && // the date and time
               ShowsQuadrants(host.GrabVideo());
    }));
    EXPECT_EQ(host.Text("TextOnVideo"), "Grüne Tür");

    host.Call("DisplayStringOnVideo", {"Gate", 40, eFontStyleBold, 10, 10, 0, 255, 255, 0, 0, 0});
    EXPECT_TRUE(PumpUntil([&] { return video().Cropped({15, 35, 140, 80}).CountOf(RGB(0, 255, 255)) > 200; }));
    host.Grab().SavePng("overlays.png");
    host.Call("DisplayStringOnVideo", {"", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});

    host.Put("IgnoreBorder", true);
    host.Put("IgnoreCaption", true);
    EXPECT_TRUE(PumpUntil([&] { return SameColor(video().At(0, 0), kRed) && ShowsQuadrants(video()); }));

    host.Put("Stretch", false);
    EXPECT_TRUE(PumpUntil([&] {
        const Picture shown = video();
        const int left = (shown.width - 160) / 2;
        const int top = (shown.height - 120) / 2;
        return !SameColor(shown.At(left - 4, top + 20), kRed) &&
               ShowsQuadrants(shown.Cropped({left, top, left + 160, top + 120}));
    }));
}

TEST(Picture, TheBackgroundShowsWhileThereIsNoVideoUnlessTheLastImageIsKept)
{
    Output("convert -size 32x32 xc:cyan BMP3:background.bmp");
    SimulatedCamera camera{"--family 2k --fps 5 --jpeg " + Quadrants()};
    ControlHost host;
    const auto showsBackground = [&] { return SameColor(host.GrabVideo().At(100, 100), RGB(0, 255, 255)); };
    host.Put("BitmapFile", PlatformPath(ScratchPath("background.bmp")));
    EXPECT_TRUE(PumpUntil(showsBackground));

    PointAt(host, camera.Url("/video.mjpg"));
    host.Put("DisplayLastImage", true);
    ASSERT_TRUE(host.ConnectAndAwaitVideo());
    ASSERT_TRUE(PumpUntil([&] { return ShowsQuadrants(host.GrabVideo()); }));
    camera.Process().Kill();
    ASSERT_TRUE(host.WaitForStatus(ctrlConnectionBroken));
    PumpFor(500ms);
    EXPECT_TRUE(ShowsQuadrants(host.GrabVideo()));

    host.Call("ClearAvSyncChannel");
    EXPECT_TRUE(PumpUntil(showsBackground));
}

TEST(Picture, DrawHwndBorrowsAHostWindowAndSurvivesItsEnd)
{
    SimulatedCamera camera{"--family 2k --fps 5 --jpeg " + Quadrants()};
    ControlHost host;
    PointAt(host, camera.Url("/video.mjpg"));
    host.Put("ControlType", eCtrlPictureOnly);
    ASSERT_TRUE(host.ConnectAndAwaitVideo());
    const HWND video = host.VideoWindow();

    const HWND other = CreateWindowW(L"STATIC", L"", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, 500, 40, 200, 150,
                                     nullptr, nullptr, nullptr, nullptr);
    SetWindowLongW(other, GWL_USERDATA, 1234);
    host.Put("DrawHwnd", HandleToLong(other));
    MoveWindow(other, 500, 40, 260, 200, TRUE);
    EXPECT_TRUE(PumpUntil([&] { return ShowsQuadrants(Picture::OfWindow(other).Cropped({5, 25, 255, 195})); }));
    EXPECT_EQ(GetWindowLongW(other, GWL_USERDATA), 1234);

    DestroyWindow(other);
    ASSERT_EQ(host.VideoWindow(), video);
    EXPECT_TRUE(PumpUntil([&] { return ShowsQuadrants(host.GrabVideo()); }));
}

// OnNewVideo's first argument tells whether the camera still sees a picture at its video input.
TEST(Picture, NewVideoSaysWhetherTheCameraHasAVideoSignal)
{
    for (const bool signal : {true, false}) {
        SCOPED_TRACE(signal);
        SimulatedCamera camera{"--family 2k --fps 5 --stamp --jpeg " + Quadrants() + (signal ? "" : " --no-signal")};
        ControlHost host;
        std::vector<double> signals;
        host.On("OnNewVideo", [&](const HostEvent& event) { signals.push_back(event.arguments[0].Number()); });
        PointAt(host, camera.Url("/video.mjpg"));
        host.Put("NotifyVideoData", true);
        ASSERT_TRUE(host.ConnectAndAwaitVideo());
        ASSERT_TRUE(host.WaitForEvent("OnNewVideo", 3));
        ASSERT_FALSE(signals.empty());
        EXPECT_THAT(signals, testing::Each(signal ? -1 : 0));
    }
}

TEST(Picture, NotificationsCarryPicturesAndTheirPacketsPlayInAnotherControl)
{
    SimulatedCamera camera{"--family 2k --fps 5 --stamp --motion 9 --inputs 1 --jpeg " + Quadrants()};
    ControlHost source;
    std::vector<Bytes> packets;
    const auto dataOf = [](const Value& piece) {
        Bytes data = piece.Elements()[1].Data();
        data.resize(piece.Elements()[0].Elements()[2].Number());
        return data;
    };
    source.On("OnNewPacket", [&](const HostEvent& event) { packets.push_back(dataOf(event.arguments[1])); });
    source.On("OnNewVideo", [&](const HostEvent& event) {
        if (event.arguments[1].Number())
            WriteBytes("notified.bmp", dataOf(event.arguments[2]));
    });
    PointAt(source, camera.Url("/video.mjpg"));
    source.Put("NotifyVideoPacket", true);
    source.Put("NotifyVideoData", true);
    ASSERT_TRUE(source.ConnectAndAwaitVideo());
    ASSERT_TRUE(source.WaitForEvent("OnNewPacket", 2));
    EXPECT_TRUE(ShowsQuadrants(Picture::OfFile("notified.bmp")));
    EXPECT_EQ(source.Count("OnDIDOAlert(983055,1)"), 1u) << testing::PrintToString(source.Log());

    // Without decoding, the motion in the packets' headers still reaches the host.
    source.Put("DecodeAV", false);
    source.ClearEvents();
    ASSERT_TRUE(source.WaitForEvent("OnMDAlert"));
    EXPECT_THAT(source.Log().back(), testing::StartsWith("OnMDAlert([-1,"));
    source.Call("Disconnect");

    // Far more packets than the engine queues, each with a notification that only this thread can fire.
    ControlHost player{{.position = {500, 40}}};
    const Bytes packet = packets.front(); // a last event of the source may still add to them
    EXPECT_EQ(player.Call("InputMediaPacket", {packet.size(), packet}), 1005);
    player.Put("NotifyVideoPacket", true);
    ASSERT_EQ(player.Call("StartPacketInput", {eMediaVideo}), 0);
    EXPECT_EQ(player.Call("StartPacketInput", {eMediaVideo}), 1004);
    for (int count = 0; count < 25; ++count)
        ASSERT_EQ(player.Call("InputMediaPacket", {packet.size(), packet}), 0);
    EXPECT_TRUE(player.WaitForEvent("OnNewPacket", 25));
    EXPECT_TRUE(PumpUntil([&] { return ShowsQuadrants(player.GrabVideo()); }));
    EXPECT_EQ(player.Count("OnConnectionOK(1)"), 1u);

    // Alerts that the host does not collect must not fill its thread's queue, and they flow again once it does.
    player.Put("DecodeAV", false);
    for (const size_t sent : {300, 5}) {
        PumpFor(300ms);
        player.ClearEvents();
        for (size_t count = 0; count < sent; ++count)
            player.Call("InputMediaPacket", {packet.size(), packet});
        EXPECT_TRUE(player.WaitForEvent("OnMDAlert", std::min<size_t>(sent, 100)));
        PumpFor(300ms);
        EXPECT_LT(player.Count("OnMDAlert"), 200u);
    }

    const auto address = reinterpret_cast<uintptr_t>(packet.data());
    EXPECT_THAT(
        (std::vector{player.Call("InputMediaPacket", {packet.size() + 1, packet}),
                     player.Call("InputMediaPacket", {3, com::Variant::Array(VT_I4, 3)}),
                     player.Call("InputMediaPacket", {40, Bytes(40, 0xEE)}),
                     player.Call("InputMediaPacketX", {packet.size() - 1, address}),
                     player.Call("InputMediaPacketX", {packet.size(), address}), player.Call("StopPacketInput"),
                     player.Call("InputMediaPacketX", {packet.size(), address}), player.Call("StopPacketInput")}),
        ElementsAre(1411, 1411, 1419, 1419, 0, 0, 1005, 1005));
    EXPECT_TRUE(player.WaitForEvent("OnConnectionBroken(1)"));
    EXPECT_EQ(player.Number("ControlStatus"), ctrlStopped);
}

TEST(Picture, SoundAloneReachesTheHostAndShowsAsAText)
{
    // No more than the engine queues: sound that comes faster than it plays is dropped.
    constexpr uint32_t kPackets = 2, kFrames = 10, kFrameBytes = 10, kPcmBytesPerFrame = 160;
    ControlHost host;
    host.Put("NotifyNewAudio", true);
    long pcmBytes = 0;
    host.On("OnNewAudioPiece",
            [&](const HostEvent& event) { pcmBytes += event.arguments[0].Elements()[0].Elements()[2].Number(); });
    ASSERT_EQ(host.Call("StartPacketInput", {eMediaAudio}), 0);
    Bytes packet(200, 0x55);
    for (uint32_t index = 0; index < kPackets; ++index) {
        TDataPacketInfo info;
        info.packet = packet.data();
        info.codec = CodecId::G729A;
        info.frameCount = kFrames;
        info.equalFrameSizes = true;
        info.seconds = 1'000'000'000;
        info.milliseconds = index * 100;
        ASSERT_EQ(DataPacket_ComposeHeader(&info, packet.size()), kOk);
        for (uint32_t frame = 0; frame < kFrames; ++frame)
            EXPECT_EQ(kOk, DataPacket_SetFrameSize(&info, frame, kFrameBytes));
        EXPECT_EQ(kOk, DataPacket_SetCheckByte(&info));
        ASSERT_EQ(host.Call("InputMediaPacket", {info.Bytes().size(), packet}), 0);
    }
    EXPECT_TRUE(PumpUntil([&] { return pcmBytes == kPackets * kFrames * kPcmBytesPerFrame; })) << pcmBytes;
    EXPECT_TRUE(PumpUntil([&] { return host.GrabVideo().CountOf(kGreen, 64) > 20; }));
    EXPECT_EQ(host.Count("OnConnectionOK(2)"), 1u);
    EXPECT_EQ(host.Number("CurrentAudioCodecType"), eAuCodecLow);

    // The window may go inside the event, while the rest of a packet's sound is still to be announced.
    const ComPtr<IKorvaneCtrl> control = host.As();
    host.On("OnNewAudioPiece", [&](const HostEvent&) { host.Destroy(); });
    LONG outcome = -1;
    EXPECT_EQ(control->InputMediaPacketX(std::ssize(packet), reinterpret_cast<LONG>(packet.data()), &outcome), S_OK);
    EXPECT_EQ(outcome, 0);
    EXPECT_FALSE(host.As());
}

} // namespace
} // namespace korvane::test
