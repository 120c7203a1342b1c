// The stream manager with a simulated 3K camera.
#include "foundation/base/text.h"
#include "foundation/os/thread.h"
#include "support/camera/simulated_camera.h"
#include "support/camera/stream_rig.h"
#include "support/peers/scripted_server.h"
#include "support/peers/servers.h"

#include <gmock/gmock.h>

#include <functional>
#include <random>
#include <thread>

namespace korvane::test {
namespace {

using enum StreamProtocol;
using testing::EndsWith;
using testing::IsSupersetOf;

// Two more than the ten frames of the clip, so the check runs on into its second round.
constexpr size_t kPictures = 12;
constexpr size_t kSoundFrames = 5;
constexpr size_t kUnitsDroppedOverTcp = 10;

std::string SpeechPath(CodecId codec)
{
    return SourcePath("tests/codecs/audio/vectors/") + (codec == CodecId::G7221 ? "g7221-24k.bit" : "g729a.bit");
}

// What the camera sends of that file, from a unit on.
Bytes Speech(CodecId codec, size_t firstUnit)
{
    const Bytes file = ReadBytes(SpeechPath(codec));
    // A unit of this codec is 60 bytes and goes out as it lies in the file.
    if (codec == CodecId::G7221)
        return {file.begin() + 60 * firstUnit, file.end()};
    Bytes typed;
    // A unit is two frames of ten bytes, so unit 10 begins at byte 200. A frame goes out behind a
    // type byte of 1, which makes 22 bytes of a unit. The loop ends on equality, so the file must
    // hold whole frames.
    for (auto frame = file.begin() + 20 * firstUnit; frame != file.end(); frame += 10) {
        typed.push_back(1);
        typed.insert(typed.end(), frame, frame + 10);
    }
    return typed;
}

// The reader moves on by the size of each received payload, so a lost or extra byte puts the rest
// out of step with what was sent. Where one frame ends and the next begins is not compared. The
// caller must have at least count frames, since the range is taken without a check.
bool AreStartOf(const std::vector<ReceivedFrame>& frames, size_t count, ByteView sent)
{
    ByteReader in{sent};
    return std::all_of(frames.begin(), frames.begin() + count, [&](const ReceivedFrame& frame) {
        return std::ranges::equal(in.Bytes(frame.payload.size()), frame.payload);
    });
}

// The camera has to stand before the rig, which takes its port on construction. A test may still
// change rig.param until Plays connects with it.
struct Session {
    Session(const std::string& options, StreamProtocol protocol)
        : camera{"--family 3k --size 176x144 --brevant-keep sent.263 --brevant-video " + Clip() + " " + options}
    {
        rig.param.protocol = protocol;
        rig.param.media = protocol == Http ? kMediaVideo : kMediaBoth;
    }

    static std::string Clip()
    {
        // With -g 5 the key frames are 0 and 5 of ten. ExpectEveryPictureOver relies on this with
        // its i % 5, which holds across the repeat because ten is a multiple of five.
        return Generated("qcif.263",
                         "ffmpeg -v error -f lavfi -i testsrc2=s=176x144 -frames:v 10 -g 5 -q:v 2 -f h263 $OUT");
    }

    // Leaves the connection running on success. A failure carries the statuses and the camera's
    // log, as either side may hold the reason.
    testing::AssertionResult Plays(size_t pictures = 2)
    {
        if (rig.Connect() == kOk && rig.WaitForVideo(pictures))
            return testing::AssertionSuccess();
        return testing::AssertionFailure() << rig.History() << testing::PrintToString(camera.Log());
    }

    // A failed ASSERT leaves just this function, so a caller that must not go on has to check for
    // it. The transport is the one that the session ended up with, which need not be the one asked
    // for.
    void ExpectEveryPictureOver(StreamProtocol transport)
    {
        ASSERT_TRUE(Plays(kPictures));
        const auto pictures = rig.Video();
        // The camera keeps what it sends in sent.263, which may run on past the pictures compared.
        EXPECT_TRUE(AreStartOf(pictures, kPictures, ReadBytes("sent.263")));
        for (size_t i = 0; i < kPictures; ++i) {
            const FrameHeader& info = pictures[i].info;
            EXPECT_EQ(std::tuple(info.type, info.width, info.height),
                      std::tuple(i % 5 ? FrameType::Predicted : FrameType::Key, 176u, 144u));
        }
        EXPECT_EQ(rig.Count(StreamStatus::ParserError), 0u);
        ASSERT_EQ(rig.Count(StreamStatus::Connected), 1u);
        EXPECT_EQ(Connected().transport, transport);
    }

