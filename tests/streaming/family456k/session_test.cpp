// Whole 456K sessions with the simulated camera.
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

using enum StreamProtocol;
using testing::IsSupersetOf;

// Has to match the frame counts in the ffmpeg commands of VideoClip and AudioClip.
constexpr size_t kClipFrames = 10;

// Both formats are bare streams without a container, so the received pictures, put end to end, can
// be compared with the file itself.
std::string VideoClip(bool jpeg)
{
    const std::string source = "ffmpeg -v error -f lavfi -i testsrc2=s=176x144 -frames:v 10 -q:v 3 ";
    return jpeg ? Generated("qcif.mjpeg", source + "-pix_fmt yuvj420p -f mjpeg $OUT")
                : Generated("qcif.m4v", source + "-c:v mpeg4 -g 5 -f m4v $OUT");
}

std::string AudioClip()
{
    return Generated("tone16k.aac", "ffmpeg -v error -f lavfi -i sine=440:r=16000 -frames:a 10 -f adts $OUT");
}

// Repacks the same coded sound without its ADTS headers, because the payloads are compared without
// them.
Bytes BareAudio()
{
    return ReadBytes(Generated("tone16k.raw", "ffmpeg -v error -i " + AudioClip() +
                                                  " -map 0:a -c copy -bsf:a aac_adtstoasc -f data $OUT"));
}

// More than one round of the clip may have arrived, so the bytes are cut to the wanted size. The
// minimum keeps resize from padding a short result with zeros, which would hide how much really
// came.
Bytes Joined(const std::vector<ReceivedFrame>& frames, size_t size)
{
    Bytes bytes;
    for (const ReceivedFrame& frame : frames)
        bytes.insert(bytes.end(), frame.payload.begin(), frame.payload.end());
    bytes.resize(std::min(size, bytes.size()));
    return bytes;
}

std::string CameraOptions(const std::string& more, bool jpeg = false)
{
    return Format("--family 456k --fps 15 --tmx-codec %s --tmx-video %s --tmx-audio %s %s", jpeg ? "jpeg" : "mp4v",
                  VideoClip(jpeg).c_str(), AudioClip().c_str(), more.c_str());
}

// A camera and a client already pointed at it. A test may still change rig.param before it
// connects.
struct Session {
    Session(const std::string& options, StreamProtocol protocol, bool jpeg = false)
        : camera{CameraOptions(options, jpeg)}
    {
        rig.param.model = "KV6100-QNMR";
        rig.param.protocol = protocol;
        rig.param.media = kMediaBoth;
    }

    // Two pictures are asked for, so a connection that stops after its first one does not count as
    // playing.
    bool Play() { return rig.Connect() == kOk && rig.WaitForVideo(2); }

    // Must stay declared ahead of rig, whose initializer asks the camera for its port.
    SimulatedCamera camera;
    StreamRig rig{camera.Port()};
};

