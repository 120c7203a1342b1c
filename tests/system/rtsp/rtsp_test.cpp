// RTSP streams in the registered control.
#include "com/registry.h"
#include "control/messages.h"
#include "foundation/base/text.h"
#include "foundation/digest/auth.h"
#include "foundation/packet/data_packet.h"
#include "support/camera/simulated_camera.h"
#include "support/hearing.h"
#include "support/host/control_host.h"
#include "support/peers/scripted_server.h"
#include "support/rtsp/rtsp_server.h"

#include <gmock/gmock.h>

#include <cstring>
#include <future>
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
    // The session over UDP, which the server set up and would keep until its time-out, is ended before TCP.
    EXPECT_EQ(server.Count("TEARDOWN"), 1u);
}

// Answers OPTIONS and refuses the description, which is no refusal of the login: TCP is taken as blocked.
void RefuseTheDescription(const ScriptedServer::Client& client)
{
    for (std::string request = client.request; !request.empty(); request = client.ReadUntil("\r\n\r\n")) {
        const size_t number = request.find("CSeq: ") + 6;
        const std::string sequence = request.substr(number, request.find("\r\n", number) - number);
        const bool options = request.starts_with("OPTIONS");
        if (!client.Send(Format("RTSP/1.0 %s\r\nCSeq: %s\r\n%s\r\n", options ? "200 OK" : "500 Refused",
                                sequence.c_str(), options ? "Public: DESCRIBE, SETUP, PLAY\r\n" : "")))
            return;
    }
}

