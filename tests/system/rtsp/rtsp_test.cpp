// RTSP streams in the registered control.
#include "control/messages.h"
#include "foundation/base/text.h"
#include "foundation/digest/auth.h"
#include "foundation/packet/data_packet.h"
#include "support/camera/simulated_camera.h"
#include "support/host/control_host.h"
#include "support/peers/scripted_server.h"
#include "support/rtsp/rtsp_server.h"

#include <gmock/gmock.h>

#include <mutex>

namespace korvane::test {
namespace {

using testing::ElementsAre;

// A still picture, so that any frame can be compared with the screen.
RtspServerOptions Bars(RtspAudio audio = RtspAudio::Aac)
{
    return {.audio = audio, .source = "smptebars=s=160x120", .fps = 5};
}

struct Viewer : ControlHost {
    Viewer(uint16_t port, EConnProtocol protocol, const HostOptions& options = {}) : ControlHost{options}
    {
        Put("DarwinConnection", true);
        Put("Url", Format("rtsp://127.0.0.1:%u%s", port, kRtspPath));
        Put("HttpPort", port);
        Put("ConnectionProtocol", protocol);
        Put("NotifyVideoPacket", true);
        On("OnNewPacket", [this](const HostEvent& event) {
            Bytes bytes = event.arguments.at(1).Elements().at(1).Data();
            TDataPacketInfo info;
            info.packet = bytes.data();
            ASSERT_EQ(DataPacket_Parse(&info, bytes.size()), kOk);
            pictures.emplace_back(AsText(info.Payload()));
            seconds = info.seconds;
        });
    }

    std::vector<long> States() const
    {
        std::vector<long> states;
        for (const HostEvent& event : Events()) {
            if (event.name == "OnRtspStatus" && (states.empty() || states.back() != event.arguments[0].Number()))
                states.push_back(event.arguments[0].Number());
        }
        return states;
    }
    bool WaitForMorePictures() { return WaitForEvent("OnNewVideo", Count("OnNewVideo") + 2); }