    // Throws where no Connected status has come, so the status has to be counted or waited for
    // first.
    TStreamMgrConnectedInfo Connected() const { return rig.Statuses(StreamStatus::Connected).at(0).connected; }

    SimulatedCamera camera;
    StreamRig rig{camera.Port()};
};

TEST(Session3K, PicturesAndSoundArriveByteExact)
{
    // The last number is the first sound unit expected. Over Tcp the receiver drops ten sound
    // packets, and in internet mode a packet carries ten units, which makes 100.
    const std::tuple<StreamProtocol, CodecId, std::string, size_t> cases[] = {
        {Udp, CodecId::G729A, "--fault noise", 0},
        {Udp, CodecId::G7221, "", 0},
        {Udp, CodecId::G729A, "--brevant-internet", 0},
        {Tcp, CodecId::G729A, "--fault split=1", kUnitsDroppedOverTcp},
        {Tcp, CodecId::G7221, "", kUnitsDroppedOverTcp},
        {Tcp, CodecId::G7221, "--brevant-internet", 10 * kUnitsDroppedOverTcp},
    };
    for (const auto& [protocol, codec, options, firstUnit] : cases) {
        SCOPED_TRACE(Format("%d %X %s", static_cast<int>(protocol), WireValue(codec), options.c_str()));
        // Numbering from 65530 reaches 65535 after six numbers and goes on at 0, so the wrap falls
        // among the frames checked.
        Session session{options + " --brevant-sequence 65530 --brevant-audio " + SpeechPath(codec) +
                            (codec == CodecId::G7221 ? " --brevant-codec g7221" : ""),
                        protocol};
        ASSERT_NO_FATAL_FAILURE(session.ExpectEveryPictureOver(protocol));
        ASSERT_TRUE(session.rig.WaitForAudio(kSoundFrames));
        const auto sound = session.rig.Audio();
        EXPECT_TRUE(AreStartOf(sound, kSoundFrames, Speech(codec, firstUnit)));
        for (const ReceivedFrame& frame : sound)
            EXPECT_EQ(std::tuple(frame.info.codec, frame.info.frameCount),
                      std::tuple(codec, codec == CodecId::G7221 ? 4u : 8u));

        uint32_t videoBytes = 0, audioBytes = 0;
        // The result can be ignored because the zeros fail the next check if the call fills
        // nothing in.
        IgnoreResult(StreamMgr_GetBitRate(session.rig.Connection(), &videoBytes, &audioBytes));
        EXPECT_TRUE(videoBytes > audioBytes && audioBytes > 0);
    }
}

TEST(Session3K, VideoAloneArrivesOverHttp)
{
    for (const char* options : {"", "--model KV3110-QNMR --sysinfo AudioCodec= --fault split=1"}) {
        Session session{options, Http};
        session.ExpectEveryPictureOver(Http);
        // Http works without the control channel, so none of its messages may be in the camera's
        // log.
        EXPECT_EQ(session.camera.Count("BREVANT"), 0u);
    }
}

TEST(Session3K, TheServerMovesTheConnectionAndNoPictureIsLost)
{
    // One ProtocolRolling is expected per row, also from Udp to Http, so there is no stop at Tcp
    // on the way. Connected is counted once as well: it tells of the final transport and does not
    // come again for the move.
    const std::tuple<StreamProtocol, const char*, StreamProtocol> cases[] = {
        {Udp, "--fault media=tcp", Tcp},
        {Udp, "--fault media=http", Http},
        {Tcp, "--fault accept=http", Http},
    };
    for (const auto& [asked, options, given] : cases) {
        SCOPED_TRACE(options);
        Session session{options, asked};
        session.ExpectEveryPictureOver(given);
        ASSERT_EQ(session.rig.Count(StreamStatus::ProtocolRolling), 1u);
        EXPECT_EQ(session.rig.All<stream_status::ProtocolRolling>()[0].to, given);
    }

    Session declined{"--fault media=http", Udp};
    // The owner's answer to the status decides about the move. Declining it closes the session
    // before video.vam is asked for. The handler has to be in place before Connect.
    declined.rig.onStatus = [](const ReceivedStatus& status) {
        return status.code == StreamStatus::ProtocolRolling ? kStreamDeclineHttp : kOk;
    };
    ASSERT_EQ(declined.rig.Connect(), kOk);
    ASSERT_TRUE(declined.rig.WaitFor(StreamStatus::Closed));
    EXPECT_EQ(declined.camera.Count("video.vam"), 0u);
}

TEST(Session3K, AKnownSessionNeedsNoPage)
{
    for (const StreamProtocol protocol : {Http, Tcp}) {
        // Chosen up front, since the camera has to listen on it and the rig has to be told, with
        // no page to name it.
        const uint16_t port = FreePort();
        Session session{Format("--brevant-port %u", port), protocol};
        session.rig.param.model = "KV3100-QNMR";
        session.rig.sessionId = 0xA1B2C3D4;
        session.rig.targetPort = port;
        session.ExpectEveryPictureOver(protocol);
        EXPECT_EQ(session.camera.Count("main.html"), 0u);
        // The session number goes out low byte first, 0xA1B2C3D4 as d4 c3 b2 a1. The byte behind
        // it goes with the transport, 52 for Http and 51 for Tcp.
        EXPECT_EQ(
            session.camera.Count(protocol == Http ? "01 d4 c3 b2 a1 52 00 0b 10 00" : "01 d4 c3 b2 a1 51 00 0b 13 00"),
            1u);
    }
}

TEST(Session3K, TheControlChannelSpeaksTheseBytes)
{
    Session session{"", Udp};
    ASSERT_TRUE(session.Plays());
    EXPECT_STREQ(session.Connected().language, "EN");
    EXPECT_EQ(session.Connected().width, 176u);
    EXPECT_NE(session.Connected().audioPort, session.Connected().videoPort);

    // The two messages differ in one byte, the one behind the session number.
    const char* const keepAlive = "BREVANT 0a 01 02 03 04 00 00 00 00 00";
    const char* const intraRequest = "BREVANT 0a 01 02 03 04 09 00 00 00 00";
    ASSERT_EQ(StreamMgr_ForceIntra(session.rig.Connection()), kOk);
    ASSERT_TRUE(session.camera.WaitFor(intraRequest));
    // Waits for one keep-alive more than the log already holds, so one has followed the request.
    // Had the 09 stuck, later messages would raise the count of intraRequest above 1.
    ASSERT_TRUE(session.camera.WaitFor(keepAlive, session.camera.Count(keepAlive) + 1));
    ASSERT_TRUE(session.rig.Close());
    EXPECT_TRUE(session.camera.WaitFor("BREVANT 07 01 02 03 04 00 00 00 00 00"));
    EXPECT_EQ(session.camera.Count(intraRequest), 1u);
    // Neither the order nor other log lines matter here. The opening message carries the number 0c
    // 00 00 00, the later ones 01 02 03 04.
    EXPECT_THAT(
        session.camera.Log(),
        IsSupersetOf({"BREVANT 01 0c 00 00 00 50 00 0b 13 00", "BREVANT 08 01 02 03 04 01 00 00 00 00 udp audio",
                      "BREVANT 08 01 02 03 04 02 00 00 00 00 udp video", "BREVANT 06 01 02 03 04 00 00 00 00 00"}));
    EXPECT_THAT(session.rig.History(), EndsWith(" 11"));
    // A close that the owner asks for is not reported as a lost channel.
    EXPECT_EQ(session.rig.Count(StreamStatus::MediaChannelClosed) +
                  session.rig.Count(StreamStatus::ControlChannelClosed),
              0u);
}

TEST(Session3K, AlertsAndTheTextReachTheOwner)
{
    for (const StreamProtocol protocol : {Udp, Http}) {
        Session session{"--inputs 1 --outputs 1 --motion 9 --no-signal --text Gate --stamp-time 1231470330", protocol};
        ASSERT_TRUE(session.Plays());
        const FrameHeader info = session.rig.Video()[0].info;
        EXPECT_EQ(info.seconds, 1231470330u);
        EXPECT_EQ(info.motion[0], (MotionWindow{true, true, 9, 10, 20, 60, 40}));
        EXPECT_EQ(session.rig.Statuses(StreamStatus::ServerText).at(0).text, "Gate");
        EXPECT_EQ(session.rig.All<stream_status::VideoSignal>().at(0).lost, true);
        // The single element also holds that the state is reported once. Input and output share
        // one value, with bits 0 and 16 set.
        EXPECT_THAT(session.rig.All<stream_status::DiDoChanged>(),
                    testing::ElementsAre(testing::Field(&stream_status::DiDoChanged::current, 0x10001u)));
    }
}

TEST(Session3K, EachEndingGivesOneCloseAndTheNextConnectWorks)
{
    // An ending is the last status codes in order, with 11 for Closed. A leading space keeps " 3
    // 11" from matching a 13. The last row writes its own times=1, because the one appended below
    // reaches just the second of its two faults.
    const std::tuple<StreamProtocol, std::string, const char*> cases[] = {
        {Udp, "refuse=503,path=main", "29 21 11"},
        {Udp, "refuse=200,path=main", " 10:80060006 11"},
        {Udp, "accept=refuse", "29 19 11"},
        {Udp, "accept=full", "29 19 11"},
        {Udp, "accept=close", " 10:80060008 19 11"},
        {Tcp, "accept=silent", " 10:80060008 19 11"},
        {Udp, "media=odd", "29 19 11"},
        {Udp, "media=again", "29 5 19 11"},
        {Tcp, "media=silent", "29 19 11"},
        {Tcp, "cut=3,path=video", " 3 11"},
        {Tcp, "cut=3,path=audio", " 3 11"},
        {Tcp, "stall=3,path=video", " 4 3 11"},
        {Udp, "accept=http,times=1 --fault refuse=503,path=vam", " 21 11"},
    };
    for (const auto& [protocol, fault, ending] : cases) {
        SCOPED_TRACE(fault);
        Session session{"--fault " + fault + ",times=1", protocol};
        StreamRig& rig = session.rig;
        // These cases end by a timeout, so it is shortened for them. The longer ones are set again
        // before the second connect, which has to play undisturbed.
        if (fault.ends_with("silent") || fault.starts_with("stall")) {
            EXPECT_EQ(kOk, rig.SetTimeouts(3, 3));
        }
        // Connect succeeds even where the server is going to refuse. The failure arrives later, as
        // statuses.
        ASSERT_EQ(rig.Connect(), kOk);
        ASSERT_TRUE(rig.WaitFor(StreamStatus::Closed)) << rig.History();
        EXPECT_THAT(rig.History(), EndsWith(ending));
        EXPECT_EQ(kOk, rig.SetTimeouts(30, 30));
        EXPECT_TRUE(session.Plays());
        // The rig's record starts anew with a connect, so the first ending is no longer in it.
        EXPECT_EQ(rig.Count(StreamStatus::Closed), 0u);
    }
}

TEST(Session3K, TheServersByeEndsItAndAClosedPortIsReported)
{
    Session session{"--frames 3", Udp};
    StreamRig& rig = session.rig;
    ASSERT_TRUE(session.Plays(3));
    ASSERT_TRUE(rig.WaitFor(StreamStatus::Closed));
    EXPECT_THAT(rig.History(), EndsWith(" 19 11"));

    // Given model, session and port, the client skips the page and meets the closed port with its
    // control channel. The whole history is compared, so no other status may come before the
    // error.
    rig.param.model = "KV3100-QNMR";
    rig.sessionId = 1;
    rig.targetPort = FreePort();
    ASSERT_EQ(rig.Connect(), kOk);
    ASSERT_TRUE(rig.WaitFor(StreamStatus::Closed));
    EXPECT_EQ(rig.History(), "10:80060007 19 11");
}

TEST(Session3K, TheControlChannelLooksANameUpWhereAStopNeedNotWaitForIt)
{
    Session session{"", Udp};
    StreamRig& rig = session.rig;
    // A name that resolves comes first, to show that the lookup itself works.
    rig.param.host = "localhost";
    ASSERT_TRUE(session.Plays());
    ASSERT_TRUE(rig.Close());

    const SilentNameServer silent;
    rig.param.host = "camera.test";
    rig.param.model = "KV3100-QNMR";
    rig.sessionId = 1;
    rig.targetPort = FreePort();
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(rig.Connect(), kOk);
    // Time enough to be inside the lookup. That no Closed has come shows that it still waits when
    // Close interrupts it.
    OSThread_Sleep(300);
    EXPECT_EQ(rig.Count(StreamStatus::Closed), 0u);
    ASSERT_TRUE(rig.Close());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 300ms + SilentNameServer::kStopBound);
    // An interrupted lookup is not an error, so Closed stands alone.
    EXPECT_EQ(rig.History(), "11");
}

// A server that has accepted a session may have stopped reading its control connection, or close it as soon as it has
// read the bye. Neither keeps a closing control waiting longer than one short look for what is left to read.
TEST(Session3K, AClosingControlWaitsLittleForItsServer)
{
    // Bound so that the ports named in the accept belong to real sockets. Nothing is read from
    // them.
    const Socket audio = Socket::BindUdp(SocketAddress::Loopback(AddressFamily::Ipv4));
    const Socket video = Socket::BindUdp(SocketAddress::Loopback(AddressFamily::Ipv4));
    const auto port = [](const Socket& socket) {
        const uint16_t number = socket.LocalAddress().Port();
        // Low byte first, so 8080, which is 0x1F90, goes out as 90 1F.
        return std::string{char(number & 0xFF), char(number >> 8)};
    };
    // The explicit length keeps the three zero bytes, at the first of which a plain literal would
    // end.
    const std::string session{"\x01\x00\x00\x00", 4};
    // One byte of type, four of session, two for each port and one of flags make ten. The other
    // two messages reach the same length with five zeros.
    const std::string accepted = '\x02' + session + port(audio) + port(video) + '\x10';
    const std::string mediaAccepted = '\x03' + session + std::string(5, '\0');
    const std::string bye = '\x07' + session + std::string(5, '\0');

    for (const bool readsOn : {false, true}) {
        SCOPED_TRACE(readsOn ? "reads on" : "silent");
        // Set by the server's script while the test runs on, hence atomic. It is declared before
        // the server, so it outlives the script that writes to it.
        std::atomic<bool> heardBye = false;
        const ScriptedServer server{[&](const ScriptedServer::Client& client) {
                                        if (!client.Send(accepted) || !client.Send(mediaAccepted))
                                            return;
                                        if (readsOn) {
                                            heardBye = client.ReadUntil(bye).ends_with(bye);
                                            return client.StaySilent();
                                        }
                                        // Holds the connection open without reading, until the
                                        // server is told to stop.
                                        while (!client.stop.Woken())
                                            std::this_thread::sleep_for(10ms);
                                    },
                                    ScriptedServer::Opening::ServerSpeaksFirst};
        // The rig's own port has no server behind it, so the session must come up without reading
        // a page.
        StreamRig rig{FreePort()};
        rig.param.protocol = Udp;
        rig.param.media = kMediaBoth;
        rig.param.model = "KV3100-QNMR";
        rig.sessionId = 1;
        rig.targetPort = server.Port();
        ASSERT_EQ(rig.Connect(), kOk);
        ASSERT_TRUE(rig.WaitFor(StreamStatus::Connected)) << rig.History();
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(rig.Close());
        // Well short of the several seconds that a few such looks would take.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
        EXPECT_EQ(heardBye, readsOn);
        EXPECT_EQ(rig.Count(StreamStatus::ControlChannelClosed), 0u) << rig.History();
    }
}

TEST(Session3K, StopsAtRandomMoments)
{
    // The fixed seed gives the same series of numbers on every run.
    std::mt19937 random{3};
    for (const char* options : {"", "--fault media=tcp", "--fault accept=http"}) {
        Session session{options, Udp};
        for (int turn = 0; turn < 25; ++turn) {
            // Turns 0, 3, 6 and so on ask for Tcp, the others for Udp.
            session.rig.param.protocol = turn % 3 ? Udp : Tcp;
            ASSERT_EQ(session.rig.Connect(), kOk);
            // The bound is a power of two from 1 to 128, so the sleep is 0 to 127 ms. Small bounds
            // are as likely as large ones, which puts many stops into the first steps of
            // connecting.
            OSThread_Sleep(random() % (1u << random() % 8));
            // The connection may not be up yet, so any result will do.
            IgnoreResult(StreamMgr_ForceIntra(session.rig.Connection()));
            ASSERT_TRUE(session.rig.Close()) << session.rig.History();
            ASSERT_EQ(session.rig.Count(StreamStatus::Closed), 1u);
        }
        // The rig then releases a connection that still runs.
        EXPECT_TRUE(session.Plays());
    }
}

} // namespace
} // namespace korvane::test
