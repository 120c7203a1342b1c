// The 7K family against GStreamer's RTSP server.
#include "foundation/base/text.h"
#include "foundation/os/clock.h"
#include "rtsp_rig.h"
#include "streaming/client/streamingclient.h"
#include "streaming/rtsp/rtsp_client.h"
#include "support/camera/simulated_camera.h"
#include "support/peers/scripted_server.h"

#include <thread>
#include <utility>

namespace korvane::test {
namespace {

// Connects the stream manager to RTSP servers, scripted answers and a simulated camera, and checks
// the frames and statuses that come back. Most tests start a server, build a rig on its port,
// change param or targetPort before Connect, and wait until enough media has arrived. Payloads are
// then matched against the packets the server lists, which turns each frame into a position in the
// clip. That position shows loss, repetition, splicing, seeking and wrong time stamps. Media and
// statuses arrive while the test runs, so a check that needs them waits first.
constexpr int kFrameMs = 100;
constexpr int kFramesPerKeyFrame = 10;

// Frame i must be packet i, so one lost or swapped frame fails. Video frames 0, 10, 20 and so on
// are key frames and carry the configuration in front, which makes them longer than their packet;
// that is why the end of the payload is compared and the size is checked apart. Audio frames all
// count as key frames but carry nothing extra.
void ExpectTheClipFromItsStart(const std::vector<ReceivedFrame>& frames, const std::vector<Bytes>& packets)
{
    for (size_t i = 0; i < frames.size(); ++i) {
        const bool isVideo = frames[i].info.codec == CodecId::Mpeg4;
        const bool isKey = isVideo && i % kFramesPerKeyFrame == 0;
        // With more frames than packets, at() throws and the test fails, so the plain index on the
        // next line stays in range.
        ASSERT_TRUE(AsText(frames[i].payload).ends_with(AsText(packets.at(i)))) << i;
        ASSERT_EQ(frames[i].payload.size() > packets[i].size(), isKey) << "configuration in front of " << i;
        ASSERT_EQ(frames[i].info.type, isVideo && !isKey ? FrameType::Predicted : FrameType::Key) << i;
    }
}

class RtspTransports : public testing::TestWithParam<StreamProtocol> {};

TEST_P(RtspTransports, DeliverTheClipAcrossBothWrapsAndTearDown)
{
    // RTP sequence numbers have 16 bits, so counting from 65525 wraps after about 11 packets. Time
    // stamps have 32 bits, which leaves 4294967296 - 4294960000 = 7296 ticks, less than one 100 ms
    // frame at the usual 90 kHz video clock. Waiting for 15 frames takes the video past both
    // wraps.
    RtspServer server{{.payloader = "seqnum-offset=65525 timestamp-offset=4294960000"}};
    RtspRig rig{server.Port(), GetParam()};
    ASSERT_EQ(rig.Connect(), kOk);
    ASSERT_TRUE(rig.WaitForVideo(15) && rig.WaitForAudio(15)) << rig.History();
    uint32_t videoBytes = 0;
    uint32_t audioBytes = 0;
    IgnoreResult(StreamMgr_GetBitRate(rig.Connection(), &videoBytes, &audioBytes));
    ASSERT_TRUE(rig.Close());

    // The history is compared whole, so an extra, missing or reordered status fails as well as a
    // wrong one.
    EXPECT_EQ(rig.History(), "24 25 0 2 7 11");
    const TStreamMgrConnectedInfo connected = rig.Statuses(StreamStatus::Connected).at(0).connected;
    EXPECT_EQ(connected.transport, GetParam());
    EXPECT_EQ(connected.videoCodec | connected.audioCodec, CodecId::Mpeg4 | CodecId::Aac);
    EXPECT_GT(videoBytes, audioBytes);
    EXPECT_GT(audioBytes, 0u);

    const auto video = rig.Video();
    ExpectTheClipFromItsStart(video, server.Packets('v'));
    ExpectTheClipFromItsStart(rig.Audio(), server.Packets('a'));
    EXPECT_EQ(video[0].info.width, 176u);
    EXPECT_EQ(rig.Audio()[0].info.sampleRate, 16000u);
    // The clock is read after the session has closed, so the tolerance has to cover the time the
    // clip took to arrive too.
    EXPECT_NEAR(TimeOf(video[0]), OSTime_GetUtcMs(), kPatience.count());
    // Until its own sender report, video is stamped from when its first packet arrived. The first report of either
    // medium moves both onto the sender's clock, and video's own report then corrects what its arrival got wrong:
    // on a busy machine each may show as one uneven step, and nothing else may.
    int oddSteps = 0;
    // Counting begins with the step from frame 1 to frame 2; the first step only has to be other
    // than zero, which is checked below. A step of 108 ms passes as even, one of 125 ms counts as
    // odd.
    for (size_t i = 2; i < video.size(); ++i)
        oddSteps += std::abs(TimeOf(video[i]) - TimeOf(video[i - 1]) - kFrameMs) > 10;
    EXPECT_LE(oddSteps, 2);
    EXPECT_NE(TimeOf(video[1]), TimeOf(video[0]));
    // The count is polled because the server may note the request only after Close has returned.
    // Over HTTP no count is asked for.
    EXPECT_TRUE(GetParam() == StreamProtocol::Http || WaitUntil([&] { return server.Count("TEARDOWN") == 1; }));
}

INSTANTIATE_TEST_SUITE_P(, RtspTransports,
                         testing::Values(StreamProtocol::Udp, StreamProtocol::Tcp, StreamProtocol::Http,
                                         StreamProtocol::RtspMulticast));

TEST(RtspStream, AmrArrivesInTheStorageFormat)
{
    RtspServer server{{.audio = RtspAudio::Amr}};
    RtspRig rig{server.Port(), StreamProtocol::Tcp, kMediaAudio};
    ASSERT_EQ(rig.Connect(), kOk);
    ASSERT_TRUE(rig.WaitForAudio(25)) << rig.History();
    EXPECT_EQ(rig.Statuses(StreamStatus::Connected).at(0).connected.audioCodec, CodecId::Gamr);
    // Only audio was asked for, so a second SETUP would mean that video was set up regardless.
    EXPECT_EQ(server.Count("SETUP"), 1u);

    // The payloads follow the file's magic unchanged, so the result decodes only if each frame
    // still begins with the header byte that the AMR storage format puts before it.
    std::string file = "#!AMR\n";
    for (const ReceivedFrame& frame : rig.Audio()) {
        ASSERT_EQ(frame.info.codec, CodecId::Samr);
        file += AsText(frame.payload);
    }
    WriteText("heard.amr", file);
    // sox prints its statistics on stderr, hence the redirection before awk. The tone has to come
    // out between 400 and 480 Hz. If no figure is printed, std::stoi throws, which fails the test
    // too.
    EXPECT_NEAR(std::stoi(Output("ffmpeg -v error -xerror -i heard.amr -ss 0.1 -f wav - | sox -t wav - -n stat 2>&1 | "
                                 "awk '/Rough/ {print $3}'")),
                440, 40);
}

TEST(RtspStream, LogsInAndFailsOnceWithAWrongPassword)
{
    for (const char* scheme : {"basic", "digest"}) {
        SCOPED_TRACE(scheme);
        RtspServer server{{.login = scheme}};
        RtspRig rig{server.Port(), StreamProtocol::Udp};
        rig.param.user = kRtspUser;
        rig.param.password = "wrong";
        // Connect returns kOk even with the wrong password: it only starts the attempt, and the
        // refusal arrives later as a status.
        ASSERT_EQ(rig.Connect(), kOk);
        ASSERT_TRUE(rig.WaitFor(StreamStatus::Closed));
        EXPECT_EQ(rig.History(), "1 11");

        // The same rig is used again, so a refused login must leave nothing behind that stops the
        // next one.
        rig.param.password = kRtspPassword;
        ASSERT_EQ(rig.Connect(), kOk);
        EXPECT_TRUE(rig.WaitForVideo(2)) << rig.History();
    }
}

// The server lists GET_PARAMETER among its methods, and takes it as the keep-alive of every transport.
TEST(RtspStream, SessionsOutliveTheServersTimeout)
{
    RtspServer live{{.sessionTimeoutSeconds = 3}};
    RtspServer recording{{.recording = true, .sessionTimeoutSeconds = 3}};
    RtspRig udp{live.Port(), StreamProtocol::Udp};
    RtspRig tcp{live.Port(), StreamProtocol::Tcp};
    RtspRig multicast{live.Port(), StreamProtocol::RtspMulticast};
    RtspRig tunnel{live.Port(), StreamProtocol::Http};
    RtspRig paused{recording.Port(), StreamProtocol::Udp};
    EXPECT_EQ(kOk, paused.SetTimeouts(5, 5));
    const std::initializer_list<RtspRig*> rigs = {&udp, &tcp, &multicast, &tunnel, &paused};
    for (RtspRig* rig : rigs) {
        ASSERT_EQ(rig->Connect(), kOk);
        ASSERT_TRUE(rig->WaitForVideo(1)) << rig->History();
    }
    ASSERT_EQ(StreamMgr_RtspPause(paused.Connection()), kOk);
    // This is five times the server's 3 s session timeout, so a session whose keep-alives had
    // stopped would have expired before the checks below.
    std::this_thread::sleep_for(15s);
    ASSERT_EQ(StreamMgr_RtspPlay(paused.Connection()), kOk);
    for (RtspRig* rig : rigs) {
        EXPECT_TRUE(rig->WaitForMoreVideo(5)) << rig->History();
        // A single Connected status shows that the video went on in the old session and not after
        // a new connection.
        EXPECT_EQ(rig->Count(StreamStatus::Connected), 1u);
    }
    // Four sessions, each named about every 1.5 s.
    EXPECT_GE(live.Count("GET_PARAMETER"), 4u * 15 / 2);
    // The division gives 7. At one request every 1.5 s about 10 are due in 15 s, so the bound
    // leaves room for a slow machine.
    EXPECT_GE(recording.Count("GET_PARAMETER"), 15u / 2);
}

TEST(RtspStream, RecordingResumesWhereItWasPausedAndSeeks)
{
    RtspServer server{{.recording = true}};
    const std::vector<Bytes> packets = server.Packets('v');
    for (const StreamProtocol protocol : {StreamProtocol::Udp, StreamProtocol::Tcp}) {
        RtspRig rig{server.Port(), protocol};
        ASSERT_EQ(rig.Connect(), kOk);
        ASSERT_TRUE(rig.WaitForVideo(1)) << rig.History();
        EXPECT_EQ(rig.All<stream_status::PlaybackRange>().at(0).endSeconds, 90u);

        // Gives the index of the first frame after a pause, and of the last before it.
        const auto pauseThen = [&](auto goOn) {
            EXPECT_TRUE(rig.WaitForMoreVideo(23)) << rig.History();
            EXPECT_EQ(StreamMgr_RtspPause(rig.Connection()), kOk);
            EXPECT_TRUE(rig.WaitForState(ERtspClientState::Paused));
            // Frames already on their way get time to arrive before seen is taken. Otherwise the
            // frame at that index could be one from before the pause.
            std::this_thread::sleep_for(300ms);
            const size_t seen = rig.Video().size();
            EXPECT_EQ(goOn(), kOk);
            EXPECT_TRUE(rig.WaitForVideo(seen + 1)) << rig.History();
            return std::pair{IndexIn(packets, rig.Video().at(seen)), IndexIn(packets, rig.Video().at(seen - 1))};
        };
        for (int round = 0; round < 2; ++round) {
            const auto [after, before] = pauseThen([&] { return StreamMgr_RtspPlay(rig.Connection()); });
            // Playing may resume at an earlier key frame but must not skip. With 47 as the last
            // frame before the pause, 26 to 48 is accepted: up to 21 frames back, or just the next
            // one.
            EXPECT_NEAR(after, before - kFramesPerKeyFrame, kFramesPerKeyFrame + 1);
        }
        // The position counts in ten-thousandths of the recording: 5000 of its 90 s is 45 s, which
        // is frame 450 at 100 ms each. The window of 440 to 450 also admits the key frame before
        // it.
        EXPECT_NEAR(pauseThen([&] { return StreamMgr_RtspSeek(rig.Connection(), 5000); }).first, 445, 5);

        ASSERT_EQ(StreamMgr_RtspSeek(rig.Connection(), 2000), kOk);
        // Position 2000 is 18 s into the recording, so second 19 is soon reached. This seek is
        // made while playing, without a pause first.
        EXPECT_TRUE(WaitUntil([&] { return rig.Video().back().info.seconds == 19; }));
        EXPECT_NEAR(TimeOf(rig.Audio().back()), TimeOf(rig.Video().back()), 1000);
        // Stamps must follow the place in the recording, not the time of arrival, across every
        // pause and seek above. Frame 445 has to be stamped 44500 ms, give or take 100. A frame
        // that matches no packet has index -1 and fails with any stamp above zero.
        for (const ReceivedFrame& frame : rig.Video())
            ASSERT_NEAR(TimeOf(frame), IndexIn(packets, frame) * kFrameMs, kFrameMs);
    }
}

TEST(RtspStream, AChangeOfSpeedPlaysTheRecordingFromItsStart)
{
    RtspServer server{{.audio = RtspAudio::None, .recording = true}};
    const std::vector<Bytes> packets = server.Packets('v');
    RtspRig rig{server.Port(), StreamProtocol::Tcp, kMediaVideo};
    ASSERT_EQ(rig.Connect(), kOk);
    ASSERT_TRUE(rig.WaitForVideo(3)) << rig.History();
    ASSERT_EQ(StreamMgr_SetOption(rig.Connection(), stream_option::PlaybackSpeed{2, 1}), kOk);
    const auto isFirst = [&](const ReceivedFrame& frame) { return IndexIn(packets, frame) == 0; };
    // The first packet was seen once after connecting. Seeing it a second time shows that the new
    // speed began the recording again.
    EXPECT_TRUE(WaitUntil([&] { return std::ranges::count_if(rig.Video(), isFirst) == 2; })) << rig.History();
    EXPECT_TRUE(rig.WaitForMoreVideo(5)) << rig.History();
}

TEST(RtspStream, PlaysOverIpv6)
{
    RtspServer server{{.address = "::"}};
    for (const StreamProtocol protocol : {StreamProtocol::Udp, StreamProtocol::Tcp, StreamProtocol::Http}) {
        RtspRig rig{server.Port(), protocol};
        rig.param.host = "::1";
        ASSERT_EQ(rig.Connect(), kOk);
        ASSERT_TRUE(rig.WaitForVideo(2) && rig.WaitForAudio(2)) << rig.History();
        // The transport reported must be the one asked for, so success after rolling to another
        // doesn't count.
        EXPECT_EQ(rig.Statuses(StreamStatus::Connected).at(0).connected.transport, protocol);
    }
}

// Which picture after `after` the frame holds, whole or without some of its packets, or -1. The configuration that
// stands in front of a key frame is no part of the picture.
int PictureIn(const std::vector<Bytes>& pictures, const ReceivedFrame& frame, int after)
{
    // This looks through all pictures, not only those past `after`, so a repeated or late whole
    // picture returns its old index and the caller's ordering check catches it.
    if (const int whole = IndexIn(pictures, frame); whole >= 0)
        return whole;
    std::string_view payload = AsText(frame.payload);
    // Everything before the first B6 start code is dropped. If there is none, find gives npos, min
    // cuts that down to the whole size, and the empty payload that remains matches no picture.
    if (payload.starts_with(std::string_view{"\0\0\1\xB0", 4}))
        payload.remove_prefix(std::min(payload.size(), payload.find(std::string_view{"\0\0\1\xB6", 4})));
    // Tells whether the payload is the picture with bytes left out but none moved or added. Each
    // picture byte equal to the next unmatched payload byte advances matched. A picture ABCDE
    // holds ABE, with 3 of 3 matched, but not AEB, which stops at 2.
    const auto holds = [&](const Bytes& picture) {
        size_t matched = 0;
        for (const uint8_t byte : picture)
            matched += matched < payload.size() && static_cast<uint8_t>(payload[matched]) == byte;
        return !payload.empty() && matched == payload.size();
    };
    // What is left of a damaged picture may fit more than one, so the search begins past the last
    // picture found and takes the nearest.
    for (int index = after + 1; index < std::ssize(pictures); ++index) {
        if (holds(pictures[index]))
            return index;
    }
    return -1;
}

// A picture that lost a packet over UDP still comes, without it; but no frame joins two pictures.
TEST(RtspStream, NoPictureIsSplicedThroughAFaultyProxy)
{
    // The small packet size spreads larger pictures over several packets, so a loss can take a
    // part out of one.
    RtspServer server{{.payloader = "mtu=500"}};
    RtspRelay relay{server, "--split"};
    const std::vector<Bytes> packets = server.Packets('v');
    for (const StreamProtocol protocol : {StreamProtocol::Udp, StreamProtocol::Tcp}) {
        // Nobody listens at the port in the URL.
        RtspRig rig{FreePort(), protocol};
        EXPECT_EQ(kOk, StreamMgr_SetOption(rig.Connection(), stream_option::RtspProxySwitch{true}));
        EXPECT_EQ(kOk, StreamMgr_SetOption(rig.Connection(), stream_option::RtspProxy{"127.0.0.1", relay.Port()}));
        ASSERT_EQ(rig.Connect(), kOk);
        ASSERT_TRUE(rig.WaitForVideo(25) && rig.WaitForAudio(25)) << rig.History();
        EXPECT_EQ(rig.Count(StreamStatus::ProtocolRolling), 0u);

        const auto video = rig.Video();
        int last = -1;
        size_t damaged = 0;
        for (const ReceivedFrame& frame : video) {
            const int picture = PictureIn(packets, frame, last);
            // No match gives -1, and last starts at -1, so this one check rejects unknown,
            // repeated and out-of-order pictures while still accepting picture 0.
            ASSERT_GT(picture, last);
            damaged += IndexIn(packets, frame) < 0;
            last = picture;
        }
        // Loss shows either as a damaged frame or as a picture that is missing altogether: if the
        // last picture is 29 but only 28 frames came, two of the 30 are gone. UDP must lose some,
        // or the test would prove nothing about splicing; TCP must lose none.
        const bool lostAny = damaged != 0 || last + 1 > std::ssize(video);
        EXPECT_EQ(lostAny, protocol == StreamProtocol::Udp) << "whether packets were lost";
        const std::vector<Bytes> units = server.Packets('a');
        for (const ReceivedFrame& frame : rig.Audio())
            ASSERT_NE(IndexIn(units, frame), -1);
    }
}

TEST(RtspStream, RollsOnUntilATransportBringsMedia)
{
    RtspServer server;
    RtspRelay relay{server, "--udp block"};
    // The relay blocks UDP, so the session can be set up but its media doesn't arrive.
    RtspRig blocked{relay.Port(), StreamProtocol::Udp};
    RtspRig refused{server.Port(), StreamProtocol::Tcp};
    // Nobody listens at the target port, so RTSP over TCP cannot connect. The rig's own port still
    // leads to the server, and that is where HTTP gets through.
    refused.targetPort = FreePort();
    // This is the reverse: the port that the description is fetched from is dead, and only the
    // target port reaches the RTSP server.
    RtspRig undescribed{FreePort(), StreamProtocol::Multicast};
    undescribed.targetPort = server.Port();

    for (const auto& [rig, expected] :
         {std::pair{&blocked, StreamProtocol::Tcp}, std::pair{&refused, StreamProtocol::Http},
          std::pair{&undescribed, StreamProtocol::RtspMulticast}}) {
        ASSERT_EQ(rig->Connect(), kOk);
        ASSERT_TRUE(rig->WaitForVideo(2)) << rig->History();
        ASSERT_TRUE(rig->Close());
        EXPECT_EQ(rig->Count(StreamStatus::ProtocolRolling), 1u) << rig->History();
        // The last Connected status is the one that counts, as a transport that brought no media
        // may have reported one before it.
        EXPECT_EQ(rig->Statuses(StreamStatus::Connected).back().connected.transport, expected);
        EXPECT_EQ(rig->Count(StreamStatus::Closed), 1u);
    }
}

// A description fetched over HTTP may be as large as one over RTSP, 64 KB: cameras describe their metadata at length.
TEST(RtspStream, JoinsTheGroupOfADescriptionFetchedOverHttp)
{
    const RtspServer clipSource;
    // exec puts ffmpeg in the shell's place, so the process that Peer started is ffmpeg itself.
    // -re sends at the clip's own pace, and -an leaves out the sound, which is why
    // AudioNotAvailable is expected below.
    const Peer sender{"exec ffmpeg -v error -re -i " + clipSource.Clip() +
                      " -an -c copy -f rtp -sdp_file group.sdp 'rtp://239.255.1.1:5500?ttl=1'"};
    // The file may exist for a moment before anything is written to it.
    ASSERT_TRUE(WaitUntil([] { return Exists("group.sdp") && !ReadText("group.sdp").empty(); }));
    const std::string description = ReadText("group.sdp");
    const size_t media = description.find("m=");
    ASSERT_NE(media, description.npos) << description;
    constexpr size_t kLargeDescription = 60 * 1024;
    std::string notes;
    while (description.size() + notes.size() < kLargeDescription)
        notes += "a=x-metadata-note:" + std::string(100, 'n') + "\r\n";

    // The notes go in front of the first media line, so they belong to the whole session and leave
    // the media sections as they were. The second text is a little over 60 KB, just under the
    // limit.
    for (const std::string& text : {description, description.substr(0, media) + notes + description.substr(media)}) {
        SCOPED_TRACE(text.size());
        const ScriptedServer web{"HTTP/1.0 200 OK\r\n\r\n" + text};
        RtspRig rig{web.Port(), StreamProtocol::Multicast};
        ASSERT_EQ(rig.Connect(), kOk);
        ASSERT_TRUE(rig.WaitForVideo(5)) << rig.History();
        EXPECT_GE(rig.Count(StreamStatus::AudioNotAvailable), 1u);
        EXPECT_EQ(rig.Statuses(StreamStatus::Connected).at(0).connected.media, kMediaVideo);
        EXPECT_EQ(rig.Count(StreamStatus::ProtocolRolling), 0u);
        // The rig joins a stream already running, so it isn't known which packet comes fifth, only
        // that it must be one of the clip's.
        EXPECT_NE(IndexIn(clipSource.Packets('v'), rig.Video()[4]), -1);
        // The group is received without an RTSP session, so there is nothing that could seek.
        EXPECT_EQ(StreamMgr_RtspSeek(rig.Connection(), 0), kScErrNotHandled);
    }
}

TEST(RtspStream, ADetectedCameraSendsTimeMotionAndTextInItsExtensions)
{
    const uint16_t rtspPort = FreePort();
    const SimulatedCamera camera{Format("--family 7k --no-sysinfo --serve-rtsp --rtsp-port %u --stamp-time 1500000000 "
                                        "--motion 15 --inputs 1 --text Yard",
                                        rtspPort)};
    for (const auto& [stream, protocol, width] :
         {std::tuple{0u, StreamProtocol::Udp, 320u}, std::tuple{1u, StreamProtocol::Http, 176u}}) {
        // A plain StreamRig is used, which sets neither a model nor the RTSP port, so both have to
        // be found out from the camera.
        StreamRig rig{camera.Port()};
        rig.param.protocol = protocol;
        rig.param.media = kMediaBoth;
        EXPECT_EQ(kOk, StreamMgr_SetOption(rig.Connection(), stream_option::StreamIndex{stream}));
        ASSERT_EQ(rig.Connect(), kOk);
        ASSERT_TRUE(rig.WaitForVideo(3) && rig.WaitForAudio(3)) << rig.History();

        const ReceivedFrame picture = rig.Video()[0];
        EXPECT_EQ(picture.info.width, width);
        EXPECT_EQ(picture.info.seconds, 1500000000u);
        EXPECT_EQ(picture.info.motion[0], (MotionWindow{true, true, 100, 16, 16, 96, 64}));
        ASSERT_GE(rig.Count(StreamStatus::DiDoChanged), 1u);
        EXPECT_LE(rig.Count(StreamStatus::DiDoChanged), 2u) << "sound without inputs may come first";
        // The last change is checked because an earlier one may come from sound that carries no
        // inputs.
        EXPECT_EQ(rig.All<stream_status::DiDoChanged>().back().current, 1u);
        EXPECT_EQ(rig.Audio()[0].info.codec, CodecId::Aac);
        EXPECT_EQ(rig.Audio()[0].info.seconds, 1500000000u);
        ASSERT_EQ(rig.Count(StreamStatus::ServerText), 1u);
        EXPECT_EQ(rig.Statuses(StreamStatus::ServerText)[0].text, "Yard");
    }
}

TEST(RtspStream, ADisconnectAtAnyMomentGivesOneClose)
{
    const uint16_t rtspPort = FreePort();
    const SimulatedCamera camera{Format("--family 7k --serve-rtsp --rtsp-port %u", rtspPort)};
    for (const StreamProtocol protocol : {StreamProtocol::Udp, StreamProtocol::Http, StreamProtocol::Multicast}) {
        RtspRig rig{camera.Port(), protocol};
        rig.targetPort = rtspPort;
        // The delays are 0, 100, 233, 410 and 646 microseconds and so on up to 30 ms. The steps
        // grow with the delay, so the disconnects fall most densely in the first moments of
        // connecting.
        for (auto delay = 0us; delay < 30ms; delay += delay / 3 + 100us) {
            ASSERT_EQ(rig.Connect(), kOk);
            std::this_thread::sleep_for(delay);
            ASSERT_TRUE(rig.Close()) << rig.History();
            ASSERT_EQ(rig.Count(StreamStatus::Closed), 1u);
            // Close must also leave the RTSP client in state 0, since the next round connects the
            // same rig again.
            ASSERT_EQ(rig.ClientState(), 0u);
        }
    }
}

TEST(RtspStream, AFailureIsReportedAndClosesTheConnection)
{
    const struct {
        StreamProtocol protocol;
        const char* answer;
        const char* history;
        const char* user = nullptr;
    } cases[] = {
        {StreamProtocol::Tcp, "RTSP/1.0 453 Full\r\nCSeq: 0\r\n\r\n", "21 11"},
        {StreamProtocol::Tcp, "RTSP/1.0 404 Not Found\r\nCSeq: 0\r\n\r\n", "10:8006000E 11"},
        {StreamProtocol::Tcp, "HTTP/1.0 200 OK\r\n\r\n", "10:80060007 11"},
        {StreamProtocol::Http, "", "10:80060007 11"},
        {StreamProtocol::Multicast, "HTTP/1.0 401 No\r\nWWW-Authenticate: Basic realm=\"r\"\r\n\r\n", "1 11"},
        // A login in no form that the camera takes is refused as over HTTP, and rolls to no other transport.
        {StreamProtocol::Tcp,
         "RTSP/1.0 401 Unauthorized\r\nCSeq: 0\r\nWWW-Authenticate: Digest realm=\"r\", nonce=\"n\", "
         "algorithm=SHA-256\r\n\r\n",
         "1 11", "user"},
    };
    for (const auto& each : cases) {
        const ScriptedServer server{each.answer};
        RtspRig rig{server.Port(), each.protocol};
        // The one string serves as both name and password. The cases that leave it out pass null
        // for both.
        rig.param.user = rig.param.password = each.user;
        ASSERT_EQ(rig.Connect(), kOk);
        ASSERT_TRUE(rig.WaitFor(StreamStatus::Closed)) << each.answer;
        // Comparing the whole history also shows that none of these failures rolled to another
        // transport or closed twice.
        EXPECT_EQ(rig.History(), each.history) << each.answer;
    }
}

} // namespace
} // namespace korvane::test