TEST(Session456K, MediaArrivesByteExactOnEveryRoute)
{
    const Tinyproxy proxy{false};
    // Sequence 65530 leaves six packets before the 16-bit number wraps to 0, so the wrap falls
    // inside the run. The routes also cover both codecs, both transports, the tunnel and the
    // proxy.
    const struct {
        std::string options;
        StreamProtocol protocol;
        bool jpeg = false;
        bool proxied = false;
    } routes[] = {
        {"--tmx-sequence 65530 --fault mischief", Udp},
        {"--tmx-sequence 65530 --fault mischief --fault split=7 --fault dribble", Http},
        {"--tmx-tunnel", Udp, true},
        {"--tmx-tunnel --login viewer:s3cret", Http, true},
        {"", Http, true, true},
        {"--tmx-tunnel", Http, false, true},
    };
    for (const auto& route : routes) {
        SCOPED_TRACE(route.options + (route.proxied ? " through the proxy" : ""));
        Session session{route.options + " --text Gate --inputs 5", route.protocol, route.jpeg};
        auto& [camera, rig] = session;
        // Replaces the model that Session has set, so here the client has to find out what it is
        // talking to.
        rig.param.model = "Auto";
        rig.param.user = kPeerUser;
        rig.param.password = kPeerPassword;
        // The same three options are set on every route; an unproxied one gets a proxyKind of 0.
        // They have to be in place before Connect.
        const TStreamMgrOption viaProxy{.proxyKind = route.proxied,
                                        .proxyPort = proxy.Port(),
                                        .proxyHost = "127.0.0.1",
                                        .mask =
                                            kStreamOptionProxyKind | kStreamOptionProxyPort | kStreamOptionProxyHost};
        ASSERT_EQ(StreamMgr_SetOptions(rig.Manager(), &viaProxy), kOk);
        ASSERT_EQ(rig.Connect(), kOk);
        ASSERT_TRUE(rig.WaitForVideo(kClipFrames) && rig.WaitForAudio(kClipFrames + 2)) << rig.History();

        // Compared inside EXPECT_TRUE, so a mismatch does not print whole clips into the log.
        const Bytes video = ReadBytes(VideoClip(route.jpeg));
        EXPECT_TRUE(Joined(rig.Video(), video.size()) == video);
        EXPECT_TRUE(Joined(rig.Audio(), BareAudio().size()) == BareAudio());
        EXPECT_EQ(rig.Video()[0].info.width, 176u);
        EXPECT_EQ(rig.Audio()[0].info.sampleRate, 16000u);
        EXPECT_EQ(rig.Count(StreamStatus::ParserError), 0u);

        ASSERT_TRUE(rig.WaitFor(StreamStatus::ServerText));
        EXPECT_EQ(rig.Statuses(StreamStatus::ServerText)[0].text, "Gate");
        // The 5 is the value given to the camera as --inputs.
        EXPECT_EQ(rig.All<stream_status::DiDoChanged>().at(0).current, 5u);
        EXPECT_EQ(rig.All<stream_status::Privilege>().at(0).bits, 7u);
        const TStreamMgrConnectedInfo info = rig.Statuses(StreamStatus::Connected).at(0).connected;
        // The last element ties the video port to the transport: it is nonzero over UDP and zero
        // over HTTP.
        EXPECT_EQ(std::tuple(info.media, info.transport, info.audioCodec, info.videoCodec, info.videoPort != 0),
                  std::tuple(kMediaBoth, route.protocol, CodecId::Aac, route.jpeg ? CodecId::Jpeg : CodecId::Mpeg4,
                             route.protocol == Udp));
        EXPECT_STREQ(info.language, "EN");
        uint32_t videoBytes = 0, audioBytes = 0;
        IgnoreResult(StreamMgr_GetBitRate(rig.Connection(), &videoBytes, &audioBytes));
        EXPECT_GT(videoBytes, video.size());
        EXPECT_GT(audioBytes, BareAudio().size());

        ASSERT_TRUE(rig.Close());
        // A close asked for by the client must not be reported as a control channel that went
        // away.
        EXPECT_EQ(rig.Count(StreamStatus::ControlChannelClosed), 0u);
        EXPECT_TRUE(camera.WaitFor("SESSION ENDED"));
        // Over UDP there is no downstream connection whose end could be awaited, so the first half
        // settles the check.
        EXPECT_TRUE(route.protocol == Udp || camera.WaitFor("DOWNSTREAM CLOSED"));
        // On a proxied route the proxy's own log has to show the media request, which proves that
        // the media did not go around it.
        if (route.proxied)
            EXPECT_TRUE(proxy.Logged(camera.Url("/cgi-bin/downstream.cgi?SID=")));
        else
            EXPECT_TRUE(camera.WaitFor("TMX STOP_STREAM") && camera.WaitFor("TMX CLOSE TMX/1.0 ||"));
    }
}

// Ten G.729 frames of one repeated byte, behind their header.
Bytes TalkFrame(uint8_t filling)
{
    Bytes frame = FromHex("00000078 37323941 00 00 00 0000 00000001 0000 01 800A000A");
    // A G.729 frame is 10 bytes, so ten of them make 100. The filling tells one packet from the
    // next.
    frame.insert(frame.end(), 100, filling);
    return frame;
}

// The parsed frame is made from a view of the caller's bytes. If parsing fails, value_or sends an
// empty frame, so the test records the failure and does not read an empty optional.
Result SendTalk(StreamRig& rig, const Bytes& frame)
{
    const std::optional<MediaFrame> parsed = ParseMediaFrame(ByteView{frame});
    EXPECT_TRUE(parsed);
    return StreamMgr_SendTalkData(rig.Connection(), parsed.value_or(MediaFrame{}));
}

