// Stops at awkward moments, and the calls that a running connection refuses.
#include "foundation/base/text.h"
#include "foundation/os/thread.h"
#include "streaming/client/streamingclient.h"
#include "support/camera/simulated_camera.h"
#include "support/camera/stream_rig.h"
#include "support/peers/servers.h"

#include <gmock/gmock.h>

#include <random>

namespace korvane::test {
namespace {

// Ends in a space because some tests append further options.
constexpr char kFastCamera[] = "--size 64x48 --clip 2 --fps 100 --login a:b ";

// Frames and statuses share one countdown, so the stop can fall into any kind of callback.
// Whatever the moment, a round must give one close and no failure.
TEST(Lifecycle, ADisconnectAtAnyMomentGivesOneClose)
{
    SimulatedCamera camera{kFastCamera + std::string{"--family 7k --no-sysinfo --param videoin_c0_s0_codectype=mjpeg"}};
    StreamRig rig{camera.Port()};
    rig.param.user = "a";
    rig.param.password = "b";
    std::atomic<bool> busy = false;
    std::atomic<int> closes = 0;
    std::atomic<int> stopAtCallback = 0;
    const auto countDown = [&] {
        // A value of 3 disconnects in the third callback. Starting from 0 the count goes to -1 and
        // below, so it never fires in rounds that stop from the test's thread.
        if (--stopAtCallback == 0)
            IgnoreResult(StreamMgr_Disconnect(rig.Connection()));
    };
    rig.onFrame = [&](const TStreamMgrFrame&) {
        countDown();
        return busy ? kStreamFrameBusy : kOk;
    };
    rig.onStatus = [&](const ReceivedStatus& status) {
        closes += status.code == StreamStatus::Closed;
        countDown();
        return kOk;
    };

    constexpr int kRounds = 90;
    // A fixed seed repeats the same sequence of delays in each run of the test.
    std::mt19937 random{1};
    for (int round = 1; round <= kRounds; ++round) {
        // From the test's thread after a while, or from inside the first, second, ... callback.
        const bool fromCallback = round % 3 == 0;
        stopAtCallback = fromCallback ? 1 + static_cast<int>(random() % 9) : 0;
        busy = round % 2 == 0;
        ASSERT_EQ(rig.Connect(), kOk) << round;
        if (!fromCallback) {
            // The limit is itself drawn from 1, 2, 4 up to 64, so the pause lies between 0 and 63
            // ms and is mostly short, when the connection is still being set up.
            OSThread_Sleep(random() % (1u << random() % 7));
            IgnoreResult(StreamMgr_Disconnect(rig.Connection()));
        }
        ASSERT_TRUE(rig.WaitFor(StreamStatus::Closed)) << round << ": " << rig.History();
        // A disconnect after the close must not produce another one; the count at the end would
        // show it.
        IgnoreResult(StreamMgr_Disconnect(rig.Connection()));
        ASSERT_EQ(rig.Count(StreamStatus::Failure), 0u) << round << ": " << rig.History();
    }
    // Leaves time for a late extra close, then expects exactly one for each round.
    EXPECT_FALSE(WaitUntil([&] { return closes != kRounds; }, 200ms));
}

// Nothing disconnects here. The rig goes out of scope with its stream running and its frames
// answered as busy, and its destruction has to end the run by itself.
TEST(Lifecycle, AReleaseAtAnyMomentEndsAllCallbacks)
{
    SimulatedCamera camera{kFastCamera};
    std::mt19937 random{2};
    for (int round = 0; round < 30; ++round) {
        StreamRig rig{camera.Port()};
        rig.param.user = "a";
        rig.param.password = "b";
        rig.onFrame = [](const TStreamMgrFrame&) { return kStreamFrameBusy; };
        ASSERT_EQ(rig.Connect(), kOk);
        OSThread_Sleep(random() % (1u << random() % 7));
    }
}

TEST(Lifecycle, ARunningConnectionRefusesNewParametersAndASecondConnect)
{
    // A camera that hangs keeps the connection in the middle of its work while the refused calls
    // are tried.
    SimulatedCamera camera{kFastCamera + std::string{"--fault hang"}};
    StreamRig rig{camera.Port()};
    ASSERT_EQ(rig.Connect(), kOk);
    // Once the request has arrived, the connection is known to be under way.
    ASSERT_TRUE(camera.WaitFor("sysinfo"));
    EXPECT_EQ(StreamMgr_SetConnectionParam(rig.Connection(), &rig.param, 0, 0), kStreamErrBusy);
    EXPECT_EQ(StreamMgr_Connect(rig.Connection()), kStreamErrBusy);
    HStreamMgrConn second = nullptr;
    // The rig's own connection occupies the manager's only slot.
    EXPECT_EQ(StreamMgr_CreateConnection(rig.Manager(), &second), kStreamErrNoFreeSlot);
    ASSERT_TRUE(rig.Close());
    // None of the refused calls left a status behind.
    EXPECT_EQ(rig.History(), "11");

    const std::string tooLong(65, 'x');
    rig.param.password = tooLong.c_str();
    EXPECT_EQ(rig.Connect(), kErrBadArgument);
}

TEST(Lifecycle, AManagerChecksItsVersionAndEndsWithoutSlots)
{
    HStreamMgr manager = nullptr;
    for (const uint32_t version : {0x3A000105u, 0x3A000204u, 0x3A010104u})
        EXPECT_EQ(StreamMgr_Create(&manager, 1, nullptr, nullptr, 0, 0, version), kErrBadVersion);
    // A manager without slots is valid: it can be given options and released, though it has no
    // room for a connection.
    ASSERT_EQ(StreamMgr_Create(&manager, 0, nullptr, nullptr, 0, 0, 4), kOk);
    const TStreamMgrOption tooMany{.bypassCount = 11, .mask = kStreamOptionBypassCount | kStreamOptionBypassList};
    EXPECT_EQ(StreamMgr_SetOptions(manager, &tooMany), kErrBadArgument);
    EXPECT_EQ(StreamMgr_Release(&manager), kOk);
    // The first release clears the handle, so the second one gets a null manager.
    EXPECT_EQ(StreamMgr_Release(&manager), kErrNullArgument);
}

TEST(Lifecycle, TheProxyAndTheTransportFactoryReachTheHttpClient)
{
    SimulatedCamera camera{"--size 64x48 --clip 2"};
    Tinyproxy proxy{true};
    StreamRig rig{camera.Port()};
    // The mask names the fields that are meant.
    const TStreamMgrOption options{.proxyKind = 1,
                                   .proxyPort = proxy.Port(),
                                   .proxyHost = "127.0.0.1",
                                   .mask = kStreamOptionProxyKind | kStreamOptionProxyPort | kStreamOptionProxyHost};
    ASSERT_EQ(StreamMgr_SetOptions(rig.Manager(), &options), kOk);
    ASSERT_EQ(StreamMgr_SetOption(rig.Connection(), stream_option::ProxyCredentials{kPeerUser, kPeerPassword}), kOk);
    ASSERT_EQ(rig.Connect(), kOk);
    ASSERT_TRUE(rig.WaitForVideo(2)) << rig.History();
    // Video alone could have come by the direct way; the proxy's log shows that the request went
    // through it.
    EXPECT_TRUE(proxy.Logged("/cgi-bin/video.jpg"));
    ASSERT_TRUE(rig.Close());

    const TStreamMgrOption useFactory{.mask = kStreamOptionUseTransportFactory};
    ASSERT_EQ(StreamMgr_SetOptions(rig.Manager(), &useFactory), kOk);
    // The callback answers in place of a real connection attempt. The history is the same as for a
    // host name that cannot be resolved, which proves that the factory was asked.
    EXPECT_EQ(kOk, StreamMgr_SetHttpOpenCallback(
                       rig.Connection(), nullptr,
                       [](void*, const THttpOpenRequest&, THttpOpenResult&) { return kHttpOpenNotResolved; }));
    rig.param.model = "KV2100-QNMR";
    ASSERT_EQ(rig.Connect(), kOk);
    ASSERT_TRUE(rig.WaitFor(StreamStatus::Closed));
    EXPECT_EQ(rig.History(), "38 11");
}

// Uses the client without a manager. A get takes up the connection like a stream does, so a second
// get and a setup are refused until it has completed.
TEST(StreamingClient, AGetCutsALongAnswerAndLeavesARunningOneAlone)
{
    WriteText("long.txt", std::string(5000, 'a') + std::string(5000, 'b'));
    SimulatedCamera camera{"--family 3k --login a:b --file /long text/plain long.txt --fault hang,path=/never"};
    HSCInstance client = nullptr;
    ASSERT_EQ(SC_Initial(&client, kSCVersion, 1), kOk);
    const HSCConn conn = SC_CreateConnection(client);
    EXPECT_EQ(SC_CreateConnection(client), nullptr);
    ASSERT_EQ(SC_SetServer(client, conn, "127.0.0.1", "a", "b", camera.Port()), kOk);

    // Outlives the requests, which carry its address as their context.
    struct Outcome {
        Event done;
        std::optional<ESCEvent> failure;
        std::string answer;
    } outcome;
    const ScGetCompletion keep = [](void* context, std::optional<ESCEvent> failure, std::string_view answer) {
        auto& kept = *static_cast<Outcome*>(context);
        kept.failure = failure;
        kept.answer = answer;
        // Comes last, because the waiting test reads the other two fields as soon as the event is
        // set.
        kept.done.Set();
    };
    ASSERT_EQ(SC_HttpGet(client, conn, {"/long", 5001, keep, &outcome}), kOk);
    outcome.done.Wait();
    EXPECT_EQ(outcome.failure, std::nullopt);
    // The file has 10000 bytes and the limit is 5001, so exactly one "b" follows the 5000 times
    // "a". A cut is no failure.
    EXPECT_EQ(outcome.answer, std::string(5000, 'a') + "b");

    ASSERT_EQ(SC_HttpGet(client, conn, {"/never", 100, keep, &outcome}), kOk);
    EXPECT_EQ(SC_HttpGet(client, conn, {"/long", 100, keep, &outcome}), kScErrRunning);
    EXPECT_EQ(SC_SetupConnection(client, conn, {.host = "127.0.0.1"}), kScErrRunning);
    // The stop is only issued here; the get still completes through its callback, with a failure.
    EXPECT_EQ(SC_Disconnect(client, conn), kScStopIssued);
    outcome.done.Wait();
    EXPECT_EQ(outcome.failure, ESCEvent::ConnectFailed);
    // The setup was refused above, so the connection has no case to start.
    EXPECT_EQ(SC_StartConnection(client, conn), kScErrNoCase);
    IgnoreResult(SC_Deinit(&client));
}

} // namespace
} // namespace korvane::test
