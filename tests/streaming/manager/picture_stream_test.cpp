// From an address to frames, for the family that the core serves by itself.
#include "foundation/base/text.h"
#include "foundation/os/clock.h"
#include "foundation/os/thread.h"
#include "support/camera/simulated_camera.h"
#include "support/camera/stream_rig.h"
#include "support/peers/scripted_server.h"

#include <gmock/gmock.h>

namespace korvane::test {
namespace {

using testing::ElementsAre;
using testing::EndsWith;

constexpr char kSmallClip[] = "--size 160x120 --clip 5 --fps 20 ";

// As its body comes, whole or in chunks.
TEST(PictureStream, FfmpegsOwnServerDeliversItsPicturesUnchanged)
{
    Output("ffmpeg -v error -f lavfi -i testsrc2=s=176x144 -frames:v 4 picture%d.jpg");
    for (const int chunked : {0, 1}) {
        SCOPED_TRACE(chunked);
        const uint16_t port = FreePort();
        Peer server{Format("ffmpeg -v error -i picture%%d.jpg -c copy -f mpjpeg -listen 1 -chunked_post %d "
                           "-content_type 'multipart/x-mixed-replace;boundary=ffmpeg' http://127.0.0.1:%u/",
                           chunked, port),
                    port};
        StreamRig rig{port};
        rig.param.model = "KV2100-QNMR";
        ASSERT_EQ(rig.Connect(), kOk);
        ASSERT_TRUE(rig.WaitFor(StreamStatus::Closed)) << rig.History();

        const auto frames = rig.Video();
        ASSERT_EQ(frames.size(), 4u) << rig.History();
        for (int index = 0; index < 4; ++index) {
            EXPECT_EQ(frames[index].payload, ReadBytes(Format("picture%d.jpg", index + 1)));
            EXPECT_EQ(frames[index].info.width, 176u);
            EXPECT_EQ(frames[index].info.height, 144u);
        }
        uint32_t videoBytes = 0, audioBytes = 1;
        ASSERT_EQ(StreamMgr_GetBitRate(rig.Connection(), &videoBytes, &audioBytes), kOk);
        EXPECT_GT(videoBytes, 4 * frames[0].payload.size() / 2);
        EXPECT_EQ(audioBytes, 0u);
    }
}

TEST(PictureStream, DetectsLogsInAndReadsTheStampBack)
{
    SimulatedCamera camera{kSmallClip +
                           std::string{"--login admin:pass --digest --fault split=300 --stamp --stamp-time "
                                       "1262349296 --inputs 9 --outputs 2 --motion 4 --no-signal --text Gate"}};
    StreamRig rig{camera.Port()};
    rig.param.user = "admin";
    rig.param.password = "pass";
    rig.param.protocol = StreamProtocol::Udp;
    rig.param.media = kMediaBoth;
    ASSERT_EQ(rig.Connect(), kOk);
    ASSERT_TRUE(rig.WaitForVideo(2)) << rig.History();
    ASSERT_TRUE(rig.Close());

    EXPECT_EQ(rig.History(), "29 9 0 2 8 7 20 11");
    EXPECT_EQ(camera.Log().back(), "GET /cgi-bin/video.jpg?cam=1&camera=1&size=2&quality=3");
    EXPECT_EQ(rig.All<stream_status::Detected>()[0].flags, kDetectedJpegOnly);
    EXPECT_EQ(rig.Statuses(StreamStatus::ServerText)[0].text, "Gate");
    EXPECT_EQ(rig.All<stream_status::DiDoChanged>().at(0).changed, 0xF000Fu);
    EXPECT_EQ(rig.All<stream_status::DiDoChanged>().at(0).current, 0x20009u);
    const TStreamMgrConnectedInfo connected = rig.Statuses(StreamStatus::Connected)[0].connected;
    EXPECT_EQ(std::tuple(connected.width, connected.videoCodec, connected.media),
              std::tuple(352u, CodecId::Jpeg, kMediaVideo));
    EXPECT_STREQ(connected.model, "KV2100-QNMR");

    const ReceivedFrame frame = rig.Video()[1];
    EXPECT_EQ(std::pair(frame.info.seconds, frame.info.milliseconds), std::pair(1262349296u, 45u));
    EXPECT_EQ(frame.info.motion[0], (MotionWindow{true, true, 30, 0, 0, 160, 120}));
    Bytes outer = FromHex("00000024 02 04 47617465 01 1C");
    outer.insert(outer.end(), frame.header.begin(), frame.header.end());
    EXPECT_EQ(frame.outerPacket, outer);
}

TEST(PictureStream, LogsInWithDigestWhereBasicIsOfferedToo)
{
    SimulatedCamera camera{kSmallClip + std::string{"--login admin:pass --digest --offer-basic"}};
    StreamRig rig{camera.Port()};
    rig.param.model = "KV2100-QNMR";
    rig.param.user = "admin";
    rig.param.password = "pass";
    ASSERT_EQ(rig.Connect(), kOk);
    ASSERT_TRUE(rig.WaitForVideo(2)) << rig.History();
    ASSERT_TRUE(rig.Close());
    EXPECT_EQ(camera.Count("BASIC ANSWER"), 0u);
}

TEST(PictureStream, TheQueryKeepsWhatTheCallerGave)
{
    SimulatedCamera camera{kSmallClip};
    const std::pair<const char*, const char*> cases[] = {
        {"", "?cam=3&camera=3&size=5&quality=1"},
        {"mode=x", "?mode=x&cam=3&camera=3&size=5&quality=1"},
        {"?cam=2&size=1", "?cam=2&size=1&&quality=1"},
        {"camera=2&size=1&quality=4", "?camera=2&size=1&quality=4&&"},
    };
    StreamRig rig{camera.Port()};
    rig.param.model = "KV2400-QNMR";
    rig.param.camera = 3;
    rig.param.size[0] = '5';
    rig.param.quality = 1;
    rig.param.flags |= kConnParamCamera | kConnParamSize | kConnParamQuality;
    for (const auto& [given, sent] : cases) {
        ASSERT_EQ(rig.SetUrl("/video.mjpg", given), kOk);
        ASSERT_EQ(rig.Connect(), kOk);
        ASSERT_TRUE(rig.WaitForVideo(1)) << rig.History();
        ASSERT_TRUE(rig.Close());
        EXPECT_EQ(camera.Log().back(), "GET /video.mjpg" + std::string{sent});
    }
    EXPECT_EQ(rig.SetUrl(std::string(2049, 'x').c_str()), kErrBadArgument);
}

TEST(PictureStream, ASinglePictureIsDeliveredBeforeTheClose)
{
    SimulatedCamera camera{kSmallClip};
    StreamRig rig{camera.Port()};
    rig.param.model = "KV2100-QNMR";
    EXPECT_EQ(kOk, rig.SetUrl("/snapshot.jpg"));
    std::atomic<int> offers = 0;
    rig.onFrame = [&](const TStreamMgrFrame&) { return ++offers <= 3 ? kStreamFrameBusy : kOk; };
    uint32_t before = 0;
    OSTime_GetLocalTime(&before, nullptr);
    ASSERT_EQ(rig.Connect(), kOk);
    ASSERT_TRUE(rig.WaitFor(StreamStatus::Closed));
    EXPECT_EQ(offers, 4);
    ASSERT_EQ(rig.Video().size(), 1u);
    EXPECT_NEAR(rig.Video()[0].info.seconds, before, 60);
    EXPECT_EQ(rig.Count(StreamStatus::VideoSignal), 0u);
}

TEST(PictureStream, AHostThatFailsOverIpv6IsTriedOverIpv4WithoutAWord)
{
    SimulatedCamera camera{kSmallClip};
    StreamRig rig{camera.Port()};
    rig.param.host = "both.test";
    Output(
        "printf '127.0.0.1 localhost\\n::1 both.test\\n127.0.0.1 both.test\\n' >hosts; mount --bind hosts /etc/hosts");
    for (const auto& [model, history] : {std::pair{"Auto", "29 9 0 2 7 11"}, {"KV2100-QNMR", "9 0 2 7 11"}}) {
        rig.param.model = model;
        ASSERT_EQ(rig.Connect(), kOk);
        ASSERT_TRUE(rig.WaitForVideo(1)) << rig.History();
        ASSERT_TRUE(rig.Close());
        EXPECT_EQ(rig.History(), history);
    }
}

TEST(PictureStream, AMisbehavingCameraEndsInItsStatus)
{
    const struct {
        const char* fault;
        size_t frames;
        const char* ending;
    } cases[] = {
        {"garbage=1 --frames 4", 3, "7 11"},
        {"garbage=1 --frames 4 --no-length", 3, "7 11"},
        {"garbage=1 --frames 4 --mjpeg-style quoted-boundary", 3, "7 11"},
        {"cut=2", 2, "7 11"},
        {"stall=1", 1, "7 30 11"},
        {"refuse=503", 0, "21 11"},
        {"refuse=404", 0, "10:8006000E 11"},
        {"refuse=500", 0, "10:80060005 11"},
    };
    for (const auto& [fault, frames, ending] : cases) {
        SCOPED_TRACE(fault);
        SimulatedCamera camera{kSmallClip + std::string{"--fault "} + fault};
        StreamRig rig{camera.Port()};
        rig.param.model = "KV2100-QNMR";
        EXPECT_EQ(kOk, rig.SetTimeouts(20, std::string_view{fault}.starts_with("stall") ? 3 : 20));
        ASSERT_EQ(rig.Connect(), kOk);
        ASSERT_TRUE(rig.WaitFor(StreamStatus::Closed));
        EXPECT_EQ(rig.Video().size(), frames);
        EXPECT_THAT(rig.History(), EndsWith(ending));
    }
}

// A camera web server that sends its picture stream in chunks, even to HTTP/1.0, cut wherever its buffers end: in the
// middle of the parts' headers and of the pictures, behind chunk lines in each form that RFC 9112 allows. It keeps the
// connection open after the last chunk, as HTTP/1.1 lets it; `lie` replaces the chunks after the first picture.
class ChunkedCamera {
public:
    ChunkedCamera(std::vector<Bytes> pictures, bool withLengths, std::string lie = {})
    {
        std::string body;
        for (const Bytes& picture : pictures) {
            body += "--frame\r\nContent-Type: image/jpeg\r\n";
            if (withLengths)
                body += Format("Content-Length: %zu\r\n", picture.size());
            body += "\r\n" + std::string{AsText(picture)} + "\r\n";
        }
        constexpr size_t kCuts[] = {3, 17, 1, 500, 2, 4096, 9, 77};
        const char* const kLines[] = {"%zx\r\n", "%zX;name=\"value\"\r\n", "000%zx \r\n", "%zx\n"};
        for (size_t at = 0, index = 0; at < body.size(); ++index) {
            const size_t length = std::min(kCuts[index % std::size(kCuts)], body.size() - at);
            const bool pastFirst = at > pictures.front().size() + 100;
            if (pastFirst && !lie.empty()) {
                chunks_.push_back(lie);
                break;
            }
            chunks_.push_back(Format(kLines[index % std::size(kLines)], length) + body.substr(at, length) + "\r\n");
            at += length;
        }
        if (lie.empty())
            chunks_.push_back("0\r\nX-Trailer: 1\r\n\r\n");
    }

