// Talk through the stream manager: SIPp takes the calls, and a family that only connects stands in for the stream.
#include <filesystem>

#include "streaming/manager/talk_queue.h"
#include "support/peers/scripted_server.h"
#include "support/peers/servers.h"
#include "support/quiet_camera.h"
#include "support/rtp_receiver.h"

namespace korvane::test {
namespace {

using namespace sipp;
using enum EStreamMgrStatus;
using Statuses = std::vector<EStreamMgrStatus>;

// One packet of µ-law in which every sample has this code.
Bytes MakeFrame(uint8_t code, uint32_t samples = 640)
{
    // The frame header takes 28 bytes and µ-law one byte a sample, so the sample count is also the
    // payload length. The header's share of the fill is overwritten below.
    Bytes bytes(28 + samples, code);
    FrameHeader header;
    header.codec = CodecId::G711U;
    header.frameCount = header.channels = 1;
    header.equalFrameSizes = true;
    header.sampleRate = 8000;
    const std::optional<uint32_t> length = ComposeFrameHeader(header, std::vector<uint32_t>{samples}, bytes);
    EXPECT_EQ(length, 28u);
    header.headerLength = 28;
    header.payloadLength = samples;
    SetFrameCheckByte(bytes, header);
    // Last, once the header's fields and both lengths are set, because it is given the finished
    // header.
    return bytes;
}

// Each test starts with a connected stream. The status callback puts the codes into statuses_, and
// the tests take them out through Await, so a status that nobody awaited shows up in the next
// comparison. The scripted camera serves the page that names the SIP port; the calls themselves go
// to a peer that each test sets up.
class TalkUploadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QuietFamily::Register();
        const StreamMgrStatusCallback onStatus = [](void* self, const StreamMgrStatus& status) {
            return static_cast<TalkUploadTest*>(self)->statuses_.Send(CodeOf(status)), kOk;
        };
        const StreamMgrFrameCallback onFrame = [](void*, const TStreamMgrFrame*) { return kOk; };
        ASSERT_EQ(StreamMgr_Create(&manager_, 1, onStatus, onFrame, 0xFFFF, 0, kStreamMgrVersion), kOk);
        ASSERT_EQ(StreamMgr_CreateConnection(manager_, &connection_), kOk);
        const TStreamMgrConnParam param = QuietCameraParam(camera_.Port(), this);
        ASSERT_EQ(StreamMgr_SetConnectionParam(connection_, &param, 0, 554), kOk);
        Connect();
    }
    // The manager is released while statuses_ and camera_ still exist, as its callback writes to
    // the one and its requests go to the other.
    void TearDown() override { IgnoreResult(StreamMgr_Release(&manager_)); }

    void Connect()
    {
        ASSERT_EQ(StreamMgr_Connect(connection_), kOk);
        Await(Running);
    }

    // All statuses up to and including this one.
    Statuses Await(EStreamMgrStatus wanted, uint32_t limitMs = 30000)
    {
        // Returning everything seen lets a test compare with the exact sequence, so an extra
        // status before the wanted one fails it. The limit holds for each status, not for the sum.
        // With a limit of 0 the status must be queued already: that is how the tests check that
        // StopTalk reports TalkEnded before it returns.
        Statuses seen;
        while (seen.empty() || seen.back() != wanted) {
            const auto status = statuses_.Receive(limitMs);
            if (!status)
                return ADD_FAILURE() << "no status " << static_cast<int>(wanted) << "\n" << Sipp::Messages(), seen;
            seen.push_back(*status);
        }
        return seen;
    }

    Result Say(uint8_t code)
    {
        // Kept in a local because the parser gets just a view of these bytes, which must last
        // until the call returns. A frame that does not parse is sent as an empty MediaFrame.
        const Bytes frame = MakeFrame(code);
        return StreamMgr_SendTalkData(connection_, ParseMediaFrame(ByteView{frame}).value_or(MediaFrame{}));
    }

    void ExpectAnOrdinaryTalk()
    {
        // The peer comes before StartTalk so that the first INVITE finds it. At the end of a test,
        // this talk shows that what went before does not keep a new one from starting.
        Sipp peer{ChallengeThenAccept() + AwaitBye()};
        ASSERT_EQ(StreamMgr_StartTalk(connection_), kOk);
        EXPECT_EQ(Await(TalkStarted), Statuses{TalkStarted});
        EXPECT_EQ(StreamMgr_StopTalk(connection_), kOk);
        EXPECT_EQ(Await(TalkEnded, 0), Statuses{TalkEnded});
        EXPECT_TRUE(peer.Passed());
    }