TEST(Session456K, TalkStartsAndStopsTwiceAndArrivesUnchanged)
{
    // GET runs over the plain control connection and POST over the tunnelled one, so two rounds
    // cover both pairs.
    for (const std::string method : {"GET", "POST"}) {
        Session session{"--tmx-talk " + method + (method == "POST" ? " --tmx-tunnel" : ""), Http};
        auto& [camera, rig] = session;
        ASSERT_TRUE(session.Play()) << rig.History();
        Bytes expected;
        // Counts on through both turns, so the second talk is expected to carry packets 3 to 5 and
        // not to begin again at 0.
        uint8_t sent = 0;
        for (size_t turn = 1; turn <= 2; ++turn) {
            ASSERT_EQ(StreamMgr_StartTalk(rig.Connection()), kOk);
            // Statuses add up over the session, so the second turn waits for the second
            // TalkStarted.
            ASSERT_TRUE(rig.WaitFor(StreamStatus::TalkStarted, turn)) << rig.History();
            for (int i = 0; i < 3; ++i, ++sent) {
                const Bytes frame = TalkFrame(sent);
                ASSERT_EQ(SendTalk(rig, frame), kOk);
                // The five bytes are length, sequence and kind. The talk frame has 24 bytes of
                // header and 100 of sound; with these five that makes 129, or 0x81.
                expected.insert(expected.end(), {0x00, 0x81, 0x00, sent, 0x10});
                expected.insert(expected.end(), frame.begin(), frame.end());
            }
            // All packets so far must have reached the camera before the stop, or the stop could
            // overtake the last of them.
            ASSERT_TRUE(camera.WaitFor("TALK PACKET", sent));
            IgnoreResult(StreamMgr_StopTalk(rig.Connection()));
            // Checked without a wait: TalkEnded has to be reported by the time StopTalk returns.
            EXPECT_EQ(rig.Count(StreamStatus::TalkEnded), turn);
        }
        EXPECT_TRUE(camera.WaitFor("UPSTREAM CLOSED", 2));
        EXPECT_TRUE(camera.WaitFor("TMX STOP_STREAM", 2));
        EXPECT_EQ(camera.Count(method + " /cgi-bin/upstream.cgi?SID="), 2u);
        EXPECT_EQ(camera.Count("TALK TOO EARLY"), 0u) << "talk before the camera's acknowledgement";
        EXPECT_EQ(ReadBytes(method + ".packets"), expected);
        // Asks for two pictures beyond those already here, so it fails if the end of talk has also
        // stopped the video.
        EXPECT_TRUE(rig.WaitForVideo(rig.Video().size() + 2)) << rig.History();
    }
}

TEST(Session456K, ARefusedTalkLeavesThePictureRunning)
{
    // The order must follow the faults below. Each of those works once, so the fourth attempt
    // meets no fault and the talk starts.
    const std::pair<int, StreamStatus> refusals[] = {{411, StreamStatus::TalkBusy},
                                                     {413, StreamStatus::TalkNotAllowed},
                                                     {410, StreamStatus::TalkEnded},
                                                     {200, StreamStatus::TalkStarted}};
    Session session{
        "--fault setup=411,path=up,times=1 --fault setup=413,path=up,times=1 --fault setup=410,path=up,times=1", Udp};
    StreamRig& rig = session.rig;
    ASSERT_TRUE(session.Play());
    for (const auto& [answer, status] : refusals) {
        ASSERT_EQ(StreamMgr_StartTalk(rig.Connection()), kOk);
        ASSERT_TRUE(rig.WaitFor(status)) << answer << ": " << rig.History();
    }
    EXPECT_TRUE(rig.WaitForVideo(rig.Video().size() + 2));
    // A second Connected would mean that a refused talk had made the whole session connect again.
    EXPECT_EQ(rig.Count(StreamStatus::Connected), 1u);
}

