// Detection against nginx, and what the family is then asked to connect to.
#include "fake_family.h"
#include "support/camera/stream_rig.h"
#include "support/peers/scripted_server.h"
#include "support/peers/servers.h"

#include <gmock/gmock.h>

namespace korvane::test {
namespace {

using testing::ElementsAre;

// The paths have no leading slash because they name files under the server's own directory, which
// Put and File resolve.
constexpr char kSysInfo[] = "cgi-bin/sysinfo.cgi";
constexpr char kAdminPage[] = "cgi-bin/admin/getparam.cgi";
constexpr char kViewerPage[] = "cgi-bin/viewer/getparam.cgi";

// Quoted and bare values, a key that begins like another, and a quote that is never closed.
const std::string kViewerAnswer = "system_info_modelname='KV7299-QNMR'\r\nsystem_hostname='Yard\r\n"
                                  "videoin_c0_s0_codectype=mpeg4\r\nnetwork_rtsp_port_max='9'\r\n"
                                  "network_rtsp_s0_accessname='yard.sdp\r\nnetwork_rtsp_port='8554'\r\n";

// The answers that one case puts on the server. An empty text stands for a page that does not
// exist, so a case such as {"", "", kViewerAnswer} offers the viewer page alone.
struct Pages {
    std::string sysinfo, admin, viewer;