    // Each entry answers one request; with none queued the camera sends the good page. Declared
    // before camera_, whose handler reads it, so that it is destroyed after it.
    MessageQueue<std::string> oddPages_{4}; // answers that come before the good one
    ScriptedServer camera_{[this](const ScriptedServer::Client& client) {
        const std::string page = oddPages_.Receive(0).value_or(kSipPage);
        page.empty() ? client.StaySilent() : void(client.Send(page));
    }};
    MessageQueue<EStreamMgrStatus> statuses_{100};
    HStreamMgr manager_ = nullptr;
    HStreamMgrConn connection_ = nullptr;
};

TEST_F(TalkUploadTest, LearnsTheSipPortAndSendsEveryPacketOnce)
{
    // Without a talk there is nothing to take the packet.
    EXPECT_EQ(Say(0), kErrNullArgument);
    // The second round shows that numbering starts again at 0 and that nothing left over from the
    // first talk is sent.
    for (int talk = 0; talk < 2; ++talk) {
        Sipp peer{Expect("INVITE", Matching("^INVITE sip:0002D1@127.0.0.1:5060 ")) +
                  Refuse("401 Unauthorized", Challenge()) + ExpectVerified("INVITE") + Accept() + AwaitBye()};
        const RtpReceiver rtp;
        ASSERT_EQ(StreamMgr_StartTalk(connection_), kOk);
        // Starting a talk that is already starting succeeds and changes nothing: one TalkStarted
        // follows, and the peer's script has room for one call.
        ASSERT_EQ(StreamMgr_StartTalk(connection_), kOk);
        EXPECT_EQ(Await(TalkStarted), Statuses{TalkStarted});

        // Ten packets are handed over at once but go out at the pace of speech, so some still wait
        // when the talk is stopped after the fifth.
        for (uint8_t i = 0; i < 10; ++i)
            ASSERT_EQ(Say(i), kOk);
        // The packets that this leaves unsent must not open the second talk.
        for (uint8_t i = 0; i < 5; ++i) {
            const RtpPacket packet = rtp.Next().value();
            // RTP version 2, no marker, payload type 0, which is µ-law. Packet 3 must carry
            // sequence 3, timestamp 1920 and 640 bytes of 3.
            EXPECT_EQ(packet.typeWord, 0x8000);
            EXPECT_EQ(packet.sequence, i);
            EXPECT_EQ(packet.timestamp, i * 640u);
            EXPECT_EQ(packet.payload, Bytes(640, i));
        }
        EXPECT_EQ(StreamMgr_StopTalk(connection_), kOk);
        EXPECT_EQ(Await(TalkEnded, 0), Statuses{TalkEnded});
        EXPECT_TRUE(peer.Passed());
    }
    // One request for two talks: the port is remembered as long as the stream stays connected.
    ASSERT_EQ(camera_.Requests().size(), 1u);
    EXPECT_TRUE(camera_.Requests()[0].starts_with(
        "GET /cgi-bin/viewer/getparam.cgi?system_info_serialnumber&network_sip_port "));

    IgnoreResult(StreamMgr_Disconnect(connection_));
    EXPECT_EQ(Await(Closed), Statuses{Closed});
    EXPECT_EQ(StreamMgr_StartTalk(connection_), kFailed);
    Connect();
    ExpectAnOrdinaryTalk();
    EXPECT_EQ(camera_.Requests().size(), 2u) << "it may be another camera now";
}

TEST_F(TalkUploadTest, ACameraGivenByNameIsCalledAtItsAddress)
{
    // The name gets one IPv4 address here, so this file cannot turn localhost into ::1. Mounting
    // needs the rights to do so.
    Output("printf '127.0.0.1 localhost\\n' >hosts && mount --bind hosts /etc/hosts");
    IgnoreResult(StreamMgr_Disconnect(connection_));
    Await(Closed);
    TStreamMgrConnParam param = QuietCameraParam(camera_.Port(), this);
    param.host = "localhost";
    ASSERT_EQ(StreamMgr_SetConnectionParam(connection_, &param, 0, 554), kOk);
    Connect();
    ExpectAnOrdinaryTalk();
}