TEST(Session456K, EachRefusalClosesOnceAndTheNextConnectWorks)
{
    // The statuses between the server's greeting (12 16) and the close (11). The control declines every question.
    const struct {
        // statuses holds just the part of the history that differs. For setup=410 it is "13",
        // which makes the full history "12 16 13 11"; an empty one makes "12 16 11".
        const char* fault;
        const char* statuses;
        StreamProtocol protocol = Http;
        bool waitsInVain = false;
    } refusals[] = {
        {"setup=410", "13"},
        {"setup=414", "13"},
        {"setup=420", "5", Udp},
        {"setup=430", ""},
        {"setup=431", ""},
        {"setup=401", ""},
        {"setup=500", ""},
        {"channel=421", "10:8006000C"},
        {"channel=422", "5", Udp},
        {"channel=440", ""},
        {"start=404", ""},
        {"instead=VER_NOT_SUPPORT", "10:80060009"},
        {"instead=START_STREAM_ACK", ""},
        {"instead=", "", Http, true},
        {"refuse=503,path=downstream", "21"},
    };
    // The flag flips before its first use, so the first case is tunnelled, the second is not, and
    // so on. Each fault is tried in one of the two modes; moving a case changes the mode of those
    // after it.
    for (bool tunnel = false; const auto& refusal : refusals) {
        SCOPED_TRACE(refusal.fault);
        tunnel = !tunnel;
        Session session{Format("--fault %s,times=1 %s", refusal.fault, tunnel ? "--tmx-tunnel" : ""), refusal.protocol};
        auto& [camera, rig] = session;
        rig.onStatus = [](const ReceivedStatus&) { return kFailed; };
        // Only the case where no answer comes gets a short first timeout. The others keep a long
        // one, so that they close because of the refusal and not because time ran out.
        EXPECT_EQ(kOk, rig.SetTimeouts(refusal.waitsInVain ? 2 : 60, 60));
        ASSERT_EQ(rig.Connect(), kOk);
        ASSERT_TRUE(rig.WaitFor(StreamStatus::Closed)) << rig.History();
        // The camera must have finished with the refused session before the next connect.
        EXPECT_TRUE(camera.WaitFor("SESSION ENDED"));
        // The whole history is compared, so a second close or a stray status fails the test too.
        EXPECT_EQ(rig.History(), Format("12 16 %s%s11", refusal.statuses, *refusal.statuses ? " " : ""));

        // Puts the long timeout back, since the case that waits in vain has shortened it for this
        // same rig.
        EXPECT_EQ(kOk, rig.SetTimeouts(60, 60));
        EXPECT_TRUE(session.Play()) << rig.History();
        // The refused attempt did end in Closed, so a count of 0 shows that the records begin anew
        // with each connect.
        EXPECT_EQ(rig.Count(StreamStatus::Closed), 0u);
    }
}

TEST(Session456K, ARefusalOfUdpAndOfSoundLeadsToVideoOverHttp)
{
    // Each fault works once: the first setup is refused with 420, the second with 412, and the
    // third goes through as video over HTTP.
    Session session{"--fault setup=420,times=1 --fault setup=412,times=1", Udp};
    ASSERT_TRUE(session.Play()) << session.rig.History();
    const auto info = session.rig.Statuses(StreamStatus::Connected).at(0).connected;
    EXPECT_EQ(std::pair(info.media, info.transport), std::pair(kMediaVideo, Http));
}

TEST(Session456K, ARefusalThatOutlastsItsRemedyEndsTheConnection)
{
    const std::pair<int, StreamStatus> refusals[] = {{420, StreamStatus::ProtocolRolling},
                                                     {410, StreamStatus::AudioNotAvailable}};
    for (const auto& [answer, question] : refusals) {
        // Without times=1 the refusal stays, so the changed second attempt meets it again. The
        // question may be asked once only; after that the connection must fail and not go round in
        // circles.
        Session session{Format("--fault setup=%d", answer), Udp};
        ASSERT_EQ(session.rig.Connect(), kOk);
        ASSERT_TRUE(session.rig.WaitFor(StreamStatus::Closed)) << answer;
        EXPECT_EQ(session.rig.Count(question), 1u) << session.rig.History();
        EXPECT_EQ(session.rig.Count(StreamStatus::Failure), 1u) << session.rig.History();
    }
}

TEST(Session456K, ACameraWithoutSoundStaysOnUdp)
{
    Session session{"--tmx-no-audio", Udp};
    ASSERT_TRUE(session.Play()) << session.rig.History();
    const auto info = session.rig.Statuses(StreamStatus::Connected).at(0).connected;
    // Unlike a refused setup, a camera that has no sound costs only the sound; the transport stays
    // as it was asked for.
    EXPECT_EQ(std::pair(info.media, info.transport), std::pair(kMediaVideo, Udp));
}

TEST(Session456K, ACameraGivenByNameIsReachedOverUdpRunAfterRun)
{
    Session session{"", Udp};
    session.rig.param.host = "localhost";
    // The second run uses the same rig again, so whatever the first did with the name must not
    // spoil the next connect.
    for (int run = 0; run < 2; ++run) {
        ASSERT_TRUE(session.Play()) << session.rig.History();
        EXPECT_EQ(session.rig.Statuses(StreamStatus::Connected).at(0).connected.transport, Udp);
        ASSERT_TRUE(session.rig.Close());
    }
}