    std::vector<std::string> pictures;
    uint32_t seconds = 0;
};

TEST(ControlRtsp, PlaysPictureAndSoundOverEveryTransport)
{
    const RtspServer server{Bars()};
    const std::vector<Bytes> packets = server.Packets('v');
    const Picture expected =
        Picture::OfFile(Generated("bars.png", "ffmpeg -v error -f lavfi -i smptebars=s=160x120 -vf scale=320:240 "
                                              "-frames:v 1 -c:v png -f image2 $OUT"));
    for (const EConnProtocol protocol : {eProtUDP, eProtTCP, eProtHTTP, eProtMulticast}) {
        SCOPED_TRACE(protocol);
        Viewer host{server.Port(), protocol};
        host.Put("NotifyNewAudio", true);
        ASSERT_TRUE(host.ConnectAndAwaitVideo()) << testing::PrintToString(host.Log());
        EXPECT_TRUE(host.WaitForEvent("OnNewAudioPiece"));
        EXPECT_TRUE(PumpUntil([&] { return host.pictures.size() >= 6; }));
        EXPECT_TRUE(PumpUntil([&] { return host.GrabVideo().DifferenceFrom(expected) < 15; }));
        host.Grab().SavePng("control.png");
        EXPECT_EQ(host.Number("CurrentProtocol"), protocol);
        EXPECT_EQ(host.Number("CurrentMediaType"), eMediaAV);
        EXPECT_EQ(host.Count("OnProtocolRolling"), 0u);
        for (size_t i = 0; i < host.pictures.size(); ++i)
            ASSERT_TRUE(host.pictures[i].ends_with(AsText(packets.at(i))))
                << i << ": " << host.pictures[i].size() << " bytes for " << packets[i].size();
    }
}

TEST(ControlRtsp, APagesControlTunnelsThroughWinINet)
{
    const RtspServer server{Bars()};
    Viewer host{server.Port(), eProtHTTP, {.window = false, .pageUrl = "http://site.test/"}};
    host.Put("AutoStartConnection", false);
    host.Activate();
    ASSERT_TRUE(host.ConnectAndAwaitVideo()) << testing::PrintToString(host.Log());
    EXPECT_TRUE(host.WaitForMorePictures());
    EXPECT_EQ(host.Number("CurrentProtocol"), eProtHTTP);
}

TEST(ControlRtsp, BlockedUdpRollsToTcpWhereAmrPlays)
{
    const RtspServer server{Bars(RtspAudio::Amr)};
    const RtspRelay relay{server, "--udp block"};
    Viewer host{relay.Port(), eProtUDP};
    host.Put("NotifyNewAudio", true);
    ASSERT_TRUE(host.ConnectAndAwaitVideo()) << testing::PrintToString(host.Log());
    EXPECT_TRUE(host.WaitForEvent("OnNewAudioPiece"));
    EXPECT_EQ(host.Count(Format("OnProtocolRolling(%d)", eProtTCP)), 1u);
    EXPECT_EQ(host.Number("CurrentProtocol"), eProtTCP);
}

TEST(ControlRtsp, AWrongPasswordIsNotTriedOnAnotherTransport)
{
    RtspServerOptions options = Bars();
    options.login = "digest";
    const RtspServer server{options};
    Viewer host{server.Port(), eProtTCP};
    host.Put("UserName", kRtspUser);
    host.Put("Password", "wrong");
    host.Call("Connect");
    ASSERT_TRUE(host.WaitForEvent("OnConnectionBroken"));
    EXPECT_EQ(host.Count("OnProtocolRolling"), 0u);

    host.Put("Password", kRtspPassword);
    EXPECT_TRUE(host.ConnectAndAwaitVideo());
    EXPECT_EQ(host.Number("CurrentProtocol"), eProtTCP);
}

TEST(ControlRtsp, ARecordingIsPlayedPausedSoughtAndStopped)
{
    RtspServerOptions options = Bars();
    options.recording = true;
    const RtspServer server{options};
    Viewer host{server.Port(), eProtTCP};
    EXPECT_EQ(host.Call("RtspPause"), 0);
    EXPECT_EQ(host.Call("RtspPlay"), 0);
    ASSERT_TRUE(host.WaitForMorePictures()) << testing::PrintToString(host.Log());
    host.Call("RtspPlay");

    for (size_t round = 1; round <= 2; ++round) {
        host.Call("RtspPause");
        host.Call("RtspPause");
        ASSERT_TRUE(PumpUntil([&] { return server.Count("PAUSE") == round; }));
        PumpFor(1s);
        if (round == 1)
            host.Call("RtspPlay");
        else
            SendMessageW(host.ControlWindow(), UM_RTSP_SEEK, 8000, 0);
        ASSERT_TRUE(host.WaitForMorePictures());
    }
    EXPECT_TRUE(PumpUntil([&] { return host.seconds >= 71; }));
    host.Grab().SavePng("recording.png");
    char text[64] = "";
    SendMessageW(host.ControlWindow(), UM_RTSP_POSITION_TEXT, 8000, reinterpret_cast<LPARAM>(text));
    EXPECT_STREQ(text, "01:12");

    host.Call("RtspPause");
    host.Call("RtspStop");
    EXPECT_EQ(host.Number("ControlStatus"), ctrlStopped);
    ASSERT_TRUE(host.WaitForEvent("OnRtspStatus(0)"));
    EXPECT_THAT(host.States(), ElementsAre(1, 2, 3, 2, 3, 2, 3, 2, 0));
    EXPECT_EQ(host.Call("RtspPlay"), 0);
    EXPECT_TRUE(host.WaitForMorePictures());
}

TEST(ControlRtsp, ADetectedCameraPlaysEitherStream)
{
    const SimulatedCamera camera{
        Format("--family 7k --no-sysinfo --serve-rtsp --rtsp-port %u --fps 5 --motion 9 --text Yard", FreePort())};
    for (const auto& [stream, name] : {std::pair{0, "/live.sdp"}, std::pair{1, "/live2.sdp"}}) {
        ControlHost host;
        host.Put("AutoServerModelType", true);
        host.Put("RemoteIPAddr", "127.0.0.1");
        host.Put("HttpPort", camera.Port());
        host.Put("ViewStream", stream);
        ASSERT_TRUE(host.ConnectAndAwaitVideo()) << testing::PrintToString(host.Log());
        EXPECT_THAT(camera.Log().back(), testing::AllOf(testing::HasSubstr("PLAY"), testing::EndsWith(name)));
        EXPECT_TRUE(host.WaitForEvent("OnNewVideo", 3));
        EXPECT_TRUE(host.WaitForEvent("OnMDAlert"));
        host.Grab().SavePng("camera.png");
    }
}

// Each of the simulated camera's answer styles is the habit of some cameras in the field: the spelling and order of
// header fields, the forms of sessions, transports and bases, descriptions with media that we cannot use or with many
// formats, controls that are absolute paths, an aggregate URL of the session's own, folded fields, and a Digest realm
// with blanks. The camera takes each request on its exact URL alone. Every one must come to show its picture, over TCP
// and over UDP.
TEST(ControlRtsp, ShowsThePictureOfCamerasThatAnswerInTheirOwnWays)
{
    const char* const styles[] = {"lower-case",    "upper-case",         "terse-transport", "bare-base",
                                  "path-base",     "absolute-controls",  "metadata-medium", "unreadable-medium",
                                  "sound-first",   "control-less-media", "second-video",    "digest-realm",
                                  "path-controls", "aggregate-control",  "folded-fields",   "large-description"};
    const Picture expected =
        Picture::OfFile(Generated("bars.png", "ffmpeg -v error -f lavfi -i smptebars=s=160x120 -vf scale=320:240 "
                                              "-frames:v 1 -c:v png -f image2 $OUT"));
    for (const char* style : styles) {
        const SimulatedCamera camera{Format("--family 7k --no-sysinfo --serve-rtsp --rtsp-port %u --rtsp-style %s "
                                            "--fps 5 --size 160x120 --source smptebars",
                                            FreePort(), style)};
        for (const EConnProtocol protocol : {eProtTCP, eProtUDP}) {
            SCOPED_TRACE(Format("%s over %s", style, protocol == eProtTCP ? "TCP" : "UDP"));
            ControlHost host;
            host.Put("AutoServerModelType", true);
            host.Put("RemoteIPAddr", "127.0.0.1");
            host.Put("HttpPort", camera.Port());
            host.Put("ConnectionProtocol", protocol);
            host.Put("UserName", kRtspUser);
            host.Put("Password", kRtspPassword);
            if (!host.ConnectAndAwaitVideo()) {
                ADD_FAILURE() << testing::PrintToString(host.Log());
                continue;
            }
            EXPECT_TRUE(PumpUntil([&] { return PumpFor(50ms), host.GrabVideo().DifferenceFrom(expected) < 15; }));
            EXPECT_EQ(host.Number("CurrentProtocol"), protocol);
            EXPECT_EQ(host.Count("OnConnectionBroken"), 0u);
        }
    }
}

// A camera whose description sends a track to another host. Requests for that host go without the login; through an
// RTSP proxy, which would carry them there, they are not sent at all.
TEST(ControlRtsp, TheLoginGoesOnlyToTheCamera)
{
    const std::string description = "v=0\r\ns=-\r\nt=0 0\r\na=control:*\r\nm=video 0 RTP/AVP 96\r\n"
                                    "a=rtpmap:96 MP4V-ES/90000\r\na=control:rtsp://127.0.0.66/steal\r\n";
    std::mutex lock;
    std::vector<std::string> requests;
    const ScriptedServer camera{
        [&](const ScriptedServer::Client& peer) {
            for (std::string request = peer.ReadUntil("\r\n\r\n"); !request.empty();
                 request = peer.ReadUntil("\r\n\r\n")) {
                {
                    const std::lock_guard guard{lock};
                    requests.push_back(request);
                }
                const std::string sequence{FindHeaderField(request, "CSeq").value_or("0")};
                std::string fields = "Session: 1234\r\nTransport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n";
                std::string body;
                if (request.starts_with("DESCRIBE") && !FindHeaderField(request, "Authorization")) {
                    fields = "WWW-Authenticate: Basic realm=\"camera\"\r\n";
                    peer.Send(
                        Format("RTSP/1.0 401 Unauthorized\r\nCSeq: %s\r\n%s\r\n", sequence.c_str(), fields.c_str()));
                    continue;
                }
                if (request.starts_with("DESCRIBE"))
                    body = description;
                peer.Send(Format("RTSP/1.0 200 OK\r\nCSeq: %s\r\n%sContent-Length: %zu\r\n\r\n", sequence.c_str(),
                                 fields.c_str(), body.size()) +
                          body);
            }
        },
        ScriptedServer::Opening::ServerSpeaksFirst};
    const auto seen = [&] {
        const std::lock_guard guard{lock};
        return requests;
    };
    const std::string login = "Authorization: Basic " + BasicCredentials("user", "word");

    for (const bool proxied : {false, true}) {
        SCOPED_TRACE(proxied ? "through a proxy" : "direct");
        requests.clear();
        // Through the proxy the URL names a camera behind it.
        Viewer host{proxied ? FreePort() : camera.Port(), eProtTCP};
        host.Put("UserName", "user");
        host.Put("Password", "word");
        if (proxied) {
            host.Put("EnableRTSPProxy", true);
            host.Put("RTSPProxyAddress", "127.0.0.1");
            host.Put("RTSPProxyPort", camera.Port());
        }
        host.Call("Connect");
        if (proxied) {
            ASSERT_TRUE(host.WaitForEvent("OnConnectionBroken")) << testing::PrintToString(host.Log());
        } else {
            ASSERT_TRUE(PumpUntil([&] {
                return std::ranges::any_of(seen(), [](const std::string& each) { return each.starts_with("PLAY"); });
            })) << testing::PrintToString(seen());
        }
        size_t elsewhere = 0;
        for (const std::string& request : seen()) {
            const bool toOtherHost = request.find("127.0.0.66") != std::string::npos;
            elsewhere += toOtherHost;
            if (toOtherHost) {
                EXPECT_FALSE(FindHeaderField(request, "Authorization")) << request;
            }
        }
        EXPECT_EQ(elsewhere > 0, !proxied);
        EXPECT_TRUE(std::ranges::any_of(
            seen(), [&](const std::string& each) { return each.find(login) != std::string::npos; }));
    }
}

} // namespace
} // namespace korvane::test
