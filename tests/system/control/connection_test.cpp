// The life of a connection as a host sees it. The test host itself fails on any event from another thread.
#include "foundation/base/text.h"
#include "support/camera/simulated_camera.h"
#include "support/files.h"
#include "support/host/box_watcher.h"
#include "support/host/control_host.h"
#include "support/peers/scripted_server.h"

#include "foundation/base/text.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <memory>
#include <thread>

namespace korvane::test {
namespace {

using std::chrono::steady_clock;
using testing::ElementsAre;
using Client = ScriptedServer::Client;

const std::string kSmallCamera = "--family 2k --size 160x120 --fps 5 --clip 5 ";

void PointAt(ControlHost& host, uint16_t port, const std::string& login = {})
{
    host.Put("ServerModelType", esrv2KServer);
    host.Put("Url", "http://" + login + "127.0.0.1:" + std::to_string(port) + "/video.mjpg");
    host.Put("ReconnectionWait", 300);
}

std::vector<long> Statistics(ControlHost& host)
{
    Value figures;
    host.Call("GetConnectionStatus", {&figures});
    std::vector<long> numbers;
    for (const Value& figure : figures.Elements())
        numbers.push_back(figure.Number());
    return numbers;
}

TEST(Connection, ALostServerIsReportedAndFoundAgain)
{
    const uint16_t port = FreePort();
    std::optional<SimulatedCamera> camera{std::in_place, kSmallCamera, port};
    ControlHost host;
    PointAt(host, port);
    ASSERT_TRUE(host.ConnectAndAwaitVideo());
    EXPECT_EQ(host.Call("Connect"), 0); // changes nothing
    PumpFor(1100ms);
    EXPECT_EQ(host.Count("OnConnectionBroken"), 0u);
    EXPECT_EQ(camera->Count("GET /video.mjpg"), 1u);

    camera.reset();
    ASSERT_TRUE(host.WaitForEvent("OnConnectionBroken(1)"));
    ASSERT_TRUE(host.WaitForStatus(ctrlConnectionBroken));
    const long secondsBefore = Statistics(host)[2];
    EXPECT_GE(secondsBefore, 1);
    ASSERT_TRUE(PumpUntil([&] { return Statistics(host)[0] >= 2; }));
    EXPECT_EQ(Statistics(host)[2], secondsBefore) << "failed attempts add no time";

    camera.emplace(kSmallCamera, port);
    host.ClearEvents();
    ASSERT_TRUE(host.WaitForEvent("OnConnectionOK(1)"));
    EXPECT_TRUE(host.WaitForEvent("OnNewVideo"));
    EXPECT_EQ(host.Number("ControlStatus"), ctrlRunning);
}

TEST(Connection, ReconnectionEndsAtItsLimit)
{
    const struct {
        bool automatic;
        int limit;
        size_t requests;
        size_t reached;
    } cases[] = {{true, 2, 3, 1}, {true, 0, 1, 1}, {false, 2, 1, 0}};
    for (const auto& [automatic, limit, requests, reached] : cases) {
        SCOPED_TRACE(limit);
        SimulatedCamera camera{kSmallCamera + "--fault refuse=0"};
        ControlHost host;
        PointAt(host, camera.Port());
        host.Put("AutoReconnect", automatic);
        host.Put("MaxReconnectionCount", limit);
        host.Call("Connect");
        ASSERT_TRUE(host.WaitForEvent("OnConnectionBroken(1)", requests));
        PumpFor(1s);
        EXPECT_EQ(host.Count("OnReachMaxReconnection"), reached);
        EXPECT_EQ(camera.Count("GET /video.mjpg"), requests);
        EXPECT_EQ(host.Number("ControlStatus"), ctrlStopped);
    }
}

// A camera that answers its first `busyAnswers` requests with 503, as one does while it starts or is busy, and then
// streams its pictures. Any request but the one for its stream gets 400.
class StartingCamera {
public:
    explicit StartingCamera(size_t busyAnswers)
        : server_{[this, busyAnswers](const Client& client) { Serve(client, busyAnswers); }}
    {}
    uint16_t Port() const { return server_.Port(); }
    size_t Requests() const { return server_.Requests().size(); }

private:
    void Serve(const Client& client, size_t busyAnswers) const
    {
        const std::string line = client.request.substr(0, client.request.find("\r\n"));
        if (!line.starts_with("GET /video.mjpg?") || !line.ends_with(" HTTP/1.0")) {
            client.Send("HTTP/1.0 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
        } else if (client.number < busyAnswers) {
            client.Send("HTTP/1.0 503 Service Unavailable\r\nRetry-After: 1\r\nContent-Length: 0\r\n\r\n");
        } else if (client.Send("HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=frame\r\n\r\n")) {
            const std::string part =
                "--frame\r\nContent-Type: image/jpeg\r\nContent-Length: " + std::to_string(picture_.size()) +
                "\r\n\r\n" + picture_ + "\r\n";
            while (client.Send(part))
                std::this_thread::sleep_for(200ms);
        }
    }

    const std::string picture_ = ReadText(Generated("red.jpg", "convert -size 160x120 xc:red jpg:$OUT"));
    ScriptedServer server_;
};

TEST(Connection, ABusyCameraIsTriedAgainUntilItStreamsOrTheLimitIsReached)
{
    {
        const StartingCamera camera{2};
        ControlHost host;
        PointAt(host, camera.Port());
        host.Call("Connect");
        ASSERT_TRUE(host.WaitForEvent("OnNewVideo"));
        EXPECT_EQ(camera.Requests(), 3u);
        EXPECT_EQ(host.Count("OnConnectionBroken(1)"), 2u);
        EXPECT_EQ(host.Number("ControlStatus"), ctrlRunning);
    }
    const StartingCamera camera{SIZE_MAX};
    ControlHost host;
    PointAt(host, camera.Port());
    host.Put("MaxReconnectionCount", 2);
    host.Call("Connect");
    ASSERT_TRUE(host.WaitForEvent("OnReachMaxReconnection"));
    PumpFor(1s);
    EXPECT_EQ(camera.Requests(), 3u);
    EXPECT_EQ(host.Count("OnReachMaxReconnection"), 1u);
    EXPECT_EQ(host.Number("ControlStatus"), ctrlStopped);
}

// However long ReadWriteTimeout is, and whether the family is given or asked for.
TEST(Connection, ACameraThatTakesTheConnectionAndNeverAnswersIsGivenUpAtConnectionTimeout)
{
    const ScriptedServer silent{[](const Client& client) { client.StaySilent(); }};
    for (const bool detected : {false, true}) {
        SCOPED_TRACE(detected);
        ControlHost host;
        PointAt(host, silent.Port());
        host.Put("AutoServerModelType", detected);
        host.Put("AutoReconnect", false);
        host.Put("ConnectionTimeout", 3000);
        host.Put("ReadWriteTimeout", 60000);
        const auto start = steady_clock::now();
        host.Call("Connect");
        ASSERT_TRUE(host.WaitForEvent("OnConnectionBroken(1)"));
        const auto took = steady_clock::now() - start;
        EXPECT_GE(took, 2500ms);
        EXPECT_LE(took, 8s);
        EXPECT_EQ(host.Number("ControlStatus"), ctrlStopped);
    }
}

// A host that puts -1 for "no particular limit" gets the default: a camera that takes the connection and says nothing,
// or whose stream stops, is still given up in time.
TEST(Connection, ATimeoutThatIsNotPositiveIsTheDefault)
{
    const ScriptedServer silent{[](const Client& client) { client.StaySilent(); }};
    const std::string picture = ReadText(Generated("red.jpg", "convert -size 160x120 xc:red jpg:$OUT"));
    const ScriptedServer stalling{[&](const Client& client) {
        client.Send("HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=frame\r\n\r\n--frame\r\n"
                    "Content-Type: image/jpeg\r\nContent-Length: " +
                    std::to_string(picture.size()) + "\r\n\r\n" + picture + "\r\n");
        client.StaySilent();
    }};
    const struct {
        const char* what;
        const ScriptedServer& camera;
        const char* timeout;
    } cases[] = {{"silent", silent, "ConnectionTimeout"}, {"stalling", stalling, "ReadWriteTimeout"}};
    // Side by side, as each takes the default's 25 s.
    std::vector<std::unique_ptr<ControlHost>> hosts;
    for (const auto& [what, camera, timeout] : cases) {
        auto& host = *hosts.emplace_back(std::make_unique<ControlHost>());
        PointAt(host, camera.Port());
        host.Put("AutoReconnect", false);
        host.Put(timeout, -1);
        host.Call("Connect");
    }
    const auto start = steady_clock::now();
    EXPECT_TRUE(PumpUntil(
        [&] {
            return std::ranges::all_of(hosts,
                                       [](const auto& host) { return host->Count("OnConnectionBroken(1)") > 0; });
        },
        45s));
    EXPECT_GE(steady_clock::now() - start, 20s);
    for (size_t at = 0; at < hosts.size(); ++at)
        EXPECT_EQ(hosts[at]->Number("ControlStatus"), ctrlStopped) << cases[at].what;
}

TEST(Connection, NothingReconnectsAfterDisconnectInAnyState)
{
    const struct {
        const char* fault;
        EControlStatus state;
    } cases[] = {{"", ctrlRunning},
                 {"--fault stall=1", ctrlRunning},
                 {"--fault hang", ctrlConnecting},
                 {"--fault refuse=0", ctrlConnectionBroken},
                 {"--fault hang", ctrlReConnecting}};
    for (const auto& [fault, state] : cases) {
        SCOPED_TRACE(fault);
        SimulatedCamera camera{kSmallCamera + fault};
        ControlHost host;
        PointAt(host, camera.Port());
        if (state == ctrlReConnecting)
            host.Put("ReadWriteTimeout", 2000);
        host.Call("Connect");
        ASSERT_TRUE(host.WaitForStatus(state));
        host.Call("Disconnect");
        EXPECT_EQ(host.Number("ControlStatus"), ctrlStopped);
        const long attempts = Statistics(host)[0];
        PumpFor(1s);
        EXPECT_EQ(host.Number("ControlStatus"), ctrlStopped);
        EXPECT_EQ(Statistics(host)[0], attempts);
        EXPECT_GE(host.Count("OnConnectionBroken(1)"), 1u);
    }
}

TEST(Connection, AHostMayDisconnectOrReleaseTheControlInsideAnEvent)
{
    SimulatedCamera camera{kSmallCamera};
    for (const char* event : {"OnConnectionOK", "OnNewVideo", "OnNewPacket", "OnConnectionBroken"}) {
        SCOPED_TRACE(event);
        ControlHost host;
        PointAt(host, camera.Port());
        host.Put("NotifyVideoPacket", true);
        host.On("OnNewVideo", [&](auto&) { host.Call("Disconnect"); });
        host.On(event, [&](auto&) { host.Call("Disconnect"); });
        host.Call("Connect");
        ASSERT_TRUE(host.WaitForEvent("OnConnectionBroken"));
        EXPECT_EQ(host.Number("ControlStatus"), ctrlStopped);

        host.On(event, [&](auto&) { host.Destroy(); });
        host.Call("Connect");
        ASSERT_TRUE(PumpUntil([&] { return !host.Frame(); }));
    }
}

TEST(Connection, AfterDisconnectInsideAnEventNoNewsOfTheConnectionFollows)
{
    const SimulatedCamera camera{Format("--family 7k --no-sysinfo --serve-rtsp --rtsp-port %u --fps 5", FreePort())};
    ControlHost host;
    host.Put("RemoteIPAddr", "127.0.0.1");
    host.Put("HttpPort", camera.Port());
    host.Put("ServerModelType", esrv7KServer);
    host.On("OnConnectionOK", [&](auto&) { host.Call("Disconnect"); });
    host.Call("Connect");
    ASSERT_TRUE(host.WaitForEvent("OnConnectionOK"));
    PumpFor(std::chrono::seconds{2});
    EXPECT_EQ(host.Count("OnConnectionOK"), 1u) << testing::PrintToString(host.Log());
    EXPECT_EQ(host.Count("OnRtspStatus(2)"), 0u) << testing::PrintToString(host.Log());
    EXPECT_EQ(host.Number("ControlStatus"), ctrlStopped);
}

TEST(Connection, APropertyRestartsTheStreamAndThatOneStillReconnects)
{
    SimulatedCamera camera{kSmallCamera + "--login 'ann:a:b@c'"};
    ControlHost host;
    host.Put("ServerModelType", esrv2KServer);
    host.Put("Url", "http://ann:a%3Ab%40c@127.0.0.1:" + std::to_string(camera.Port()));
    ASSERT_TRUE(host.ConnectAndAwaitVideo());

    host.Put("VideoQuality2K", evqua2KLow);
    ASSERT_TRUE(host.WaitForEvent("OnConnectionOK(1)", 2));
    EXPECT_THAT(camera.Log().back(), testing::HasSubstr("quality=2"));
    host.Call("CloseConnect");
    ASSERT_TRUE(host.ConnectAndAwaitVideo());
    host.Put("ConnectionProtocol", eProtHTTP);
    ASSERT_TRUE(host.WaitForEvent("OnConnectionOK(1)", 4));
    camera.Process().Kill();
    EXPECT_TRUE(host.WaitForStatus(ctrlConnectionBroken));
}

TEST(Connection, ABlockedTransportRollsToHttpUnnoticed)
{
    SimulatedCamera camera{"--family 3k --size 176x144 --fps 5 --fault port=" + std::to_string(FreePort())};
    ControlHost host{{.warnings = true}};
    const BoxWatcher boxes;
    host.Put("ServerModelType", esrv3KServer);
    host.Put("RemoteIPAddr", "127.0.0.1");
    host.Put("HttpPort", camera.Port());
    ASSERT_TRUE(host.ConnectAndAwaitVideo()) << testing::PrintToString(host.Log());
    EXPECT_EQ(host.Number("CurrentProtocol"), eProtHTTP);
    EXPECT_EQ(host.Number("ConnectionProtocol"), eProtTCP);
    EXPECT_EQ(host.Count("OnConnectionBroken"), 0u);
    EXPECT_THAT(BoxWatcher::seen, testing::IsEmpty());
}

TEST(Connection, AServerThatOnlyListensGivesVideoAloneOrStaysForTalk)
{
    const std::pair<EMediaType, const char*> cases[] = {
        {eMediaAV,
         "Warning: The media type has been changed to video only because the audio mode is set to Talk Only."},
        {eMediaAudio,
         "Warning: The downstream audio connection is not allowed because server audio mode is set to Talk Only."}};
    for (const auto& [media, warning] : cases) {
        SimulatedCamera camera{"--family 456k --size 160x120 --fps 5 --tmx-mode 'Talk Only' --fault setup=412,times=1"};
        ControlHost host{{.warnings = true}};
        const BoxWatcher boxes;
        host.Put("RemoteIPAddr", "127.0.0.1");
        host.Put("HttpPort", camera.Port());
        host.Put("MediaType", media);
        host.Call("Connect");
        ASSERT_TRUE(PumpUntil([] { return !BoxWatcher::seen.empty(); }));
        EXPECT_THAT(BoxWatcher::seen, ElementsAre(warning));
        ASSERT_TRUE(host.WaitForStatus(ctrlRunning));
        EXPECT_EQ(host.Number("CurrentMediaType"), media & eMediaVideo);
        if (media == eMediaAudio) {
            EXPECT_TRUE(PumpUntil([&] { return host.GrabVideo().CountOf(RGB(0, 255, 0), 64) > 20; }));
            host.Grab().SavePng("audio-disabled.png");
        }
    }
}

TEST(Connection, ASavedBagStillLogsInWithTheLoginInItsUrl)
{
    SimulatedCamera camera{kSmallCamera + "--login ann:secret"};
    ControlHost designed{{.window = false}};
    PointAt(designed, camera.Port(), "ann:secret@");
    const auto bag = PropertyBag::Make();
    ASSERT_EQ(designed.As<IPersistPropertyBag>()->Save(bag.get(), TRUE, TRUE), S_OK);
    ControlHost running;
    ASSERT_EQ(running.As<IPersistPropertyBag>()->Load(bag.get(), nullptr), S_OK);
    EXPECT_TRUE(running.ConnectAndAwaitVideo()) << testing::PrintToString(running.Log());
}

TEST(Connection, DetectionReplacesTheFamily)
{
    SimulatedCamera camera{kSmallCamera};
    ControlHost host;
    host.Put("RemoteIPAddr", "127.0.0.1");
    host.Put("HttpPort", camera.Port());
    host.Put("AutoServerModelType", true);
    ASSERT_TRUE(host.ConnectAndAwaitVideo()) << testing::PrintToString(host.Log());
    EXPECT_EQ(host.Log().front(), "OnServerModelType(0)");
    EXPECT_EQ(host.Number("EffectiveModelType"), esrv2KServer);
}

TEST(Connection, APageConnectsByItselfToTheServerThatItCameFrom)
{
    SimulatedCamera camera{kSmallCamera};
    ControlHost host{{.window = false, .pageUrl = camera.Url("/index.html")}};
    EXPECT_EQ(host.Call("Connect"), 1215) << "there is no window yet";
    const auto params = PropertyBag::Make({{"ParseIPFromUrl", "true"}, {"ServerModelType", "0"}});
    ASSERT_EQ(host.As<IPersistPropertyBag>()->Load(params.get(), nullptr), S_OK);
    EXPECT_EQ(host.Number("HttpPort"), camera.Port());
    host.Activate();
    EXPECT_TRUE(host.WaitForEvent("OnNewVideo")) << testing::PrintToString(host.Log());
}

TEST(Connection, WithoutAnAddressItOnlyReportsABrokenConnection)
{
    ControlHost host;
    EXPECT_EQ(host.Call("Connect"), 0);
    ASSERT_TRUE(host.WaitForEvent("OnConnectionBroken(1)"));
    EXPECT_EQ(host.Number("ControlStatus"), ctrlStopped);
}

TEST(Connection, OnlyTheHostsOwnAttemptWarnsAndInItsLanguage)
{
    SimulatedCamera camera{kSmallCamera + "--login ann:secret"};
    ControlHost host{{.window = false, .warnings = true}};
    EXPECT_THAT((std::vector{host.Call("SetLangString", {67, "Неверный пароль %n%d"}),
                             host.Call("SetLangStringHex", {45, "CEE900415"}), host.Call("SetLangString", {200, "x"}),
                             host.Call("SetLangString", {5, std::string(256, 'x')}),
                             host.Call("SetGivenLangInfo", {1251, 14, RUSSIAN_CHARSET, true, true, "Arial"})}),
                ElementsAre(0, 0, 1421, 1422, 0));
    host.Activate();
    PointAt(host, camera.Port(), "ann:wrong@");
    const BoxWatcher boxes;
    host.Call("Connect");
    ASSERT_TRUE(host.WaitForEvent("OnConnectionBroken", 3));
    ASSERT_TRUE(PumpUntil([] { return !BoxWatcher::seen.empty(); }));
    EXPECT_THAT(BoxWatcher::seen, ElementsAre("Ой: Неверный пароль %n%d"));
    EXPECT_EQ(host.Get("EnglishString", {45}).Text(), "Warning");
    EXPECT_EQ(host.Get("EnglishString", {124}).Text(), "");
}

// A desktop host shows no message boxes, so the event is all it learns: a wrong password at a camera of any family,
// Basic or Digest, is told apart from a wrong port. Cameras lock an account after a few wrong answers, so one sees at
// most two on one connect, and the next connect waits for ReconnectionWait.
TEST(Connection, AWrongPasswordIsToldFromAWrongPortAndTriedTwiceAtMost)
{
    const std::string sevenK = Format("--family 7k --serve-rtsp --rtsp-port %u ", FreePort());
    const std::pair<const char*, std::string> cameras[] = {
        {"2K Basic", "--family 2k --login viewer:secret"},
        {"2K Digest", "--family 2k --login viewer:secret --digest"},
        {"3K Basic", "--family 3k --login viewer:secret"},
        {"3K Digest", "--family 3k --login viewer:secret --digest"},
        {"456K Basic", "--family 456k --login viewer:secret"},
        {"456K Digest", "--family 456k --login viewer:secret --digest"},
        {"7K Basic", sevenK + "--login viewer:secret"},
        {"7K Digest", sevenK + "--login viewer:secret --digest"},
        {"7K Digest in RTSP", sevenK + "--rtsp-style digest-realm"},
    };
    // The camera's user with a wrong password, at that port.
    const auto aimWrongly = [](ControlHost& host, uint16_t port) {
        host.Put("AutoServerModelType", true);
        host.Put("RemoteIPAddr", "127.0.0.1");
        host.Put("HttpPort", port);
        host.Put("UserName", "viewer");
        host.Put("Password", "wrong");
    };
    constexpr auto kWait = 4000ms;
    for (const auto& [what, options] : cameras) {
        SCOPED_TRACE(what);
        const SimulatedCamera camera{kSmallCamera + options};
        ControlHost host;
        aimWrongly(host, camera.Port());
        host.Put("ReconnectionWait", static_cast<long>(kWait.count()));
        host.Call("Connect");
        EXPECT_TRUE(host.WaitForEvent("OnHttpRequestFailed(401)")) << testing::PrintToString(host.Log());
        ASSERT_TRUE(host.WaitForEvent("OnConnectionBroken(1)"));
        PumpFor(kWait / 2);
        EXPECT_GE(camera.Count("LOGIN REFUSED"), 1u);
        EXPECT_LE(camera.Count("LOGIN REFUSED"), 2u);
        EXPECT_EQ(host.Count("OnConnectionBroken(1)"), 1u);
        host.Call("Disconnect");
    }

    ControlHost host;
    aimWrongly(host, FreePort());
    host.Call("Connect");
    ASSERT_TRUE(host.WaitForEvent("OnConnectionBroken(1)"));
    EXPECT_EQ(host.Count("OnHttpRequestFailed"), 0u);
}

// Controls on one camera log in at once on its one nonce, and their counts may reach it out of order: a camera that
// refuses a count below one it has seen refuses those for their count alone, and the right password still logs in.
TEST(Connection, ControlsOnOneCameraLogInAtOnce)
{
    const SimulatedCamera camera{kSmallCamera + "--family 456k --login viewer:secret --digest"};
    std::vector<std::unique_ptr<ControlHost>> hosts;
    for (int i = 0; i < 4; ++i) {
        ControlHost& host = *hosts.emplace_back(std::make_unique<ControlHost>());
        host.Put("AutoServerModelType", true);
        host.Put("RemoteIPAddr", "127.0.0.1");
        host.Put("HttpPort", camera.Port());
        host.Put("UserName", "viewer");
        host.Put("Password", "secret");
        host.Put("ReconnectionWait", 60000L);
    }
    for (auto& host : hosts)
        host->Call("Connect");
    for (auto& host : hosts) {
        EXPECT_TRUE(host->WaitForEvent("OnConnectionOK(1)")) << testing::PrintToString(host->Log());
        EXPECT_EQ(host->Count("OnHttpRequestFailed(401)"), 0u);
        host->Call("Disconnect");
    }
}

TEST(Connection, TwoControlsComeAndGoAndThenTheDllUnloads)
{
    SimulatedCamera camera{kSmallCamera};
    const auto canUnload = [] {
        const FARPROC entry = GetProcAddress(GetModuleHandleA("KorvaneDecoder.dll"), "DllCanUnloadNow");
        return reinterpret_cast<HRESULT(WINAPI*)()>(reinterpret_cast<void*>(entry))();
    };
    std::optional<ControlHost> hosts[2];
    for (int round = 0; round < 12; ++round) {
        // One is replaced while the other plays, each time at another moment of its connection.
        auto& host = hosts[round % 2];
        host.emplace(HostOptions{.position = {40 + 400 * (round % 2), 40}});
        PointAt(*host, camera.Port());
        host->Call("Connect");
        PumpFor(round * 10ms);
        if (round % 3 == 0)
            continue;
        host->Call(round % 3 == 1 ? "Disconnect" : "CloseConnect");
        ASSERT_TRUE(host->ConnectAndAwaitVideo()) << round;
    }
    hosts[0].reset();
    EXPECT_EQ(canUnload(), S_FALSE);
    EXPECT_TRUE(hosts[1]->WaitForEvent("OnNewVideo", hosts[1]->Count("OnNewVideo") + 2));
    hosts[1].reset();
    EXPECT_EQ(canUnload(), S_OK);
    CoFreeUnusedLibrariesEx(0, 0);
    ASSERT_EQ(GetModuleHandleA("KorvaneDecoder.dll"), nullptr);
    PumpFor(300ms); // a thread, timer or hook left behind would crash now

    ControlHost again;
    PointAt(again, camera.Port());
    EXPECT_TRUE(again.ConnectAndAwaitVideo());
}

} // namespace
} // namespace korvane::test