TEST(Session456K, BrokenMediaEndsTheConnection)
{
    // Each case lets three pictures through and then goes wrong. The last one has no broken
    // connection to notice: over UDP the packets just stop coming.
    const std::pair<const char*, StreamProtocol> cases[] = {
        {"--fault cut=3", Http}, {"--fault garbage=3", Http}, {"--fault stall=3", Http}, {"--frames 3", Udp}};
    for (const auto& [options, protocol] : cases) {
        SCOPED_TRACE(options);
        Session session{options, protocol};
        // The second timeout is short because a stall and a silent UDP stream can be noticed only
        // by waiting.
        EXPECT_EQ(kOk, session.rig.SetTimeouts(60, 3));
        ASSERT_TRUE(session.Play());
        ASSERT_TRUE(session.rig.WaitFor(StreamStatus::Closed));
        EXPECT_EQ(session.rig.Video().size(), 3u);
        // Even after broken media the camera has to be told of the close on the control
        // connection.
        EXPECT_TRUE(session.camera.WaitFor("TMX CLOSE TMX"));
    }
}

TEST(Session456K, StopsAndTalkAtRandomMoments)
{
    // The fixed seed gives the same pauses in each run, though threads may still meet them
    // differently.
    std::mt19937 random{456};
    // The inner draw picks a limit from 1 to 64 and the outer one a pause below it: an inner 3
    // gives 0 to 7. Short pauses are thus more frequent than long ones, with 63 as the longest.
    const auto pause = [&] { OSThread_Sleep(random() % (1u << random() % 7)); };
    for (const char* control : {"", "--tmx-tunnel"}) {
        Session session{control, Http};
        StreamRig& rig = session.rig;
        for (int turn = 0; turn < 30; ++turn) {
            rig.param.protocol = turn % 2 ? Http : Udp;
            ASSERT_EQ(rig.Connect(), kOk);
            pause();
            // The connection may not be up yet, so either answer will do. What counts is that
            // Close works from any state and reports Closed exactly once.
            IgnoreResult(StreamMgr_StartTalk(rig.Connection()));
            pause();
            ASSERT_TRUE(rig.Close()) << rig.History();
            ASSERT_EQ(rig.Count(StreamStatus::Closed), 1u);
        }

        // The last turn above was odd, so the protocol is still HTTP for the talk that follows.
        ASSERT_TRUE(session.Play());
        for (int turn = 0; turn < 30; ++turn) {
            // Here the result does count: a new talk must be accepted however shortly before it
            // the last one was stopped.
            ASSERT_EQ(StreamMgr_StartTalk(rig.Connection()), kOk) << rig.History();
            pause();
            IgnoreResult(StreamMgr_StopTalk(rig.Connection()));
        }
        // No talk packet has been sent before this point, so the first one in the camera's log
        // proves that the last start works after all the stops. Frames are sent without waiting
        // for TalkStarted and must be accepted all the same.
        ASSERT_EQ(StreamMgr_StartTalk(rig.Connection()), kOk);
        EXPECT_TRUE(WaitUntil([&] {
            EXPECT_EQ(kOk, SendTalk(rig, TalkFrame(0)));
            return session.camera.Count("TALK PACKET") != 0;
        })) << rig.History();
        EXPECT_EQ(rig.Count(StreamStatus::Closed), 0u);
    }
}

// The stream manager never asks for alerts, nor for talk from the start, so this owner takes its place.
class DirectOwner final : public ScConnOwner {
public:
    // Keeps the last alert and audio mode. The media is compared for equality, so the Connected of
    // the video stream does not set the event.
    Result OnEvent(const ScEvent& event) override
    {
        if (const auto* told = std::get_if<sc_event::Alert>(&event))
            alert = told->alert;
        if (const auto* told = std::get_if<sc_event::AudioMode>(&event))
            audioMode = told->mode;
        if (const auto* connected = std::get_if<sc_event::Connected>(&event);
            connected && connected->stream.media == kMediaTalk)
            talking.Set();
        return kOk;
    }
    // This owner lends no buffer, drops what it is handed and has no talk to offer; the test looks
    // at events and commands alone.
    THttpRecvBuffer* LendBuffer(MediaKind) override { return nullptr; }
    void OnData(MediaKind, THttpRecvBuffer&, PacketHeader) override {}
    void OnPacket(MediaKind, const MediaPacket&) override {}
    void OnRtp(MediaKind, const ReceivedRtp&) override {}
    THttpRecvBuffer* PullTalkPacket() override { return nullptr; }
    void ReturnTalkPacket(THttpRecvBuffer&) override {}