TEST(ControlRtsp, APageThatRollsToHttpStoresNothingForOtherHosts)
{
    const ScriptedServer server{RefuseTheDescription};
    const std::wstring key = L"SOFTWARE\\Korvane\\Wdsdk77";
    for (const bool trusted : {false, true}) {
        SCOPED_TRACE(trusted);
        com::RegKey::DeleteTree(HKEY_LOCAL_MACHINE, key);
        Viewer page{server.Port(), eProtTCP, {.window = false, .pageUrl = "http://site.test/"}};
        constexpr DWORD kUntrusted = INTERFACESAFE_FOR_UNTRUSTED_CALLER | INTERFACESAFE_FOR_UNTRUSTED_DATA;
        if (trusted)
            page.As<IObjectSafety>()->SetInterfaceSafetyOptions(IID_IDispatch, kUntrusted, 0);
        page.Put("ControlID", 77);
        page.Put("ReadSettingByParam", true);
        page.Put("MP4Path", "\\\\attacker\\share");
        page.Put("AutoStartConnection", false);
        page.Put("AutoReconnect", false);
        page.Activate();
        page.Call("Connect");
        // The second attempt goes over HTTP.
        ASSERT_TRUE(page.WaitForEvent("OnRtspStatus(1)", 2)) << testing::PrintToString(page.Log());
        EXPECT_EQ(page.Number("CurrentProtocol"), eProtHTTP);
        EXPECT_EQ(com::RegKey::Open(HKEY_LOCAL_MACHINE, key).ReadText(L"MP4Path").has_value(), trusted);
        page.Call("Disconnect");
    }
    com::RegKey::DeleteTree(HKEY_LOCAL_MACHINE, key);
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

// Integrators write the login into the URL, and the scheme as they like; relays carry another URL in the query.
TEST(ControlRtsp, TakesTheLoginAndAnySchemeCaseFromTheUrl)
{
    RtspServerOptions options = Bars();
    options.login = "digest";
    const RtspServer server{options};
    for (const char* query : {"", "?source=rtsp://relay.invalid/live"}) {
        Viewer host{server.Port(), eProtTCP};
        host.Put("Url",
                 Format("RTSP://%s:%s@127.0.0.1:%u%s%s", kRtspUser, kRtspPassword, server.Port(), kRtspPath, query));
        EXPECT_TRUE(host.ConnectAndAwaitVideo()) << query << testing::PrintToString(host.Log());
        EXPECT_EQ(host.Text("UserName"), kRtspUser);
    }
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
// formats, media of codecs that we cannot play before those that we can, m= ports outside 0-65535, controls that are
// absolute paths, an aggregate URL of the session's own, folded fields, Digest challenges with blanks in the realm or
// without commas, a refusal without a CSeq, descriptions whose lines end in a line feed alone or whose length counts a
// terminator, and a terminator behind a body that its length does not count. The camera takes each request on its
// exact URL alone, and a SETUP only on a track that it plays. Every one must come to show its picture, over TCP and
// over UDP.
TEST(ControlRtsp, ShowsThePictureOfCamerasThatAnswerInTheirOwnWays)
{
    const char* const styles[] = {
        "lower-case",        "upper-case",         "terse-transport",      "bare-base",
        "path-base",         "absolute-controls",  "metadata-medium",      "unreadable-medium",
        "sound-first",       "control-less-media", "second-video",         "digest-realm",
        "path-controls",     "aggregate-control",  "folded-fields",        "large-description",
        "line-feeds",        "counted-terminator", "uncounted-terminator", "comma-less-challenge",
        "cseq-less-refusal", "other-codecs-first", "port-out-of-range"};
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

// A 7K camera of the simulator, detected as such.
std::string Camera7K(const std::string& options)
{
    return Format("--family 7k --no-sysinfo --serve-rtsp --rtsp-port %u --fps 5 --size 160x120 %s", FreePort(),
                  options.c_str());
}

struct Viewer7K : ControlHost {
    Viewer7K(const SimulatedCamera& camera, std::optional<EConnProtocol> protocol = {})
    {
        Put("AutoServerModelType", true);
        Put("RemoteIPAddr", "127.0.0.1");
        Put("HttpPort", camera.Port());
        if (protocol)
            Put("ConnectionProtocol", *protocol);
    }
};

constexpr EConnProtocol kTransports[] = {eProtUDP, eProtTCP, eProtHTTP};

// Packets that keep coming hold off the stream's time-outs, but pictures that never decode, as after a description or
// first frames damaged on the way, are no stream: the host hears of it and the control connects again, each time.
TEST(ControlRtsp, AStreamWithoutADecodablePictureIsToldAndConnectedAgain)
{
    constexpr int kUndecodableSessions = 2;
    for (const EConnProtocol protocol : kTransports) {
        SCOPED_TRACE(protocol);
        const SimulatedCamera camera{Camera7K(Format("--fault noisy-pictures,times=%d", kUndecodableSessions))};
        Viewer7K host{camera, protocol};
        host.Put("ReadWriteTimeout", 3000);
        host.Put("ReconnectionWait", 1000);
        host.Put("DisplayErrorMsg", false);
        ASSERT_TRUE(host.ConnectAndAwaitVideo()) << testing::PrintToString(host.Log());
        EXPECT_EQ(host.Count("OnConnectionBroken(1)"), size_t{kUndecodableSessions});
        EXPECT_EQ(host.Count("OnConnectionOK(1)"), size_t{kUndecodableSessions + 1});
        EXPECT_EQ(camera.Count("RTSP PLAY"), size_t{kUndecodableSessions + 1});
        EXPECT_EQ(host.Number("CurrentProtocol"), protocol);
        EXPECT_EQ(host.Number("ControlStatus"), ctrlRunning);
    }
}

// A session joins a live camera's encoder wherever it is, and the next key frame may be further off than
// ReadWriteTimeout where the camera sends none when asked: the picture shows from that key frame on, and the stream is
// not connected again meanwhile, for each session would begin as far from its key frame. A stream that brings no
// picture at all is connected again after ReadWriteTimeout all the same.
TEST(ControlRtsp, AStreamThatJoinsLongBeforeItsKeyFrameShowsItWithoutConnectingAgain)
{
    const struct {
        const char* options;
        bool shows;
    } cases[] = {
        // A key frame every 4 s; each session begins just after one.
        {"--clip 20 --rtsp-key-interval 20 --rtsp-joins-at 1", true},
        {"--frames 0", false},
    };
    for (const auto& [options, shows] : cases) {
        for (const EConnProtocol protocol : kTransports) {
            SCOPED_TRACE(Format("%s over %d", options, protocol));
            const SimulatedCamera camera{Camera7K(options)};
            Viewer7K host{camera, protocol};
            host.Put("ReadWriteTimeout", 2000);
            host.Put("ReconnectionWait", 500);
            host.Put("DisplayErrorMsg", false);
            const auto start = std::chrono::steady_clock::now();
            if (shows) {
                ASSERT_TRUE(host.ConnectAndAwaitVideo()) << testing::PrintToString(host.Log());
                EXPECT_EQ(host.Count("OnConnectionBroken"), 0u) << testing::PrintToString(host.Log());
                EXPECT_EQ(camera.Count("RTSP PLAY"), 1u);
                EXPECT_EQ(host.Number("ControlStatus"), ctrlRunning);
            } else {
                host.Call("Connect");
                ASSERT_TRUE(host.WaitForEvent("OnConnectionOK(1)", 2)) << testing::PrintToString(host.Log());
                EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
                EXPECT_EQ(host.Count("OnNewVideo"), 0u);
            }
        }
    }
}

// Whether the sandbox's sound server plays the simulated camera's 440 Hz tone within `time`, while the host pumps.
bool HearsTheTone(std::chrono::milliseconds time)
{
    const Bytes bytes =
        ReadBytes(Generated("tone.pcm", "ffmpeg -v error -f lavfi -i sine=440 -t 1 -ar 8000 -f s16le $OUT"));
    std::vector<int16_t> tone(bytes.size() / 2);
    std::memcpy(tone.data(), bytes.data(), 2 * tone.size());
    tone = Snippet(tone);
    for (const auto until = std::chrono::steady_clock::now() + time; std::chrono::steady_clock::now() < until;) {
        std::future<bool> heard = std::async(std::launch::async, [&] { return Contains(Listen(1000ms), tone); });
        PumpUntil([&] { return heard.wait_for(0s) == std::future_status::ready; });
        if (heard.get())
            return true;
    }
    return false;
}

// A picture that the decoder refuses outright would come the same way over any other connection: the control keeps
// the one it has, and its sound, and tells the host once that the picture's connection is as good as lost. The sizes
// are refused for being no multiple of 8, and for being none: 8192 reads as 0 in an MPEG-4 layer's 13-bit fields.
TEST(ControlRtsp, APictureThatCannotBeShownIsToldOnceAndCostsNeitherSoundNorConnection)
{
    for (const char* options : {"--size 164x124", "--rtsp-layer-size 0x0", "--rtsp-layer-size 8192x8192"}) {
        SCOPED_TRACE(options);
        const SimulatedCamera camera{Camera7K(options)};
        Viewer7K host{camera, eProtTCP};
        host.Put("ReadWriteTimeout", 2000);
        host.Put("ReconnectionWait", 500);
        host.Put("PlayVolume", 100);
        host.Call("Connect");
        ASSERT_TRUE(host.WaitForEvent("OnConnectionOK(1)")) << testing::PrintToString(host.Log());
        EXPECT_TRUE(HearsTheTone(8s));
        EXPECT_TRUE(host.WaitForEvent("OnConnectionBroken(1)")) << testing::PrintToString(host.Log());
        PumpFor(4s);
        EXPECT_TRUE(HearsTheTone(4s));
        EXPECT_THAT(host.Log(), testing::Not(testing::Contains("OnConnectionBroken(2)")));
        EXPECT_EQ(host.Count("OnConnectionBroken(1)"), 1u);
        EXPECT_EQ(host.Count("OnNewVideo"), 0u);
        EXPECT_EQ(camera.Count("RTSP PLAY"), 1u);
        EXPECT_EQ(host.Number("ControlStatus"), ctrlRunning);
    }
}

// A refusal may itself come of damage: a picture refused once and noise after it is no stream, which is connected
// again. The next session's pictures are refused all along, so it keeps its connection and is told once.
TEST(ControlRtsp, APictureRefusedOnceAndNoiseAfterItIsConnectedAgain)
{
    const SimulatedCamera camera{Camera7K("--size 164x124 --fault noisy-pictures=1,times=1")};
    Viewer7K host{camera, eProtTCP};
    host.Put("ReadWriteTimeout", 2000);
    host.Put("ReconnectionWait", 500);
    host.Put("NotifyNewAudio", true);
    host.Call("Connect");
    ASSERT_TRUE(host.WaitForEvent("OnConnectionOK(1)", 2)) << testing::PrintToString(host.Log());
    PumpFor(5s);
    EXPECT_TRUE(host.WaitForEvent("OnNewAudioPiece")) << testing::PrintToString(host.Log());
    EXPECT_EQ(host.Count("OnConnectionBroken(1)"), 2u) << testing::PrintToString(host.Log());
    EXPECT_EQ(host.Count("OnConnectionBroken(2)"), 1u) << testing::PrintToString(host.Log());
    EXPECT_EQ(camera.Count("RTSP PLAY"), 2u);
    EXPECT_EQ(host.Count("OnNewVideo"), 0u);
    EXPECT_EQ(host.Number("ControlStatus"), ctrlRunning);
}

// Whatever RTCP tells them, many cameras end a session that no request has named for its time-out. `seconds` of each
// case is how long the simulated camera waits, and whether its Session says so.

void KeepsTheSessionsOfStrictCameras(const std::vector<std::pair<int, bool>>& cases)
{
    std::vector<std::unique_ptr<SimulatedCamera>> cameras;
    std::vector<std::unique_ptr<Viewer7K>> hosts;
    int longest = 0;
    for (const auto& [seconds, said] : cases) {
        longest = std::max(longest, seconds);
        cameras.push_back(std::make_unique<SimulatedCamera>(
            Camera7K(Format("--rtsp-timeout %d%s", seconds, said ? "" : " --rtsp-timeout-unsaid"))));
        for (const EConnProtocol protocol : kTransports) {
            hosts.push_back(std::make_unique<Viewer7K>(*cameras.back(), protocol));
            ASSERT_TRUE(hosts.back()->ConnectAndAwaitVideo()) << testing::PrintToString(hosts.back()->Log());
        }
    }
    const auto frames = [&] {
        std::vector<size_t> counts;
        for (const auto& host : hosts)
            counts.push_back(host->Count("OnNewVideo"));
        return counts;
    };
    const std::vector<size_t> before = frames();
    PumpFor(std::chrono::seconds(3 * longest + 2));
    const std::vector<size_t> after = frames();
    for (size_t index = 0; index < hosts.size(); ++index) {
        Viewer7K& host = *hosts[index];
        SCOPED_TRACE(Format("camera %zu, transport %ld", index / 3, host.Number("CurrentProtocol")));
        EXPECT_EQ(host.Number("CurrentProtocol"), kTransports[index % 3]);
        EXPECT_EQ(host.Count("OnConnectionBroken"), 0u);
        EXPECT_GT(after[index], before[index] + 3 * longest * 5 * 3 / 4) << testing::PrintToString(host.Log());
    }
    for (const auto& camera : cameras) {
        EXPECT_EQ(camera->Count("RTSP session timed out"), 0u);
        EXPECT_EQ(camera->Count("RTSP PLAY"), 3u);
    }
}

// For three times their time-outs, at once: 15 s, short enough for the receiver reports to come more often than half
// of it; 30 s; and RFC 2326's 60 s where the camera names none.
TEST(ControlRtsp, KeepsTheSessionsOfCamerasThatCountOnlyRequests)
{
    KeepsTheSessionsOfStrictCameras({{15, true}, {30, true}, {60, false}});
}

// Cameras that ask with GET_PARAMETER and OPTIONS whether the client is still there, and end a session that does
// not answer them with its CSeq and Session.
TEST(ControlRtsp, AnswersACameraThatAsksWhetherItIsStillThere)
{
    const SimulatedCamera camera{Camera7K("--rtsp-asks 1")};
    for (const EConnProtocol protocol : kTransports) {
        SCOPED_TRACE(Format("transport %d", protocol));
        Viewer7K host{camera, protocol};
        ASSERT_TRUE(host.ConnectAndAwaitVideo()) << testing::PrintToString(host.Log());
        const size_t answered = camera.Count("RTSP ANSWERED");
        PumpFor(5s);
        EXPECT_EQ(host.Number("CurrentProtocol"), protocol);
        EXPECT_EQ(host.Count("OnConnectionBroken"), 0u);
        EXPECT_GE(camera.Count("RTSP ANSWERED"), answered + 3);
    }
    EXPECT_EQ(camera.Count("RTSP QUESTION UNANSWERED"), 0u);
    EXPECT_EQ(camera.Count("RTSP WRONG ANSWER"), 0u);
}

// The standard server's own refusal, where the tunnel is refused as well.
TEST(ControlRtsp, AServerThatTakesOnlyUdpIsShownOverIt)
{
    RtspServerOptions options = Bars();
    options.udpOnly = true;
    const RtspServer server{options};
    Viewer host{server.Port(), eProtTCP};
    ASSERT_TRUE(host.ConnectAndAwaitVideo()) << testing::PrintToString(host.Log());
    EXPECT_EQ(host.Number("CurrentProtocol"), eProtUDP);
    EXPECT_EQ(host.Count("OnConnectionBroken"), 0u);
    EXPECT_EQ(host.Count(Format("OnProtocolRolling(%d)", eProtUDP)), 1u);
}

TEST(ControlRtsp, ACameraThatRefusesTcpIsShownOverUdp)
{
    const SimulatedCamera camera{Camera7K("--rtsp-refuse tcp --rtsp-no-tunnel")};
    Viewer7K host{camera};
    ASSERT_TRUE(host.ConnectAndAwaitVideo()) << testing::PrintToString(host.Log());
    EXPECT_EQ(host.Number("CurrentProtocol"), eProtUDP);
    EXPECT_EQ(host.Count(Format("OnProtocolRolling(%d)", eProtUDP)), 1u);
    EXPECT_EQ(camera.Count("RTP/AVP/TCP"), 1u);
}

// Every transport is tried once, beginning with the one asked for and in the order UDP, TCP, HTTP, before the
// reconnection wait; each roll is told; and the next round begins with the chosen transport again. Whether the camera
// refuses to set a transport up (461) or has lost every session by its PLAY (454).
TEST(ControlRtsp, RollsThroughEveryTransportOnceBeforeTheReconnectionWait)
{
    for (const char* refusal : {"--rtsp-refuse tcp --rtsp-refuse udp --rtsp-no-tunnel", "--rtsp-lose-sessions"}) {
        SCOPED_TRACE(refusal);
        const SimulatedCamera camera{Camera7K(refusal)};
        Viewer7K host{camera, eProtUDP};
        host.Put("ReconnectionWait", 5000);
        host.Call("Connect");
        ASSERT_TRUE(host.WaitForEvent("OnConnectionBroken")) << testing::PrintToString(host.Log());
        PumpFor(2s);
        // A session's two SETUPs are one try, and so is the tunnel with its own.
        const auto tries = [&] {
            std::vector<std::string> transports;
            for (const std::string& line : camera.Log()) {
                std::string transport;
                if (line.starts_with("GET /live.sdp") || (line.starts_with("RTSP SETUP") && line.ends_with("tunnel")))
                    transport = "HTTP";
                else if (line.starts_with("RTSP SETUP"))
                    transport = line.find("RTP/AVP/TCP") != line.npos ? "TCP" : "UDP";
                if (!transport.empty() && (transports.empty() || transports.back() != transport))
                    transports.push_back(transport);
            }
            return transports;
        };
        EXPECT_THAT(tries(), ElementsAre("UDP", "TCP", "HTTP")) << testing::PrintToString(host.Log());
        EXPECT_EQ(host.Count(Format("OnProtocolRolling(%d)", eProtTCP)), 1u);
        EXPECT_EQ(host.Count(Format("OnProtocolRolling(%d)", eProtHTTP)), 1u);
        EXPECT_EQ(host.Number("ControlStatus"), ctrlConnectionBroken);
        ASSERT_TRUE(host.WaitForEvent("OnConnectionBroken", 2));
        EXPECT_THAT(tries(), ElementsAre("UDP", "TCP", "HTTP", "UDP", "TCP", "HTTP"));
        EXPECT_EQ(host.Count(Format("OnProtocolRolling(%d)", eProtTCP)), 2u);
    }
}

// A challenge of SHA-256 alone, which no login of ours answers, is a refused login on every transport, the tunnel too:
// told once, with nothing sent to the camera that it could count against the account, and no other transport tried.
TEST(ControlRtsp, AnUnanswerableChallengeIsARefusedLoginOnEveryTransport)
{
    const SimulatedCamera camera{Camera7K("--rtsp-style sha256-challenge")};
    for (const EConnProtocol protocol : kTransports) {
        SCOPED_TRACE(Format("transport %d", protocol));
        const size_t describes = camera.Count("RTSP DESCRIBE");
        Viewer7K host{camera, protocol};
        host.Put("UserName", "viewer");
        host.Put("Password", "secret");
        host.Call("Connect");
        ASSERT_TRUE(host.WaitForEvent("OnConnectionBroken")) << testing::PrintToString(host.Log());
        EXPECT_EQ(host.Count("OnHttpRequestFailed(401)"), 1u);
        EXPECT_EQ(host.Count("OnProtocolRolling"), 0u);
        EXPECT_EQ(camera.Count("RTSP DESCRIBE"), describes + 1);
        EXPECT_EQ(camera.Count("LOGIN REFUSED"), 0u);
    }
}

// A strict camera ends a session that no request names within its time-out, and refuses a PLAY that comes later. The
// way through NAT opens towards its ports and the PLAY goes at once, so UDP plays with the shortest time-out that
// keep-alives can meet.
TEST(ControlRtsp, UdpPlaysWithinAShortSessionTimeout)
{
    const SimulatedCamera camera{Camera7K("--rtsp-timeout 2 --rtsp-server-ports")};
    Viewer7K host{camera, eProtUDP};
    ASSERT_TRUE(host.ConnectAndAwaitVideo()) << testing::PrintToString(host.Log());
    const size_t pictures = host.Count("OnNewVideo");
    PumpFor(5s);
    EXPECT_GT(host.Count("OnNewVideo"), pictures + 15);
    EXPECT_EQ(host.Number("CurrentProtocol"), eProtUDP);
    EXPECT_EQ(host.Count("OnProtocolRolling"), 0u);
    EXPECT_EQ(host.Count("OnConnectionBroken"), 0u);
    EXPECT_EQ(camera.Count("RTSP session timed out"), 0u);
}

// A camera that goes away closes the control connection and then refuses the next: over UDP too, where a closed
// connection alone does not end the session, the host hears it at once and not at the media's silence.
TEST(ControlRtsp, ACameraThatGoesAwayOverUdpIsToldAtOnce)
{
    std::optional<SimulatedCamera> camera{std::in_place, Camera7K("--rtsp-server-ports")};
    Viewer7K host{*camera, eProtUDP};
    host.Put("ReadWriteTimeout", 30000);
    host.Put("AutoReconnect", false);
    ASSERT_TRUE(host.ConnectAndAwaitVideo()) << testing::PrintToString(host.Log());
    camera.reset();
    const auto gone = std::chrono::steady_clock::now();
    ASSERT_TRUE(host.WaitForEvent("OnConnectionBroken")) << testing::PrintToString(host.Log());
    EXPECT_LT(std::chrono::steady_clock::now() - gone, 5s) << testing::PrintToString(host.Log());
}

// A camera on a link with jumbo frames sends RTP packets of up to 6000 bytes, interleaved over TCP as over UDP.
TEST(ControlRtsp, ShowsACameraWhosePacketsAreJumboFrames)
{
    const SimulatedCamera camera{Camera7K("--rtsp-packet-size 6000 --size 640x480")};
    for (const EConnProtocol protocol : {eProtTCP, eProtUDP}) {
        SCOPED_TRACE(Format("transport %d", protocol));
        Viewer7K host{camera, protocol};
        ASSERT_TRUE(host.ConnectAndAwaitVideo()) << testing::PrintToString(host.Log());
        EXPECT_TRUE(host.WaitForEvent("OnNewVideo", host.Count("OnNewVideo") + 10));
        EXPECT_EQ(host.Number("CurrentProtocol"), protocol);
        EXPECT_EQ(host.Count("OnConnectionBroken"), 0u);
    }
}

// A camera that offers sound alone plays it for two minutes, over UDP and TCP at once, where pictures and sound were
// asked for, and says so once: the sound's connection is OK, the picture's is never.
TEST(ControlRtsp, PlaysTheSoundOfACameraWithoutPictures)
{
    constexpr auto kTime = 120s;
    const SimulatedCamera camera{Camera7K("--rtsp-no-video")};
    std::vector<std::unique_ptr<Viewer7K>> hosts;
    for (const EConnProtocol protocol : {eProtUDP, eProtTCP}) {
        Viewer7K& host = *hosts.emplace_back(std::make_unique<Viewer7K>(camera, protocol));
        host.Put("NotifyNewAudio", true);
        host.Put("ReadWriteTimeout", 3000);
        host.Call("Connect");
        ASSERT_TRUE(host.WaitForEvent("OnNewAudioPiece")) << testing::PrintToString(host.Log());
    }
    std::vector<size_t> before;
    for (const auto& host : hosts)
        before.push_back(host->Count("OnNewAudioPiece"));
    PumpFor(kTime);
    for (size_t index = 0; index < hosts.size(); ++index) {
        Viewer7K& host = *hosts[index];
        SCOPED_TRACE(host.Number("CurrentProtocol"));
        EXPECT_GT(host.Count("OnNewAudioPiece"), before[index] + 10 * kTime.count());
        EXPECT_EQ(host.Count("OnConnectionBroken"), 0u) << testing::PrintToString(host.Log());
        EXPECT_EQ(host.Count(Format("OnConnectionOK(%d)", eConnAudio)), 1u);
        EXPECT_EQ(host.Count(Format("OnConnectionOK(%d)", eConnVideo)), 0u);
        EXPECT_EQ(host.Number("CurrentMediaType"), eMediaAudio);
    }
    EXPECT_EQ(camera.Count("RTSP PLAY"), 2u);
}

// A camera whose description sends a track to another host, as one behind port forwarding names its own address. Over
// a direct connection every request reaches the camera itself and carries the login; through an RTSP proxy, which
// carries a request to the host that it names, a request for another host goes without it.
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
        ASSERT_TRUE(PumpUntil([&] {
            return std::ranges::any_of(seen(), [](const std::string& each) { return each.starts_with("PLAY"); });
        })) << testing::PrintToString(seen());
        size_t elsewhere = 0;
        for (const std::string& request : seen()) {
            const bool toOtherHost = request.find("127.0.0.66") != std::string::npos;
            elsewhere += toOtherHost;
            if (toOtherHost) {
                EXPECT_EQ(request.find(login) != std::string::npos, !proxied) << request;
            }
        }
        EXPECT_GT(elsewhere, 0u);
        EXPECT_TRUE(std::ranges::any_of(
            seen(), [&](const std::string& each) { return each.find(login) != std::string::npos; }));
    }
}

} // namespace
} // namespace korvane::test
