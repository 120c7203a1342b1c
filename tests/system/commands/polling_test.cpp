// Single-JPEG mode.
#include "helpers.h"

#include "support/camera/simulated_camera.h"
#include "support/peers/scripted_server.h"

#include <optional>
#include <thread>

namespace korvane::test {
namespace {

// Only sets properties: each test calls Connect itself, and may first override what is put here.
void Poll(ControlHost& host, uint16_t port)
{
    UseServer(host, port);
    host.Put("StreamingOption", eStOpSingleJpeg);
    host.Put("JpegSecsPerFrame", 1);
    // Counted in milliseconds, as the put of kWait.count() further down shows. A short wait brings
    // the next attempt soon after a break.
    host.Put("ReconnectionWait", 300);
}

// Comment segments make the file large without changing the picture.
std::string Inflated(std::string jpeg)
{
    // FF FE opens a comment segment and FF FF is its length, 65535, which counts its own two
    // bytes; hence 65533 spaces. Each segment adds 65537 bytes, so twelve add 786444. They go in
    // at offset 2, behind the start marker that must stay first in a JPEG.
    for (int segment = 0; segment < 12; ++segment)
        jpeg.insert(2, "\xFF\xFE\xFF\xFF" + std::string(0xFFFF - 2, ' '));
    return jpeg;
}

TEST(Polling, ItRetriesUntilTheServerIsThereAndThenFollowsItsPictures)
{
    // Picked while nobody listens on it, so the first attempts must fail. The server started later
    // takes the same port, and the control finds it without being told.
    const uint16_t port = FreePort();
    ControlHost host;
    Poll(host, port);
    // An absent server is no error of the call itself: Connect still gives 0, and the failure
    // comes later as an event.
    ASSERT_EQ(host.Call("Connect"), 0);
    ASSERT_TRUE(host.WaitForEvent("OnConnectionBroken(1)", 2));

    const Nginx nginx{{}, port};
    nginx.Put("cgi-bin/video1.jpg", ReadText(Halves()));
    ASSERT_TRUE(host.WaitForEvent("OnConnectionOK(1)"));
    EXPECT_EQ(host.Number("ControlStatus"), ctrlRunning);
    EXPECT_EQ(host.Number("CurrentVideoCodecType"), eViCodecMJpeg);
    EXPECT_TRUE(AwaitColor(host));
    EXPECT_GT(host.Number("VideoBitRate"), 0);

    // Put on the server before the control hears of the new address, and in another colour, so
    // that the old picture cannot pass for the large one.
    nginx.Put("large.jpg", Inflated(ReadText(Halves("lime"))));
    host.Put("JpegURL", "/large.jpg");
    EXPECT_TRUE(AwaitColor(host, RGB(0, 255, 0)));
    // No events were cleared since the start, so this covers the whole run: a new JpegURL takes
    // effect within the running connection and announces no second one.
    EXPECT_EQ(host.Count("OnConnectionOK"), 1u);

    host.ClearEvents();
    host.Call("Disconnect");
    // Lets a fetch that was under way at the stop reach the log before it is copied. The 2 s after
    // that are two polling periods, in which a poll still running would add a line.
    PumpFor(500ms);
    const std::string log = nginx.Log();
    PumpFor(2s);
    EXPECT_EQ(nginx.Log(), log);
    // The events were cleared just before the stop, so this one break is the stop's own.
    EXPECT_EQ(host.Count("OnConnectionBroken(1)"), 1u);
    EXPECT_EQ(host.Number("ControlStatus"), ctrlStopped);
}

TEST(Polling, A456KServerStreamsOnlyItsSoundBesideThePictures)
{
    // Camera and host are built anew for each media type, so the counts of events and fetches
    // start from zero.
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
        // Expected for both media types: sound beside the pictures must not announce a connection
        // of its own.
        EXPECT_EQ(host.Count("OnConnectionOK(1)"), 1u);

        host.Call("Disconnect");
        EXPECT_EQ(host.Number("ControlStatus"), ctrlStopped);
        PumpFor(500ms);
        // Taken half a second after the stop, to include a fetch already on its way. The 1.5 s
        // that follow are longer than the period of 1 s.
        const size_t fetches = camera.Count("video.jpg");
        PumpFor(1500ms);
        EXPECT_EQ(camera.Count("video.jpg"), fetches);
    }
}

// The ways in which a polled camera stops giving pictures, and how each is put right. Mending brings a green picture,
// so that the red one of before cannot pass for it.
struct PollingFault {
    const char* name;
    // The server is passed as an optional because a fault may destroy it, and the mending must
    // then build it again in the same place.
    std::function<void(ControlHost&, std::optional<Nginx>&)> apply;
    std::function<void(ControlHost&, std::optional<Nginx>&)> mend;
};

// The optional must hold a server here, so a mending that has to rebuild it does that first.
void ServeLime(std::optional<Nginx>& nginx)
{
    nginx->Put("cgi-bin/video1.jpg", ReadText(Halves("lime")));
}

const PollingFault kPollingFaults[] = {
    {"no address", [](ControlHost& host, std::optional<Nginx>&) { host.Put("RemoteIPAddr", ""); },
     [](ControlHost& host, std::optional<Nginx>& nginx) {
         // The green picture is in place before the address returns, so the first fetch that
         // succeeds cannot bring the red one.
         ServeLime(nginx);
         host.Put("RemoteIPAddr", "127.0.0.1");
     }},
    {"a login page",
     [](ControlHost&, std::optional<Nginx>& nginx) {
         // The file keeps its .jpg name and is served like any other, so only its content tells
         // that it is no picture.
         nginx->Put("cgi-bin/video1.jpg", "<html><form action=login>User <input name=user></form></html>\n");
     },
     [](ControlHost&, std::optional<Nginx>& nginx) { ServeLime(nginx); }},
    {"a lost camera", [](ControlHost&, std::optional<Nginx>& nginx) { nginx.reset(); },
     [](ControlHost& host, std::optional<Nginx>& nginx) {
         // The old server took its port number with it, but the host still has it as HttpPort. The
         // new server must listen there for the control to find it.
         nginx.emplace(std::string{}, static_cast<uint16_t>(host.Number("HttpPort")));
         ServeLime(nginx);
     }},
};

// Gives the times in the order of the host's events and compares the whole text, arguments
// included. The result is empty if the event has not come, so callers wait for it before they use
// front().
std::vector<std::chrono::steady_clock::time_point> TimesOf(const ControlHost& host, const std::string& event)
{
    std::vector<std::chrono::steady_clock::time_point> times;
    for (const HostEvent& seen : host.Events()) {
        if (seen.text == event)
            times.push_back(seen.at);
    }
    return times;
}

TEST(Polling, PicturesThatStopComingBreakTheConnectionAndReconnectAsAStreamDoes)
{
    constexpr std::chrono::milliseconds kTimeout = 2s, kPeriod = 1s, kWait = 1s, kSlack = 2500ms;
    constexpr int kMaxReconnections = 3;
    for (const PollingFault& fault : kPollingFaults) {
        SCOPED_TRACE(fault.name);
        // With in_place the optional holds a running server from the start; without it, it would
        // be empty.
        std::optional<Nginx> nginx{std::in_place};
        nginx->Put("cgi-bin/video1.jpg", ReadText(Halves()));
        ControlHost host;
        Poll(host, nginx->Port());
        host.Put("ConnectionTimeout", static_cast<int>(kTimeout.count()));
        host.Put("ReconnectionWait", static_cast<int>(kWait.count()));
        host.Put("MaxReconnectionCount", kMaxReconnections);
        ASSERT_EQ(host.Call("Connect"), 0);
        ASSERT_TRUE(host.WaitForEvent("OnConnectionOK(1)"));
        ASSERT_TRUE(AwaitColor(host));

        // Lost while running, then twice more on reconnecting; the camera comes back before the limit.
        host.ClearEvents();
        // Read before the fault is applied, so the measured time can only be too long, never too
        // short.
        const auto faultAt = std::chrono::steady_clock::now();
        fault.apply(host, nginx);
        ASSERT_TRUE(host.WaitForEvent("OnConnectionBroken(1)"));
        // A fault just after a good fetch goes unseen for up to one period, and the fetch that
        // meets it may take the whole timeout. With the slack that makes 2 + 1 + 2.5 = 5.5 s.
        EXPECT_LE(TimesOf(host, "OnConnectionBroken(1)").front() - faultAt, kTimeout + kPeriod + kSlack);
        ASSERT_TRUE(host.WaitForEvent("OnConnectionBroken(1)", 2));
        fault.mend(host, nginx);
        // The first OnConnectionOK was cleared before the fault, so this one can only come from a
        // reconnection.
        ASSERT_TRUE(host.WaitForEvent("OnConnectionOK(1)"));
        EXPECT_TRUE(AwaitColor(host, RGB(0, 255, 0)));
        EXPECT_EQ(host.Number("ControlStatus"), ctrlRunning);
        EXPECT_EQ(host.Count("OnReachMaxReconnection"), 0u);

        // The picture that came reset the count: the limit is reached anew, one attempt after another.
        host.ClearEvents();
        fault.apply(host, nginx);
        ASSERT_TRUE(host.WaitForEvent("OnReachMaxReconnection"));
        const auto broken = TimesOf(host, "OnConnectionBroken(1)");
        // Four breaks: the loss itself and three failed reconnections. Had the failures before the
        // mending still counted, the limit would have come sooner.
        ASSERT_EQ(broken.size(), size_t{kMaxReconnections + 1});
        // Starts at 1 to compare each break with the one before it. The gap holds the wait and the
        // failed attempt, so it is never shorter than the wait.
        for (size_t next = 1; next < broken.size(); ++next)
            EXPECT_GE(broken[next] - broken[next - 1], kWait);
        // 3 s, enough for another wait and attempt to show. Having reached the limit, the control
        // must stay stopped.
        PumpFor(kWait + 2 * kPeriod);
        EXPECT_EQ(host.Count("OnConnectionBroken(1)"), size_t{kMaxReconnections + 1});
        EXPECT_EQ(host.Number("ControlStatus"), ctrlStopped);
    }
}

// A camera that gives two whole pictures, and then only pictures cut short without a length, or sent a byte a second.
TEST(Polling, OnlyAWholePictureInTimeCounts)
{
    using Client = ScriptedServer::Client;
    const std::string jpeg = ReadText(Halves());
    // Ends without the blank line that closes the headers, so each answer can add its own: the
    // whole pictures put a Content-Length in between, the faulty ones close the headers at once.
    const std::string header = "HTTP/1.0 200 OK\r\nContent-Type: image/jpeg\r\n";
    const struct {
        const char* name;
        std::function<void(const Client&)> fault;
    } cases[] = {
        {"cut short", [&](const Client& client) { client.Send(header + "\r\n" + jpeg.substr(0, jpeg.size() / 2)); }},
        {"trickled",
         [&](const Client& client) {
             client.Send(header + "\r\n");
             // A byte each second never leaves the line silent for the timeout of 2 s, so only a
             // limit on the whole picture can end this fetch. The loop stops when Send fails;
             // otherwise it would run for as many seconds as the picture has bytes.
             for (size_t at = 0; at < jpeg.size() && client.Send(jpeg.substr(at, 1)); ++at)
                 std::this_thread::sleep_for(1s);
         }},
    };
    for (const auto& [name, fault] : cases) {
        SCOPED_TRACE(name);
        // Clients are numbered from 0 across reconnections, so numbers 0 and 1 get whole pictures
        // and all later ones the fault. The handler refers to jpeg and header, which outlive the
        // server.
        const ScriptedServer camera{[&, fault](const Client& client) {
            if (client.number >= 2)
                return fault(client);
            client.Send(header + "Content-Length: " + std::to_string(jpeg.size()) + "\r\n\r\n" + jpeg);
        }};
        ControlHost host;
        Poll(host, camera.Port());
        host.Put("ConnectionTimeout", 2000);
        ASSERT_EQ(host.Call("Connect"), 0);
        ASSERT_TRUE(host.WaitForEvent("OnConnectionOK(1)"));
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(host.WaitForEvent("OnConnectionBroken(1)"));
        // The second whole picture, the period after it and the timeout make about 4 s, which
        // leaves as much again for a slow machine.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 8s);
        ASSERT_TRUE(host.WaitForEvent("OnConnectionBroken(1)", 2)) << "a failed attempt";
        // Reconnections meet the same fault, and a connection counts as made only with a whole
        // picture, so there is no second one.
        EXPECT_EQ(host.Count("OnConnectionOK(1)"), 1u);
        host.Call("Disconnect");
    }
}

// A period put as nothing after the window exists is the second that the window gives it at first.
TEST(Polling, APeriodOfNothingIsOneSecond)
{
    const Nginx nginx;
    nginx.Put("cgi-bin/video1.jpg", ReadText(Halves()));
    // Put after Poll, so that each value replaces the 1 which Poll gave.
    for (const int seconds : {0, -3}) {
        SCOPED_TRACE(seconds);
        ControlHost host;
        Poll(host, nginx.Port());
        host.Put("JpegSecsPerFrame", seconds);
        ASSERT_EQ(host.Call("Connect"), 0);
        ASSERT_TRUE(host.WaitForEvent("OnConnectionOK(1)"));
        // Counts each mention of the name in the log, going on one character behind the last hit.
        // The server is shared by both rounds, so only differences between two counts mean
        // anything.
        const auto fetches = [&] {
            const std::string log = nginx.Log();
            size_t count = 0;
            for (size_t at = log.find("video1.jpg"); at != log.npos; at = log.find("video1.jpg", at + 1))
                ++count;
            return count;
        };
        const size_t before = fetches();
        PumpFor(3s);
        // One fetch a second makes about three in 3 s, and the fourth allows for one at the edge.
        // A period taken literally as nothing would make far more.
        EXPECT_LE(fetches() - before, 4u);
        EXPECT_GE(fetches() - before, 1u);
        host.Call("Disconnect");
    }
}

// A stop that waited for the answer would outlast the test.
TEST(Polling, AStopEndsAFetchFromASilentServer)
{
    const ScriptedServer silent{[](const ScriptedServer::Client& client) { client.StaySilent(); }};
    ControlHost host;
    Poll(host, silent.Port());
    // 1000 s, nearly 17 minutes, so no timeout can end the fetch in place of the stop.
    host.Put("ConnectionTimeout", 1000000);
    // The second round shows that a fetch broken off leaves the control able to connect again.
    for (size_t attempt = 1; attempt <= 2; ++attempt) {
        ASSERT_EQ(host.Call("Connect"), 0);
        // The stop must meet a fetch that is really waiting, so the request has to reach the
        // server first. The requests add up over the rounds, hence the comparison with the
        // attempt's number.
        ASSERT_TRUE(PumpUntil([&] { return silent.Requests().size() == attempt; }));
        host.Call("Disconnect");
        // Read with no pumping in between: the control must be stopped by the time Disconnect
        // returns.
        EXPECT_EQ(host.Number("ControlStatus"), ctrlStopped);
    }
}

} // namespace
} // namespace korvane::test