    // Filled in by OnEvent; the test reads this and audioMode only after its wait on talking.
    TWyndrelAlertInfo alert;
    ServerAudioMode audioMode{};
    Event talking;
};

TEST(Session456K, CommandsGoOutAndAlertsComeIn)
{
    const SimulatedCamera camera{CameraOptions("--tmx-say 'ALERT_MSG TMX/1.0|AlertMsg: md;2=40,nosignal' "
                                               "--tmx-say 'SVR_BROADCAST TMX/1.0|AudioMode: halfduplex'")};
    EXPECT_EQ(kOk, StreamMgr_RegisterModules());
    // Declared before the instance, because the connection keeps a pointer to it until SC_Deinit
    // at the end.
    DirectOwner owner;
    HSCInstance instance = nullptr;
    ASSERT_EQ(SC_Initial(&instance, kSCVersion, 1), kOk);
    const HSCConn conn = SC_CreateConnection(instance);
    EXPECT_EQ(kOk, SC_SetupConnection(instance, conn,
                                      {.host = "127.0.0.1",
                                       .httpPort = camera.Port(),
                                       .mediaUrl = "/cgi-bin/control.cgi",
                                       .rxUrl = "/cgi-bin/downstream.cgi",
                                       .txUrl = "/cgi-bin/upstream.cgi",
                                       .family = ServerFamily::Server456K,
                                       .media = kMediaVideo | kMediaTalk,
                                       .videoCodecs = {CodecId::Mpeg4},
                                       .talkCodecs = {CodecId::G729A},
                                       .owner = &owner}));
    // The connection is set up but not started, so a command must be refused.
    EXPECT_EQ(SC_SendCommand(instance, conn, {ScCommandCode::ForceIntra}), kScErrNotRunning);
    EXPECT_EQ(SC_StartConnection(instance, conn), kOk);
    EXPECT_TRUE(owner.talking.Wait(static_cast<uint32_t>(kPatience.count())));
    // "md;2=40" puts 40 into the third motion entry, index 2, and leaves the others at 0.
    EXPECT_EQ(owner.alert, (TWyndrelAlertInfo{.motion = {0, 0, 40}, .noSignal = true}));
    EXPECT_EQ(owner.audioMode, ServerAudioMode::HalfDuplex);
    // Talk was already part of the media asked for at setup, so it is running and cannot be
    // started again.
    EXPECT_EQ(SC_StartTalk(instance, conn), kScErrRunning);

    using enum ScCommandCode;
    // The numbers are bit masks: 5 has bits 0 and 2 set and becomes "di;0;2", 2 has bit 1 and
    // becomes "md;1", and 8 has bit 3 and becomes "di;3". The flag adds "nosignal". RestartAlerts
    // has to come straight after the first start, whose choice it repeats.
    for (const ScCommand& command : {ScCommand{StartAlerts, true, 5, 2},
                                     {RestartAlerts},
                                     {StartAlerts, false, 8},
                                     {StopAlerts},
                                     {ForceIntra},
                                     {PacketLoss}})
        EXPECT_EQ(SC_SendCommand(instance, conn, command), kOk);
    EXPECT_EQ(SC_SendCommand(instance, conn, {ScCommandCode{6}}), kErrBadArgument);
    // The last command sent, so once it is in the log the earlier ones are too, and the checks
    // below need no wait of their own.
    EXPECT_TRUE(camera.WaitFor("TMX PACKET_LOSS TMX/1.0 ||"));
    // Two of them: one from the first start and one from the restart.
    EXPECT_EQ(camera.Count("TMX START_ALERT_MSG TMX/1.0 |AlertMsg: md;1,di;0;2,nosignal||"), 2u);
    EXPECT_THAT(camera.Log(), IsSupersetOf({"TMX START_ALERT_MSG TMX/1.0 |AlertMsg: di;3,||",
                                            "TMX STOP_ALERT_MSG TMX/1.0 ||", "TMX FORCE_INTRA TMX/1.0 ||"}));
    IgnoreResult(SC_Deinit(&instance));
}

} // namespace
} // namespace korvane::test