    // The whole cgi-bin directory goes first, since the cases share one server and a page left by
    // the previous case would otherwise be found again.
    void PutOn(const Nginx& server) const
    {
        Output("rm -rf " + server.File("cgi-bin"));
        // The list takes its element type from the first pair, which is why only that one is
        // spelled out.
        for (const auto& [name, text] : {std::pair{kSysInfo, sysinfo}, {kAdminPage, admin}, {kViewerPage, viewer}}) {
            if (!text.empty())
                server.Put(name, text);
        }
    }
};

// Every case asks for the model "auto", so the family, URL, port, protocol and media compared
// below come from the pages alone or from defaults. A KV7100-QNMR without any RTSP keys, for
// example, ends at /live.sdp and port 554.
TEST(Detection, FindsEachFamilyAndItsTarget)
{
    using enum ServerFamily;
    using enum StreamProtocol;
    // A case names only what differs from port 0, Tcp and video. The history tells how the search
    // went: a first page that holds "<html>" adds a 27 before the 29, while one that is missing
    // adds nothing.
    const struct {
        Pages pages;
        const char* history;
        ServerFamily family;
        const char* url;
        uint16_t port = 0;
        StreamProtocol protocol = Tcp;
        uint32_t media = kMediaVideo;
    } cases[] = {
        {{"Model=KV3110-QNMR\n"}, "29", Server3KVideoOnly, "/cgi-bin/video.263", 0, Http},
        {{"Model=KV3100-QNMR\n"}, "29", Server3K, "/cgi-bin/video.vam", 0, Tcp, kMediaBoth},
        {{"Model=KV6100-QNMR\n"}, "29", Server456K, "/cgi-bin/control.cgi", 0, Http},
        {{"Model=QK5100-QNMR\nRTSPPort=81\nRTSPAccessName=q.sdp\n"}, "29", Server7K, "/q.sdp", 81},
        {{"Model=KV7100-QNMR\nRTSPPort=555\nRTSPAccessName=a.sdp\n"}, "29", Server7K, "/a.sdp", 555},
        {{"Model=KV7100-QNMR\n", "network.accessname='b.sdp'\r\nnetwork.rtspport='556'\r\n"},
         "29",
         Server7K,
         "/b.sdp",
         556},
        {{"Model=KV7100-QNMR\n"}, "29", Server7K, "/live.sdp", 554},
        {{"", "", kViewerAnswer}, "29", Server7K, "/yard.sdp", 8554},
        {{"Model=KV7100-QNMR\nCapVersion=0200\n", "", kViewerAnswer}, "29", Server7K, "/yard.sdp", 8554},
        {{"<html>", "", kViewerAnswer}, "27 29", Server7K, "/yard.sdp", 8554},
    };
    Nginx server;
    for (const auto& expected : cases) {
        SCOPED_TRACE(expected.pages.sysinfo);
        expected.pages.PutOn(server);
        // Comes before the rig, because it stands in only for connections created after it, and so
        // is also destroyed after the rig. A new one for each case starts its count of starts at
        // zero.
        FakeFamily family;
        StreamRig rig{server.Port()};
        rig.param.model = "auto";
        // Tcp is asked for each time, so the Http expected for KV3110-QNMR and KV6100-QNMR shows
        // that detection overrides the request.
        rig.param.protocol = Tcp;
        ASSERT_EQ(rig.Connect(), kOk);
        const TSCConnectParam param = family.WaitForStart();
        EXPECT_EQ(rig.History(), expected.history);
        EXPECT_EQ(param.family, expected.family);
        // The viewer answer opens a quote before yard.sdp and never closes it. The value then ends
        // with its line, which gives /yard.sdp.
        EXPECT_EQ(param.mediaUrl, expected.url);
        // In the viewer answer network_rtsp_port_max='9' comes before network_rtsp_port='8554'. A
        // match on the beginning of the key would give 9 here.
        EXPECT_EQ(param.secondPort, expected.port);
        EXPECT_EQ(param.protocol, expected.protocol);
        EXPECT_EQ(param.media, expected.media);
    }
}

// Lighttpd judges the Digest answer; the relay in front of it offers Basic as well, as many cameras do.
TEST(Detection, LogsInWithDigestWhereBasicIsOfferedToo)
{
    const Lighttpd server;
    server.Put(kSysInfo, "Model=KV6100-QNMR\n");
    // Basic is put before Digest, so a client that takes the first scheme offered would send the
    // password in Basic and fail the check on the requests.
    const ScriptedServer relay{
        Relay(server.Port(), [](std::string answer) { return OfferBasicToo(std::move(answer), BasicBeside::Before); })};
    FakeFamily family;
    StreamRig rig{relay.Port()};
    rig.param.model = "auto";
    rig.param.user = kPeerUser;
    rig.param.password = kPeerPassword;
    ASSERT_EQ(rig.Connect(), kOk);
    EXPECT_EQ(family.WaitForStart().family, ServerFamily::Server456K);
    // This check also holds for an empty list of requests or for a login never tried, so the next
    // one is needed to show that a Digest answer was sent.
    EXPECT_THAT(relay.Requests(), testing::Each(testing::Not(testing::HasSubstr("Basic"))));
    EXPECT_THAT(relay.Requests(), testing::Contains(testing::HasSubstr("Authorization: Digest")));
}

// Only the KV2100-QNMR case gets as far as the 29 of a successful detection before it fails. In
// the others the failure comes out of the detection itself, and 11, the close, is the last status
// throughout.
TEST(Detection, AFailureIsNamedOnceAndThenCloses)
{
    Nginx server;
    // Without "always" nginx adds the header only to successful and redirect answers, and the 401
    // would go out without its challenge.
    Nginx locked{"location /cgi-bin/ { add_header WWW-Authenticate 'Basic realm=\"x\"' always; return 401; }"};
    // Port 0 selects the shared server. The last three cases leave it or its address: a server
    // that wants a login, a port where nothing listens, and a name under .invalid, which is
    // reserved and never resolves.
    const struct {
        Pages pages;
        const char* history;
        uint16_t port = 0;
        const char* host = "127.0.0.1";
    } cases[] = {
        {{}, "10:0 11"},
        {{"<html>", "", "<html>"}, "27 11"},
        {{"Model=KV7100-QNMR\n", "network.rtspport='556'\r\n"}, "27 11"},
        {{"", "", "videoin_c0_s0_codectype='h264'\r\n" + kViewerAnswer}, "27 11"},
        {{"Model=KV2100-QNMR\n"}, "29 10:8006000E 11"},
        {{}, "1 11", locked.Port()},
        {{}, "10:80060006 11", FreePort()},
        {{}, "38 11", 0, "camera.invalid"},
    };
    for (const auto& [pages, history, port, host] : cases) {
        pages.PutOn(server);
        StreamRig rig{port != 0 ? port : server.Port()};
        rig.param.host = host;
        ASSERT_EQ(rig.Connect(), kOk);
        ASSERT_TRUE(rig.WaitFor(StreamStatus::Closed));
        EXPECT_EQ(rig.History(), history);
    }
}

TEST(Detection, AnEndlessAnswerIsReadOnlyAsFarAsItMatters)
{
    // The answer has no Content-Length and goes on until Send fails, so only the client can end
    // it. A client that waited for the end would never start the family, and WaitForStart would
    // throw.
    const ScriptedServer server{[](const ScriptedServer::Client& client) {
        client.Send("HTTP/1.0 200 OK\r\n\r\nModel=KV7100-QNMR\nRTSPPort=555\nRTSPAccessName=a.sdp\n");
        while (client.Send(std::string(1000, '\n'))) {
        }
    }};
    FakeFamily family;
    StreamRig rig{server.Port()};
    ASSERT_EQ(rig.Connect(), kOk);
    EXPECT_EQ(family.WaitForStart().secondPort, 555);
}

TEST(Detection, IsRepeatedOnceWhenTheServerTurnsOutToBeAnother)
{
    Nginx server;
    server.Put(kSysInfo, "Model=KV7100-QNMR\nRTSPPort=555\nRTSPAccessName=old.sdp\n");
    FakeFamily family;
    StreamRig rig{server.Port()};
    ASSERT_EQ(rig.Connect(), kOk);
    family.WaitForStart();
    // The page changes before the event is raised. Reusing the first detection's result would
    // therefore show as /old.sdp in the second start.
    server.Put(kSysInfo, "Model=KV7100-QNMR\nRTSPPort=555\nRTSPAccessName=new.sdp\n");
    IgnoreResult(family.Raise(sc_event::WrongServerType{}));
    EXPECT_EQ(family.WaitForStart(2).mediaUrl, "/new.sdp");
    IgnoreResult(family.Raise(sc_event::WrongServerType{}));
    family.End();
    ASSERT_TRUE(rig.WaitFor(StreamStatus::Closed));
    // Two detections, one 29 each. The second WrongServerType brings a failure in place of a
    // third.
    EXPECT_EQ(rig.History(), "29 29 10:8006000E 11");
}

// Nothing listens on the HTTP port, so a detection shows as a failure.
TEST(Detection, IsLeftOutWhenTheGivenTargetSaysEnough)
{
    // A KV7100-QNMR is content with a path, but a full rtsp URL must come with a port: with 554
    // the family starts directly, with 0 the detection runs. An unknown model is detected even
    // when URL and port are both given.
    const struct {
        const char* model;
        const char* url;
        uint32_t port;
        bool detects;
    } cases[] = {
        {"DARWIN", "", 0, false},
        {"QM-E0x-KESH-2", "", 0, false},
        {"KV6100-QNMR", "", 0, false},
        {"QK5100-QNMR", "", 0, true},
        {"KV7100-QNMR", "/live.sdp", 0, false},
        {"KV7100-QNMR", "rtsp://127.0.0.1/a", 554, false},
        {"KV7100-QNMR", "rtsp://127.0.0.1/a", 0, true},
        {"Unheard-of", "/live.sdp", 554, true},
    };
    for (const auto& [model, url, port, detects] : cases) {
        FakeFamily family;
        StreamRig rig{FreePort()};
        rig.param.model = model;
        // Udp, because Connect refuses Tcp for a KV6100-QNMR that has not been detected.
        rig.param.protocol = StreamProtocol::Udp;
        rig.targetPort = port;
        EXPECT_EQ(kOk, rig.SetUrl(url));
        ASSERT_EQ(rig.Connect(), kOk) << model;
        // There is no wait here: without a detection the family has been started by the time
        // Connect returns.
        EXPECT_EQ(family.Starts(), detects ? 0u : 1u) << model << " " << url;
    }
}

// Naming the model skips detection, so its limits apply as Connect is called. Nothing is contacted
// on port 80, since the fake family has no network.
TEST(SetUp, OffersCodecsByPreferenceAndRefusesWhatAnUnconfirmedModelCannotDo)
{
    FakeFamily family;
    StreamRig rig{80};
    rig.param.model = "KV6100-QNMR";
    rig.param.protocol = StreamProtocol::Tcp;
    EXPECT_EQ(rig.Connect(), kStreamErrUnsuitableProtocol);
    rig.param.protocol = StreamProtocol::Udp;
    rig.param.flags |= kConnParamVideoCodecs;
    rig.param.videoCodecs = CodecId::H263;
    EXPECT_EQ(rig.Connect(), kErrBadArgument);

    // Asking for more than the model can do is no error as long as something remains: all video
    // codecs shrink to Jpeg and Mpeg4, whereas H263 alone was refused. ElementsAre also checks the
    // order, which is the order of preference.
    rig.param.videoCodecs = CodecSet::AllVideo();
    EXPECT_EQ(kOk, StreamMgr_SetUrls(rig.Connection(), nullptr, nullptr, "/up", nullptr, nullptr, nullptr));
    ASSERT_EQ(rig.Connect(), kOk);
    const TSCConnectParam param = family.WaitForStart();
    EXPECT_THAT(param.videoCodecs, ElementsAre(CodecId::Jpeg, CodecId::Mpeg4));
    EXPECT_THAT(param.audioCodecs, ElementsAre(CodecId::G7221, CodecId::G729A, CodecId::Aac, CodecId::Gamr));
    EXPECT_THAT(param.talkCodecs, ElementsAre(CodecId::G729A));
    EXPECT_EQ(param.rxUrl + " " + param.txUrl, "/cgi-bin/downstream.cgi /up");
    // The two refusals appear only in Connect's result and never as a status.
    EXPECT_EQ(rig.History(), "");
}

} // namespace
} // namespace korvane::test