TEST_F(TalkUploadTest, ACallThatThePeerEndsIsReportedOnceAndTalkStartsAgain)
{
    // The first refusal asks for credentials; the second one answers the INVITE that carries them,
    // and so counts as a failed login.
    const std::string refusedLogin = Expect("INVITE") + Refuse("401 Unauthorized", Challenge());
    // The last status in each row is the one that ends the talk, so Await stops there. A peer that
    // answers "sendonly" takes no sound: the call is ended with a BYE and TalkStarted is not
    // reported.
    const std::pair<std::string, Statuses> cases[] = {
        {Expect("INVITE") + Accept() + HangUp(), {TalkStarted, TalkEnded}},
        {Expect("INVITE") + Refuse("486 Busy Here"), {TalkBusy}},
        {Expect("INVITE") + Refuse("603 Decline"), {TalkEnded}},
        {refusedLogin + refusedLogin, {TalkAuthFailed}},
        {Expect("INVITE") + Accept("sendonly") + AwaitBye(), {TalkEnded}},
    };
    for (const auto& [call, statuses] : cases) {
        Sipp peer{call};
        ASSERT_EQ(StreamMgr_StartTalk(connection_), kOk);
        EXPECT_EQ(Await(statuses.back()), statuses);
        // The talk is gone without a StopTalk, and the next row starts a new one directly.
        EXPECT_EQ(Say(0), kErrNullArgument);
        EXPECT_TRUE(peer.Passed());
    }
    ExpectAnOrdinaryTalk();
}

TEST_F(TalkUploadTest, SilenceEndsTalk)
{
    ASSERT_EQ(StreamMgr_StartTalk(connection_), kOk);
    // Nobody listens for the call. SIP by default gives up an unanswered INVITE after 64 * 500 ms
    // = 32 s, which is more than Await's usual 30 s.
    EXPECT_EQ(Await(TalkEnded, 60000), Statuses{TalkEnded});
    ExpectAnOrdinaryTalk();
}

TEST_F(TalkUploadTest, APageWithoutTheSipPortEndsTalkAndNotTheStream)
{
    const std::pair<const char*, EStreamMgrStatus> cases[] = {{"HTTP/1.0 200 OK\r\n\r\nnothing=''\r\n", Failure},
                                                              {"HTTP/1.0 404 Not Found\r\n\r\n", Failure}};
    for (const auto& [page, status] : cases) {
        // Queued before the talk starts, so that the request it causes takes this page. Each round
        // needs a new request, so a failed answer must not be remembered.
        oddPages_.Send(page);
        ASSERT_EQ(StreamMgr_StartTalk(connection_), kOk);
        EXPECT_EQ(Await(TalkEnded), (Statuses{status, TalkEnded}));
    }
    ExpectAnOrdinaryTalk();
}

TEST_F(TalkUploadTest, AStopWorksInEveryState)
{
    // Stops a talk once it has reached a given state: waiting for the page, for any answer to the
    // INVITE, or for the ringing camera to be picked up.
    const auto stopWhen = [&](const std::function<bool()>& reached) {
        ASSERT_EQ(StreamMgr_StartTalk(connection_), kOk);
        ASSERT_TRUE(WaitUntil(reached));
        EXPECT_EQ(StreamMgr_StopTalk(connection_), kOk);
        EXPECT_EQ(Await(TalkEnded, 0), Statuses{TalkEnded});
    };
    oddPages_.Send("");
    // The queue is empty once the camera has taken the entry, which means that the request has
    // arrived.
    stopWhen([&] { return oddPages_.Count() == 0; });
    {
        // Receives the INVITE and never answers. The block frees port 5060 before the next peer
        // needs it.
        const Socket deaf = Socket::BindUdp(SocketAddress::Loopback(AddressFamily::Ipv4, 5060));
        stopWhen([&] { return deaf.WaitReadable(0) == WaitStatus::Ready; });
    }
    Sipp peer{RingUntilCancelled()};
    stopWhen([] { return Sipp::Messages().find("180 Ringing") != std::string::npos; });
    EXPECT_TRUE(peer.Passed());
}

// The loop may be held by the lookup of the peer's name, which waits for a silent name server before the next one
// answers, and then by the farewell of a BYE that nobody answers. A stop, on the window's thread, waits for neither.
TEST_F(TalkUploadTest, AStopWaitsNoLongerThanItsBoundWhateverHoldsTheCall)
{
    const Socket silent = Socket::BindUdp(SocketAddress::Ipv4(0x7F000037, 53));
    const Dnsmasq names{"host-record=camera.test,127.0.0.1\n"};
    Output("printf 'nameserver 127.0.0.55\\nnameserver 127.0.0.1\\n' >slow-resolv.conf && "
           "mount --bind slow-resolv.conf /etc/resolv.conf");
    // A shared_ptr runs its deleter even for a null pointer, so the mount is undone on every way
    // out, including a failed ASSERT.
    const std::shared_ptr<void> unmount{nullptr, [](void*) { RunCommand("umount /etc/resolv.conf"); }};
    const std::string sdp = Format("v=0\no=- 1 1 IN IP4 [local_ip]\ns=-\nc=IN IP4 [local_ip]\nt=0 0\n"
                                   "m=audio %d RTP/AVP 0\na=recvonly",
                                   kRtpPort);
    // The Contact names a host, so the ACK cannot go out before the lookup is done. The BYE gets
    // no reply.
    Sipp peer{Expect("INVITE") +
              Reply("200 OK", "Contact: <sip:camera@camera.test:[local_port]>\nContent-Type: application/sdp\n", sdp) +
              Expect("ACK") + Expect("BYE")};
    ASSERT_EQ(StreamMgr_StartTalk(connection_), kOk);
    // A query at the silent server shows that the lookup is now under way.
    ASSERT_TRUE(WaitUntil([&] { return silent.WaitReadable(0) == WaitStatus::Ready; })) << Sipp::Messages();

    const auto asked = std::chrono::steady_clock::now();
    IgnoreResult(StreamMgr_StopTalk(connection_));
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds{kThreadStopWaitMs + 350});
    EXPECT_EQ(Await(TalkEnded, 0), Statuses{TalkEnded});
    EXPECT_TRUE(peer.Passed());
    ExpectAnOrdinaryTalk();
}