    uint16_t Port() const { return server_.Port(); }

private:
    void Serve(const ScriptedServer::Client& peer) const
    {
        peer.Send("HTTP/1.1 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=frame\r\n"
                  "Transfer-Encoding: chunked\r\n\r\n");
        for (const std::string& chunk : chunks_) {
            if (!peer.Send(chunk))
                return;
            OSThread_Sleep(1);
        }
        peer.StaySilent();
    }

    std::vector<std::string> chunks_;
    ScriptedServer server_{[this](const ScriptedServer::Client& peer) { Serve(peer); }};
};

TEST(PictureStream, ChunksAreTakenWhereverTheyAreCutAndLinesThatLieEndTheStream)
{
    Output("ffmpeg -v error -f lavfi -i testsrc2=s=176x144 -frames:v 4 chunked%d.jpg");
    std::vector<Bytes> pictures;
    for (int index = 1; index <= 4; ++index)
        pictures.push_back(ReadBytes(Format("chunked%d.jpg", index)));
    const struct {
        bool withLengths;
        std::string lie;
        size_t frames;
    } cases[] = {
        {true, "", 4},
        {false, "", 4},
        // No chunk size; data longer than its size; a size that no chunk has; a line that never ends.
        {true, "zz\r\nabc\r\n", 1},
        {true, "5\r\n--frame\r\nContent-Type: image/jpeg\r\n", 1},
        {false, "FFFFFFFFFFFFFFFFFFFF\r\n", 1},
        {true, std::string(2000, '0'), 1},
    };
    for (const auto& [withLengths, lie, frames] : cases) {
        SCOPED_TRACE(Format("%d %s", withLengths, lie.substr(0, 30).c_str()));
        const ChunkedCamera camera{pictures, withLengths, lie};
        StreamRig rig{camera.Port()};
        rig.param.model = "KV2100-QNMR";
        EXPECT_EQ(kOk, rig.SetTimeouts(20, 20));
        ASSERT_EQ(rig.Connect(), kOk);
        const uint32_t start = OSTime_GetTickMs();
        ASSERT_TRUE(rig.WaitFor(StreamStatus::Closed)) << rig.History();
        EXPECT_LT(OSTime_GetTickMs() - start, 10000u);
        const auto received = rig.Video();
        ASSERT_EQ(received.size(), frames) << rig.History();
        for (size_t index = 0; index < frames; ++index)
            EXPECT_EQ(received[index].payload, pictures[index]) << index;
        EXPECT_THAT(rig.History(), EndsWith(lie.empty() ? "7 11" : "10:80060005 11"));
    }
}

TEST(PictureStream, ADualStreamCamerasJpegStreamIsReadLikeA2KServers)
{
    SimulatedCamera camera{kSmallClip + std::string{"--family 7k --no-sysinfo"}};
    StreamRig rig{camera.Port()};
    rig.param.protocol = StreamProtocol::Udp;
    EXPECT_EQ(kOk, StreamMgr_SetOption(rig.Connection(), stream_option::StreamIndex{1}));
    ASSERT_EQ(rig.Connect(), kOk);
    ASSERT_TRUE(rig.WaitForVideo(1)) << rig.History();
    EXPECT_EQ(rig.All<stream_status::Detected>()[0].flags, kDetectedJpegOnly | kDetectedFromParameterPage);
    EXPECT_THAT(
        camera.Log(),
        ElementsAre("GET /cgi-bin/sysinfo.cgi",
                    "GET /cgi-bin/viewer/getparam.cgi?system_info_modelname&system_hostname&videoin&network_rtsp"
                    "&network_rtsp&system_info_serialnumber&network_sip_port&network_rtsp_port&network_http",
                    testing::StartsWith("GET /video2.mjpg?")));
    EXPECT_THAT(std::string{AsText(rig.Video()[0].outerPacket)}, testing::HasSubstr("c\x04utf8"));
}

} // namespace
} // namespace korvane::test