TEST_F(TalkUploadTest, ADisconnectEndsTheCallEvenWhenThePeerHasGone)
{
    // Linux lists one entry here for each thread of the process.
    const auto threads = [] { return std::ranges::distance(std::filesystem::directory_iterator{"/proc/self/task"}); };
    const auto before = threads();
    Sipp peer{Expect("INVITE") + Accept() + Expect("BYE")};
    ASSERT_EQ(StreamMgr_StartTalk(connection_), kOk);
    Await(TalkStarted);
    IgnoreResult(StreamMgr_Disconnect(connection_));
    EXPECT_EQ(Await(Closed), (Statuses{TalkEnded, Closed}));
    EXPECT_TRUE(peer.Passed());
    // The unanswered BYE may keep a thread busy after Closed, so the count is given time to fall
    // back to that of the connected stream.
    EXPECT_TRUE(WaitUntil([&] { return threads() <= before; }));
}

TEST(TalkQueue, CutsLongFramesAndAsksASourceThatDoesNotPush)
{
    // Static, so that the lambda below can use it without a capture.
    static const Bytes frame = MakeFrame(7, 2911 - 28);
    const auto queue = std::make_unique<TalkQueue>();
    // Nothing is pushed, so Pull has to fetch the frame from this source.
    queue->Open({[](void*, const uint8_t** data, uint32_t* length, uint32_t*) {
        *data = frame.data();
        *length = static_cast<uint32_t>(frame.size());
        return kOk;
    }});

    Bytes joined;
    // The first word is the packet's length with its 5 header bytes: 0x05B4 is 1460, which leaves
    // 1455 for data. 2911 bytes make 1455 + 1455 + 1, hence 6 for the last. The second word counts
    // the packets, and the final byte differs for the first, middle and last piece.
    for (const char* header : {"05B4 0000 11", "05B4 0001 13", "0006 0002 12"}) {
        THttpRecvBuffer* packet = queue->Pull();
        ASSERT_TRUE(packet);
        EXPECT_EQ(Bytes(packet->data, packet->data + 5), FromHex(header));
        joined.insert(joined.end(), packet->data + 5, packet->data + packet->length);
        queue->Return(*packet);
    }
    EXPECT_EQ(joined, frame);
}

// Blocks of 125 ms bring one or two packets of 80 ms; the second of two waits behind the first.
TEST(TalkPacer, MakesUpForLateCallsAndHoldsOnlyWhatWaits)
{
    // One pacer serves all rows, so their order matters. The packet at 1000 puts the next turn at
    // 1080. The one at 1125 is late and its turn counts as 1125 - 40 = 1085, so the queued one is
    // due at 1165 and waits 40. The turn after that is 1245, which makes the queued packet at 1250
    // due at 1325, a wait of 75.
    TalkPacer pacer;
    const struct {
        uint64_t now;
        bool queued;
        uint32_t wait;
    } calls[] = {
        {1000, false, 0},
        {1125, false, 0},
        {1125, true, 40},
        {1250, false, 0},
        {1250, true, 75},
        // A source whose clock runs fast: its packet comes before its turn, and goes at once; the next turn follows it.
        {1390, false, 0},
        {1390, true, 80},
        // A source that comes late gains half a turn, not all that it lost.
        {1600, false, 0},
        {1600, true, 40},
        // A sender that comes late makes up all that it lost.
        {1800, true, 0},
        {1800, true, 0},
        {1800, true, 80},
    };
    for (const auto& [now, queued, wait] : calls)
        EXPECT_EQ(pacer.NextWait(now, 80, queued), wait) << now;
}

} // namespace
} // namespace korvane::test
