// The RTSP client against a scripted server: the exact requests, and the answers that no real server gives.
#include "foundation/base/text.h"
#include "foundation/os/sync.h"
#include "foundation/os/thread.h"
#include "streaming/rtsp/rtsp_client.h"
#include "streaming/rtsp/rtsp_login.h"
#include "streaming/rtsp/rtsp_message.h"
#include "support/files.h"
#include "support/peers/scripted_server.h"
#include "support/peers/servers.h"
#include "support/process.h"

#include <gmock/gmock.h>

namespace korvane::test {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;
using testing::StartsWith;
using Texts = std::vector<std::string>;
using State = ERtspClientState;

const std::string kSession = "v=0\r\ns=-\r\nt=0 0\r\n";
const std::string kVideo = "m=video 0 RTP/AVP 96\r\na=rtpmap:96 MP4V-ES/90000\r\na=control:trackID=1\r\n";
const std::string kAudio = "m=audio 0 RTP/AVP 0\r\na=control:rtsp://elsewhere/a\r\n";
const std::string kInterleaved = "Session: s1;timeout=60\r\nTransport: RTP/AVP/TCP;interleaved=4-5\r\n";

// "#" stands for the request's sequence number.
std::string Answer(int status, const std::string& fields = {}, const std::string& body = {})
{
    return Format("RTSP/1.0 %d Whatever\r\nCSeq: #\r\n%sContent-Length: %zu\r\n\r\n", status, fields.c_str(),
                  body.size()) +
           body;
}

std::string Described(const std::string& media = kVideo)
{
    return Answer(200, "", kSession + media);
}

std::string Challenge(const std::string& parameters)
{
    return Answer(401, "WWW-Authenticate: Basic realm=\"r\"\r\nWWW-Authenticate: Digest realm=\"r\", " + parameters +
                           "\r\n");
}

Bytes Rtp(uint8_t sequence)
{
    return {0x80, 96, 0, sequence, 0, 0, 0, 0, 0, 0, 0, 1, 0xAB};
}

std::string Frame(char channel, const Bytes& bytes)
{
    return std::string{'$', channel, 0, static_cast<char>(bytes.size())}.append(AsText(bytes));
}

// What a server answers to the request with that index; "#" stands for the request's sequence number.
using Responder = std::function<std::string(const std::string& request, size_t index)>;

// Answers each request as its responder says, by default with the next of a list of answers and then not at all.
class Dialogue final : public RtspClientListener {
public:
    // With a clock, the session's time is what the test sets.
    explicit Dialogue(Texts answers, RtspTransport transport = RtspTransport::Tcp, uint32_t media = kMediaBoth,
                      const char* host = "127.0.0.1", const std::atomic<uint32_t>* clock = nullptr)
        : Dialogue{[answers](const std::string&, size_t index) { return index < answers.size() ? answers[index] : ""; },
                   transport,
                   media,
                   host,
                   false,
                   clock}
    {}
    // Video alone over TCP, on the test's clock, watched for silence as long as that.
    Dialogue(Texts answers, const std::atomic<uint32_t>& clock, uint32_t receiveTimeoutMs)
        : Dialogue{std::move(answers), RtspTransport::Tcp, kMediaVideo, "127.0.0.1", &clock}
    {
        EXPECT_EQ(kOk, RtspClient_SetOption(client, RtspOption::ReceiveTimeout, receiveTimeoutMs));
    }
    // With `viaProxy` the server is an RTSP proxy, and the URL names a camera behind it.
    Dialogue(Responder respond, RtspTransport transport, uint32_t media, const char* host = "127.0.0.1",
             bool viaProxy = false, const std::atomic<uint32_t>* clock = nullptr)
        : server_{[this, respond](const auto& peer) { Serve(peer, respond); },
                  ScriptedServer::Opening::ServerSpeaksFirst}
    {
        url = Format("rtsp://%s:%u/live.sdp", host, viaProxy ? kRtspDefaultPort : server_.Port());
        EXPECT_EQ(kOk, RtspClient_Initial(&client, *this));
        EXPECT_EQ(kOk, RtspClient_SetOption(client, RtspOption::PreferIpv4, 1)); // the server listens on IPv4
        TRtspClientStartParams params;
        params.transport = transport;
        params.media = media;
        params.url = url;
        params.user = "user";
        params.password = "word";
        params.firstDataTimeoutMs = 1000;
        if (viaProxy) {
            params.proxyHost = "127.0.0.1";
            params.proxyPort = server_.Port();
        }
        if (clock)
            params.clock = [clock] { return clock->load(); };
        EXPECT_EQ(RtspClient_Start(client, std::move(params)), kOk);
    }
    ~Dialogue() { IgnoreResult(RtspClient_Release(&client)); }

    // False when the session ends, or the time is over, first.
    bool RunUntil(const std::function<bool()>& condition)
    {
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (!condition() && std::chrono::steady_clock::now() < deadline && RtspClient_Process(client, 10) == kOk) {
        }
        return condition();
    }
    bool RunUntil(State wanted)
    {
        State state{};
        return RunUntil([&] { return RtspClient_GetState(client, &state) == kOk && state == wanted; });
    }
    bool RunUntilRequests(size_t count)
    {
        return RunUntil([&] { return Requests().size() >= count; });
    }
    // True when the session still plays.
    bool RunSteps(int count)
    {
        for (int step = 0; step < count; ++step) {
            if (RtspClient_Process(client, 10) != kOk)
                return false;
        }
        return true;
    }
    Texts Requests()
    {
        const Lock lock{lock_};
        return requests_;
    }

    HRtspClient client = nullptr;
    std::string url;
    Texts log;
    RtspFailure failure{kOk};
    uint32_t playingTakesMs = 0;

private:
    void OnDescribed(const RtspDescription&) override {}
    void OnPlaying(const RtspPlayStart& start, bool) override
    {
        log.push_back(Format("play %d %u", static_cast<int>(start.positionMs), start.videoTimestamp.value_or(0)));
        OSThread_Sleep(playingTakesMs);
    }
    void OnPacket(MediaKind, ByteSpan, TRtpHeaderInfo& info, const TRtpExtInfo&) override
    {
        log.push_back(Format("packet %u", info.sequence));
    }
    void OnSenderReport(MediaKind, const SenderReport&) override {}
    void OnFailure(const RtspFailure& what) override { failure = what; }

    void Serve(const ScriptedServer::Client& peer, const Responder& respond)
    {
        for (size_t index = 0;; ++index) {
            std::string request = peer.ReadUntil("RTSP/1.0\r\n");
            request += peer.ReadUntil("\r\n\r\n");
            constexpr size_t kInterleavedReportSize = 56;
            while (request.starts_with('$'))
                request.erase(0, kInterleavedReportSize);
            if (request.empty())
                return;
            std::string answer = respond(request, index);
            if (const size_t at = answer.find('#'); at != answer.npos)
                answer.replace(at, 1, FindHeaderField(request, "CSeq").value_or(""));
            {
                const Lock lock{lock_};
                requests_.push_back(request);
            }
            peer.Send(answer);
        }
    }

    CritSec lock_;
    Texts requests_;
    ScriptedServer server_;
};

TEST(RtspDialogue, ARecordingIsPlayedSoughtAndTornDownInTheseWords)
{
    const std::string ok = Answer(200);
    Dialogue talk{{Answer(200, "", kSession + "a=range:npt=0-600.7\r\n" + kVideo + kAudio), Answer(200, kInterleaved),
                   Answer(200, "Session: s1\r\nTransport: interleaved=6-7\r\n"), ok, ok, ok, ok}};
    ASSERT_TRUE(talk.RunUntil(State::Streaming));
    EXPECT_EQ(RtspClient_Control(talk.client, RtspRequest::Resume), kRtspErrWrongState);
    IgnoreResult(RtspClient_Control(talk.client, RtspRequest::ForceIntra));
    ASSERT_TRUE(talk.RunUntilRequests(5));
    for (const TRtspPlayRequest play : {TRtspPlayRequest{7, -2.3}, {30, 150}, {600, 4}})
        EXPECT_EQ(RtspClient_Control(talk.client, RtspRequest::Seek, &play), play.position < 600 ? kOk : -2);
    ASSERT_TRUE(talk.RunUntil([&] { return talk.log.size() == 2; }));
    IgnoreResult(RtspClient_Stop(talk.client));
    EXPECT_EQ(RtspClient_Process(talk.client, 0), kRtspEnded);
    ASSERT_TRUE(WaitUntil([&] { return talk.Requests().size() == 8; }));

    const std::string on = " " + talk.url + " RTSP/1.0\r\n";
    const std::string tcp = "Transport: RTP/AVP/TCP;unicast\r\nAccept-Language: en-GB\r\n\r\n";
    EXPECT_THAT(talk.Requests(),
                ElementsAre("DESCRIBE" + on +
                                "CSeq: 0\r\nAccept: application/sdp\r\nUser-Agent: Corvexa\r\nBandwidth: 512000\r\n"
                                "Accept-Language: en-GB\r\n\r\n",
                            "SETUP " + talk.url + "/trackID=1 RTSP/1.0\r\nCSeq: 1\r\n" + tcp,
                            "SETUP rtsp://elsewhere/a RTSP/1.0\r\nCSeq: 2\r\nSession: s1\r\n" + tcp,
                            "PLAY" + on + "Session: s1\r\nCSeq: 3\r\nRange: npt=0.0-600.0\r\nScale: 1.00000\r\n\r\n",
                            "OPTIONS" + on + "CSeq: 4\r\nSupported: force-i-frame\r\n\r\n",
                            "PAUSE" + on + "Session: s1\r\nCSeq: 5\r\n\r\n",
                            "PLAY" + on + "Session: s1\r\nCSeq: 6\r\nRange: npt=30.0-600.0\r\nScale: -2.25000\r\n\r\n",
                            "TEARDOWN" + on + "Session: s1\r\nCSeq: 7\r\n\r\n"));
    EXPECT_THAT(talk.log, ElementsAre("play 0 0", "play 30000 0"));
}

TEST(RtspDialogue, OnlyTheAwaitedAnswerCountsAndEarlyMediaWaitsForIt)
{
    const std::string noise = "ANNOUNCE * RTSP/1.0\r\nCSeq: 2\r\nContent-Length: 19\r\n\r\nRTSP/1.0 200 OK\r\n\r\n"
                              "RTSP/1.0 500 Late\r\nCSeq: 1\r\n\r\n";
    Dialogue talk{{Described(), Answer(200, "X-Session: other\r\n" + kInterleaved),
                   Frame(4, Rtp(1)) + noise + Frame(9, Rtp(7)) +
                       Answer(200, "Range: npt=0:01:02.5-\r\nRTP-Info: url=a,b/trackID=1;seq=1;rtptime=77, "
                                   "url=a/trackID=10;rtptime=88\r\n") +
                       noise + Frame(4, {}) + Frame(4, Rtp(2))}};
    ASSERT_TRUE(talk.RunUntil([&] { return talk.log.size() == 3; })) << talk.failure.code;
    EXPECT_THAT(talk.log, ElementsAre("play 62500 77", "packet 1", "packet 2"));
    EXPECT_THAT(talk.Requests().at(2), testing::EndsWith("Session: s1\r\nCSeq: 2\r\nScale: 1.00000\r\n\r\n"));
}

TEST(RtspDialogue, EveryRequestAnswersTheLatestDigestChallenge)
{
    const std::string qop = ", qop=\"auth-int,auth\"";
    Dialogue talk{{Challenge("nonce=\"a\"" + qop), Challenge("nonce=\"b\", stale=true" + qop), Described(),
                   Answer(200, kInterleaved), Challenge("nonce=\"c\"" + qop), Answer(200)}};
    ASSERT_TRUE(talk.RunUntil(State::Streaming));

    const struct {
        const char *method, *path, *nonce, *count;
    } expected[] = {{"DESCRIBE", "/live.sdp", "a", "00000001"},
                    {"DESCRIBE", "/live.sdp", "b", "00000001"},
                    {"SETUP", "/live.sdp/trackID=1", "b", "00000002"},
                    {"PLAY", "/live.sdp", "b", "00000003"},
                    {"PLAY", "/live.sdp", "c", "00000001"}};
    size_t index = 0;
    for (const auto& [method, path, nonce, count] : expected) {
        const std::string request = talk.Requests().at(++index);
        // The uri is the request target exactly as the request line has it.
        const size_t from = request.find(' ') + 1;
        const std::string target = request.substr(from, request.find(" RTSP/1.0\r\n") - from);
        EXPECT_THAT(target, testing::AllOf(testing::StartsWith("rtsp://"), testing::EndsWith(path)));
        const std::string clientNonce = request.substr(request.find("cnonce=\"") + 8, 32);
        const std::string response =
            DigestResponse(DigestHa1("user", "r", "word"), {method, target, nonce, "auth", count, clientNonce});
        EXPECT_THAT(request, HasSubstr(Format("Authorization: Digest username=\"user\",realm=\"r\",nonce=\"%s\","
                                              "uri=\"%s\",qop=\"auth\",nc=%s,cnonce=\"%s\",response=\"%s\"\r\n",
                                              nonce, target.c_str(), count, clientNonce.c_str(), response.c_str())));
    }
}

TEST(RtspDialogue, EachBadAnswerHasItsCode)
{
    const std::string setUp = Answer(200, kInterleaved);
    const std::string stale = Challenge("nonce=\"a\", stale=true");
    const struct {
        Texts answers;
        Result code;
        RtspTransport transport = RtspTransport::Tcp;
        uint32_t media = kMediaBoth;
    } cases[] = {
        {{Answer(560)}, kRtspErrServerFull},
        {{Answer(401)}, kRtspErrDescribe},
        {{stale, stale, stale}, kRtspErrDescribe},
        {{"RTSP/1.0 200 OK\r\nContent-Length: 70000\r\n\r\n"}, kRtspErrTooLarge},
        {{std::string(70000, 'R')}, kRtspErrTooLarge},
        {{Described("")}, kRtspErrBadSdp},
        {{Described("m=video 0 RTP/AVP 96\r\na=rtpmap:96 MP4V-ES/x\r\na=control:trackID=1\r\n")}, kRtspErrBadSdp},
        {{Described(std::string{"m=video 0 RTP/AVP 96\r\na=control:\0\r\n", 34} + kAudio)}, kRtspErrBadSdp},
        {{Described(kAudio)}, kRtspErrNoVideo, RtspTransport::Tcp, kMediaVideo},
        {{Described()}, kRtspErrNoAudio, RtspTransport::Tcp, kMediaAudio},
        {{Described(), Answer(453)}, kRtspErrServerFull},
        {{Described(), Answer(200, "Session: s1\r\n")}, kRtspErrSetup},
        {{Described(), Answer(200, "Session: " + std::string(1025, 's') + "\r\nTransport: interleaved=0-1\r\n")},
         kRtspErrSetup},
        {{Described(), Answer(200, "Session: s1\r\nTransport: RTP/AVP;destination=127.0.0.1;port=5000\r\n")},
         kRtspErrNoMulticast,
         RtspTransport::Multicast},
        {{Described(), setUp, Answer(457)}, kRtspErrSetup},
        {{Described(), setUp, "RTSP/1.0 two hundred\r\n\r\n"}, kRtspErrPlay},
        {{Described(), setUp, Answer(200) + Frame(4, Rtp(1)) + std::string{"$\4\x10\0", 4}}, kRtspErrMediaStopped},
        {{}, kRtspErrNoAnswer},
    };
    for (const auto& each : cases) {
        Dialogue talk{each.answers, each.transport, each.media};
        ASSERT_TRUE(talk.RunUntil(State::Idle));
        EXPECT_EQ(talk.failure.code, each.code) << testing::PrintToString(each.answers);
        EXPECT_EQ(talk.failure.credentialsRefused, !each.answers.empty() && each.answers[0] == stale);
    }
}

// How cameras write their answers: each must come to play, with the requests that the server expects.
TEST(RtspDialogue, TakesTheAnswersOfRealCamerasAsTheyCome)
{
    const std::string sdp = kSession + "a=control:*\r\n" + kVideo + kAudio;
    const struct {
        Texts answers;
        const char* videoSetup; // what follows "SETUP "
    } cases[] = {
        // Lower-case names, blanks around the colon, a Session on DESCRIBE and a base without a slash.
        {{"RTSP/1.0 200 OK\r\ncseq: #\r\ncontent-base: rtsp://cam/media/video1\r\nsession : 77\r\n"
          "content-length: " +
              std::to_string(sdp.size()) + "\r\n\r\n" + sdp,
          "RTSP/1.0 200 OK\r\ncseq: #\r\nsession: 1A2B3C4D5E6F708192A3B4C5;timeout = 65\r\n"
          "transport: RTP/AVP/TCP;interleaved = 0 - 1;ssrc= 5A3F2B1C;mode=\"play\"\r\n\r\n",
          "RTSP/1.0 200 OK\r\nCSeq: #\r\nSession: 1A2B3C4D5E6F708192A3B4C5\r\nTransport: interleaved=2-3\r\n\r\n",
          "RTSP/1.0 200\r\nCSeq: #\r\nRTP-Info: url=rtsp://cam/media/video1/trackID=1;seq=1;rtptime=5,"
          "url=rtsp://cam/media/video1/trackID=3;seq=9;\r\n\r\n"},
         "rtsp://cam/media/video1/trackID=1"},
        // No Content-Base, no Content-Type, a decimal session of any length, parameters in another order.
        {{Answer(200, "", sdp),
          Answer(200, "Transport: interleaved=0-1;RTP/AVP/TCP;ssrc=01020304\r\nSession:   " + std::string(40, '7') +
                          "   \r\n"),
          Answer(200, "Session: " + std::string(40, '7') + "\r\nTransport:RTP/AVP/TCP;interleaved=2-3\r\n"),
          Answer(200, "RTP-Info: url=trackID=1;seq=3\r\n")},
         "@/trackID=1"},
        // A base that is a path alone, and one without its scheme, which is passed over for the next.
        {{Answer(200, "Content-Base: 10.1.1.2/live/\r\nContent-Location: /live/\r\nContent-Type: application/sdp\r\n",
                 sdp),
          Answer(200, kInterleaved), Answer(200, kInterleaved), Answer(200)},
         "@@/live/trackID=1"},
    };
    for (const auto& each : cases) {
        Dialogue talk{each.answers};
        EXPECT_TRUE(talk.RunUntil(State::Streaming)) << talk.failure.code << testing::PrintToString(each.answers);
        ASSERT_GE(talk.Requests().size(), 3u);
        std::string expected = each.videoSetup;
        if (expected.starts_with("@@"))
            expected.replace(0, 2, talk.url.substr(0, talk.url.size() - PathOfUrl(talk.url).size()));
        else if (expected.starts_with('@'))
            expected.replace(0, 1, talk.url);
        EXPECT_THAT(talk.Requests()[1], StartsWith("SETUP " + expected + " RTSP/1.0\r\n"));
        EXPECT_THAT(talk.Requests()[2], StartsWith("SETUP rtsp://elsewhere/a RTSP/1.0\r\n"));
    }
}

// The answers of a camera in tests/fixtures/cameras/, in the order of the requests that they answer.
Texts AnswersOf(const std::string& fixture)
{
    const std::string text = CameraAnswer(fixture);
    Texts answers;
    for (size_t at = 0; at < text.size(); at += answers.back().size()) {
        std::string answer = text.substr(at, text.find("\r\n\r\n", at) + 4 - at);
        std::string lower = answer;
        std::ranges::transform(lower, lower.begin(),
                               [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (const size_t field = lower.find("\ncontent-length"); field != lower.npos)
            answer += text.substr(at + answer.size(), std::stoul(answer.substr(answer.find(':', field) + 1)));
        answers.push_back(std::move(answer));
    }
    return answers;
}

// "{cseq}" and "{address}" of a captured answer become the request's CSeq and the server's address.
std::string Filled(std::string answer, const std::string& request, std::string_view address)
{
    const std::pair<std::string_view, std::string_view> blanks[] = {
        {"{cseq}", FindHeaderField(request, "CSeq").value_or("")}, {"{address}", address}};
    for (const auto& [blank, value] : blanks) {
        for (size_t at = answer.find(blank); at != answer.npos; at = answer.find(blank, at + value.size()))
            answer.replace(at, blank.size(), value);
    }
    return answer;
}

// Each style of the simulated camera that changes the words of its answers, as it served them: the client must come
// to play, with its requests on the URLs that the camera takes.
TEST(RtspDialogue, PlaysWithTheAnswersOfEveryStyleOfCamera)
{
    // The URLs of the SETUPs and the PLAY, on the server's address.
    const std::string video = "live.sdp/trackID=1", audio = "live.sdp/trackID=2";
    std::vector<std::pair<std::string, Texts>> cameras = {
        {"path-base.rtsp", {video, audio, "live.sdp/"}},
        {"absolute-controls.rtsp", {video, audio, "live.sdp/"}},
        {"path-controls.rtsp", {"abs/trackA1", "abs/trackB2", "live.sdp"}},
        {"aggregate-control.rtsp", {video, audio, "aggregate"}},
    };
    for (const char* fixture : {"plain.rtsp", "lower-case.rtsp", "upper-case.rtsp", "terse-transport.rtsp",
                                "bare-base.rtsp", "folded-fields.rtsp", "digest-realm.rtsp",
                                "comma-less-challenge.rtsp", "cseq-less-refusal.rtsp", "uncounted-terminator.rtsp"})
        cameras.emplace_back(fixture, Texts{video, audio, "live.sdp"});
    for (const auto& [fixture, wanted] : cameras) {
        SCOPED_TRACE(fixture);
        const Texts answers = AnswersOf(fixture);
        std::string address;
        Dialogue talk{[&](const std::string& request, size_t index) {
                          return index < answers.size() ? Filled(answers[index], request, address) : "";
                      },
                      RtspTransport::Tcp, kMediaBoth};
        const std::string origin = talk.url.substr(0, talk.url.size() - PathOfUrl(talk.url).size());
        address = origin.substr(std::string_view{"rtsp://"}.size());
        ASSERT_TRUE(talk.RunUntil(State::Streaming)) << talk.failure.code;
        Texts targets, expected;
        for (const std::string& request : talk.Requests()) {
            std::string_view line = request;
            if (TakeWord(line) != "DESCRIBE")
                targets.emplace_back(TakeWord(line));
        }
        for (const std::string& target : wanted)
            expected.push_back(origin + "/" + target);
        EXPECT_EQ(targets, expected);
    }
}

// The fixtures that these tests read are what the simulated camera's styles serve.
TEST(RtspDialogue, TheSimulatedCameraServesTheFixturesOfItsStyles)
{
    const CommandResult check = RunCommand(Quoted(SourcePath("tools/camera/capture")) + " --check");
    EXPECT_EQ(check.status, 0) << check.output << check.errors;
}

// A camera that takes each request on its exact URL alone and answers 404 to any other: SETUP on a track's, each
// request on the whole session on the aggregate one (RFC 2326 C.1.1). "@" stands for "rtsp://" and the server's
// address.
struct StrictCamera {
    const char* fields; // of the DESCRIBE answer
    std::string sdp;
    std::vector<std::string> tracks; // the URLs of the media, in their order
    std::string aggregate;

    std::string Respond(const std::string& request, size_t index)
    {
        std::string_view line = request;
        const std::string method{TakeWord(line)};
        const std::string target{TakeWord(line)};
        if (index == 0)
            origin = target.substr(0, target.size() - PathOfUrl(target).size());
        const auto expand = [&](std::string text) {
            for (size_t at = text.find('@'); at != text.npos; at = text.find('@', at + origin.size()))
                text.replace(at, 1, origin);
            return text;
        };
        const auto refuse = [&] {
            refused.push_back(method + " " + target);
            return Answer(404);
        };
        if (method == "DESCRIBE")
            return Answer(200, expand(fields), expand(sdp));
        if (method == "SETUP") {
            const auto track = std::ranges::find(tracks, target, expand);
            if (track == tracks.end())
                return refuse();
            const int channel = 2 * static_cast<int>(track - tracks.begin());
            return Answer(200,
                          Format("Session: s1\r\nTransport: RTP/AVP/TCP;interleaved=%d-%d\r\n", channel, channel + 1));
        }
        return target == expand(aggregate) ? Answer(200) : refuse();
    }

    std::string origin;
    Texts refused;
};

TEST(RtspDialogue, RequestsOnTheWholeSessionGoToItsAggregateUrl)
{
    const std::string video = "m=video 0 RTP/AVP 96\r\na=rtpmap:96 MP4V-ES/90000\r\na=control:";
    const std::string audio = "\r\nm=audio 0 RTP/AVP 0\r\na=control:";
    StrictCamera cameras[] = {
        // The aggregate and the media named in full under a base of their own.
        {"Content-Base: @/Streaming/Channels/101/\r\n",
         kSession + "a=control:@/Streaming/Channels/101/\r\n" + video + "@/Streaming/Channels/101/trackID=1" + audio +
             "@/Streaming/Channels/101/trackID=2\r\n",
         {"@/Streaming/Channels/101/trackID=1", "@/Streaming/Channels/101/trackID=2"},
         "@/Streaming/Channels/101/"},
        // "*" is the base itself, on which relative media stand.
        {"Content-Base: @/axis-media/media.amp/\r\n",
         kSession + "a=control:*\r\n" + video + "trackID=1\r\n",
         {"@/axis-media/media.amp/trackID=1"},
         "@/axis-media/media.amp/"},
        // Without a session-level control the base is the aggregate URL.
        {"Content-Base: @/live.sdp/\r\n",
         kSession + video + "stream=0" + audio + "stream=1\r\n",
         {"@/live.sdp/stream=0", "@/live.sdp/stream=1"},
         "@/live.sdp/"},
        // Absolute paths under a Content-Location.
        {"Content-Location: @/stream1/\r\n",
         kSession + "a=control:/stream1/aggregate\r\n" + video + "/stream1/track1\r\n",
         {"@/stream1/track1"},
         "@/stream1/aggregate"},
        // Neither base nor session-level control: the URL that was described.
        {"", kSession + video + "trackID=1\r\n", {"@/live.sdp/trackID=1"}, "@/live.sdp"},
        // A stream named in its query.
        {"Content-Base: @/cam/realmonitor?channel=1&subtype=0/\r\n",
         kSession + "a=control:@/cam/realmonitor?channel=1&subtype=0/\r\n" + video + "trackID=0\r\n",
         {"@/cam/realmonitor?channel=1&subtype=0/trackID=0"},
         "@/cam/realmonitor?channel=1&subtype=0/"},
    };
    for (StrictCamera& camera : cameras) {
        SCOPED_TRACE(camera.aggregate);
        Dialogue talk{[&](const std::string& request, size_t index) { return camera.Respond(request, index); },
                      RtspTransport::Tcp, kMediaBoth};
        ASSERT_TRUE(talk.RunUntil(State::Streaming)) << talk.failure.code;
        IgnoreResult(RtspClient_Control(talk.client, RtspRequest::Pause));
        ASSERT_TRUE(talk.RunUntil(State::Paused)) << talk.failure.code;
        IgnoreResult(RtspClient_Control(talk.client, RtspRequest::Resume));
        ASSERT_TRUE(talk.RunUntil([&] { return talk.log.size() == 2; })) << talk.failure.code;
        IgnoreResult(RtspClient_Control(talk.client, RtspRequest::ForceIntra));
        const size_t before = talk.Requests().size();
        ASSERT_TRUE(talk.RunUntilRequests(before + 1));
        IgnoreResult(RtspClient_Stop(talk.client));
        EXPECT_EQ(RtspClient_Process(talk.client, 0), kRtspEnded);
        ASSERT_TRUE(WaitUntil([&] { return talk.Requests().back().starts_with("TEARDOWN"); }));
        EXPECT_THAT(camera.refused, ElementsAre());
        EXPECT_EQ(talk.failure.code, kOk);
    }
}

// Through a proxy that forwards by URL, a request naming another host would carry the session, and any login, there.
TEST(RtspDialogue, TheLoginGoesOnlyToTheCamera)
{
    const std::string description = kSession + "a=control:rtsp://127.0.0.66/aggregate\r\n" +
                                    "m=video 0 RTP/AVP 96\r\na=control:rtsp://127.0.0.66/steal\r\n" +
                                    "m=audio 0 RTP/AVP 0\r\na=control:trackID=2\r\n";
    const Texts answers = {Answer(401, "WWW-Authenticate: Basic realm=\"r\"\r\n"), Described(description),
                           Answer(200, kInterleaved), Answer(200, kInterleaved), Answer(200)};
    const auto respond = [&](const std::string&, size_t index) { return index < answers.size() ? answers[index] : ""; };
    const auto login = "Authorization: Basic " + BasicCredentials("user", "word");

    Dialogue direct{respond, RtspTransport::Tcp, kMediaBoth};
    ASSERT_TRUE(direct.RunUntil(State::Streaming)) << direct.failure.code;
    IgnoreResult(RtspClient_Stop(direct.client));
    IgnoreResult(RtspClient_Process(direct.client, 0));
    ASSERT_TRUE(WaitUntil([&] { return direct.Requests().size() == 6; }));
    const Texts requests = direct.Requests();
    for (size_t index = 0; index < requests.size(); ++index) {
        const bool elsewhere = requests[index].find("127.0.0.66") != std::string::npos;
        EXPECT_EQ(requests[index].find(login) != std::string::npos, index != 0 && !elsewhere) << requests[index];
    }
    EXPECT_THAT(requests[3], StartsWith("SETUP " + direct.url + "/trackID=2 RTSP/1.0\r\n"));
    EXPECT_THAT(requests[4], StartsWith("PLAY rtsp://127.0.0.66/aggregate RTSP/1.0\r\n"));

    Dialogue proxied{respond, RtspTransport::Tcp, kMediaBoth, "127.0.0.1", true};
    ASSERT_TRUE(proxied.RunUntil(State::Idle));
    EXPECT_EQ(proxied.failure.code, kRtspErrForeignHost);
    EXPECT_EQ(proxied.failure.credentialsRefused, false);
    ASSERT_EQ(proxied.Requests().size(), 2u);
    for (const std::string& request : proxied.Requests())
        EXPECT_THAT(request, StartsWith("DESCRIBE " + proxied.url + " RTSP/1.0\r\n"));
}

// Cameras write their own address into Content-Base, whatever name the user reached them by: that is still the camera,
// and a camera that asks for the login on every request must get it there too.
TEST(RtspDialogue, TheCameraNamedByItsAddressIsStillTheCamera)
{
    std::string base;
    const auto respond = [&](const std::string& request, size_t) -> std::string {
        if (!FindHeaderField(request, "Authorization"))
            return Answer(401, "WWW-Authenticate: Basic realm=\"r\"\r\n");
        if (request.starts_with("DESCRIBE"))
            return Answer(200, "Content-Base: " + base + "\r\n", kSession + kVideo);
        return Answer(200, request.starts_with("SETUP") ? kInterleaved : "");
    };
    Dialogue talk{respond, RtspTransport::Tcp, kMediaVideo, "localhost"};
    base = "rtsp://127.0.0.1:" + talk.url.substr(talk.url.rfind(':') + 1);
    EXPECT_TRUE(talk.RunUntil(State::Streaming)) << talk.failure.code;
    EXPECT_THAT(talk.Requests().back(), StartsWith("PLAY " + base + " RTSP/1.0\r\n"));

    // A proxy may know the address as another host.
    Dialogue proxied{respond, RtspTransport::Tcp, kMediaVideo, "localhost", true};
    base = "rtsp://127.0.0.1:554/live.sdp";
    ASSERT_TRUE(proxied.RunUntil(State::Idle));
    EXPECT_EQ(proxied.failure.code, kRtspErrForeignHost);
}

// A line of one blank inside a header continues the one before it, as a line that begins with a blank does: only an
// empty line ends the header. Descriptions may be far larger than 4 KB, and a section that cannot be read costs its
// medium alone.
TEST(RtspDialogue, TakesAnswersFoldedAndAsLargeAsCamerasSendThem)
{
    // Many formats before the picture's control line, metadata streams with long attributes, and a sound whose format
    // line cannot be read before the one that is set up.
    Dialogue talk{{Answer(200, "", CameraAnswer("large-description.sdp")),
                   Answer(200, "Session: s1\r\n \r\nTransport: RTP/AVP/TCP;\r\n\t"
                               "interleaved=4-5\r\n"),
                   Answer(200, "Session: s1\r\nTransport: RTP/AVP/TCP;interleaved=6-7\r\n"),
                   "RTSP/1.0 200 OK\r\nCSeq: #\r\nSession: s1\r\n \r\nRTP-Info: url=trackID=3;rtptime=40,\r\n"
                   " url=trackID=1;seq=1;rtptime=77\r\n\r\n"}};
    ASSERT_TRUE(talk.RunUntil([&] { return !talk.log.empty(); })) << talk.failure.code;
    EXPECT_THAT(talk.log, ElementsAre("play 0 77"));
    EXPECT_THAT(talk.Requests().at(1), StartsWith("SETUP " + talk.url + "/trackID=1 RTSP/1.0\r\n"));
    EXPECT_THAT(talk.Requests().at(2), StartsWith("SETUP " + talk.url + "/trackID=2 RTSP/1.0\r\n"));
    EXPECT_THAT(talk.Requests().at(3), StartsWith("PLAY "));

    const std::string tooLarge = std::string(kRtspMaxMessage, 'v');
    for (const std::string& answer :
         {Answer(200, "", tooLarge), "RTSP/1.0 200 OK\r\nCSeq: #\r\nX-Padding: " + tooLarge + "\r\n\r\n"}) {
        Dialogue refused{{answer}};
        ASSERT_TRUE(refused.RunUntil(State::Idle));
        EXPECT_EQ(refused.failure.code, kRtspErrTooLarge);
    }
}

// A description without a picture that can be set up gives a session of sound alone, also where pictures were asked
// for, once the camera has described it so twice: damage on the way may have cost it the picture. Where it offers a
// picture, sound alone is a stream that has lost it, and the session ends.
TEST(RtspDialogue, SoundAloneEndsTheSessionOnlyWhereThePictureWasOffered)
{
    const std::string unreadableVideo = "m=vidxo 0 RTP/AVP 96\r\na=control:trackID=1\r\n" + kAudio;
    const struct {
        Texts descriptions; // one for each DESCRIBE, the last one again for any further
        size_t describes;
        Result outcome;
    } cases[] = {
        {{unreadableVideo}, 2, kOk},
        {{kAudio}, 2, kOk},
        {{kVideo + kAudio}, 1, kRtspErrMediaStopped},
        {{unreadableVideo, kVideo + kAudio}, 2, kRtspErrMediaStopped},
    };
    for (const auto& [descriptions, describes, outcome] : cases) {
        const std::string& media = descriptions.back();
        std::atomic<size_t> described = 0;
        Dialogue talk{[&](const std::string& request, size_t) {
                          if (request.starts_with("DESCRIBE"))
                              return Described(descriptions[std::min(described++, descriptions.size() - 1)]);
                          return Answer(200, request.starts_with("SETUP") ? "Session: s1\r\n" : "");
                      },
                      RtspTransport::Udp, kMediaBoth};
        EXPECT_EQ(kOk, RtspClient_SetOption(talk.client, RtspOption::ReceiveTimeout, 1000));
        ASSERT_TRUE(talk.RunUntil(State::Streaming)) << talk.failure.code;
        const std::string setup = talk.Requests().back().starts_with("PLAY") ? talk.Requests().end()[-2] : "";
        std::string_view ports = setup;
        ports.remove_prefix(std::min(ports.find("client_port="), ports.size()));
        TakeUntil(ports, '=');
        const auto port = ParseNumber<uint16_t>(TakeUntil(ports, '-'));
        ASSERT_TRUE(port) << setup;
        std::atomic<bool> ended = false;
        const auto start = std::chrono::steady_clock::now();
        const std::jthread camera{[&] {
            const Socket socket = Socket::BindUdp(SocketAddress::Loopback(AddressFamily::Ipv4));
            for (uint8_t sequence = 1; !ended && sequence < 100; ++sequence) {
                socket.SendTo(Rtp(sequence), SocketAddress::Loopback(AddressFamily::Ipv4, *port));
                OSThread_Sleep(40);
            }
        }};
        EXPECT_EQ(talk.RunUntil([&] { return std::chrono::steady_clock::now() - start > std::chrono::seconds(3); }),
                  outcome == kOk)
            << media;
        ended = true;
        EXPECT_EQ(talk.failure.code, outcome) << media;
        EXPECT_EQ(described, describes) << media;
        EXPECT_GE(talk.log.size(), 10u);
    }
}

// An answer that never comes, or promises more than comes, is given up when the host would give up a connection, if
// that is sooner than the client's own budget.
TEST(RtspDialogue, AnAnswerIsAwaitedNoLongerThanTheHostWaitsForAConnection)
{
    constexpr auto kHostLimit = 1s;
    const std::pair<Texts, Result> cases[] = {
        {{}, kRtspErrNoAnswer},
        {{"RTSP/1.0 200 OK\r\nCSeq: #\r\nContent-Length: 500\r\n\r\nv=0"}, kRtspErrDescribe},
    };
    for (const auto& [answers, code] : cases) {
        Dialogue talk{answers};
        EXPECT_EQ(kOk, RtspClient_SetOption(talk.client, RtspOption::RequestTimeout, kHostLimit.count() * 1000));
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(talk.RunUntil(State::Idle));
        const auto waited = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(talk.failure.code, code);
        EXPECT_GE(waited, kHostLimit);
        EXPECT_LT(waited, 4 * kHostLimit);
    }
}

TEST(RtspDialogue, AStopActsInTheNextStepOfEveryState)
{
    const Texts answers{Described(kVideo + kAudio), Answer(200, kInterleaved), Answer(200, kInterleaved)};
    for (size_t given = 0; given <= answers.size(); ++given) {
        Dialogue talk{{answers.begin(), answers.begin() + given}};
        ASSERT_TRUE(talk.RunUntilRequests(given + 1));
        IgnoreResult(RtspClient_Stop(talk.client));
        IgnoreResult(RtspClient_Control(talk.client, RtspRequest::Pause));
        EXPECT_EQ(RtspClient_Process(talk.client, 0), kRtspEnded);
        if (given >= 2) {
            EXPECT_TRUE(WaitUntil([&] { return talk.Requests().back().starts_with("TEARDOWN"); }));
        }
    }
}

// The session sleeps while nothing comes, so whatever the owner asks must wake it.
TEST(RtspDialogue, AWishOrAStopEndsALongWaitAtOnce)
{
    using namespace std::chrono_literals;
    constexpr uint32_t kLongWaitMs = 999;
    const std::function<void(HRtspClient)> asks[] = {
        [](HRtspClient client) { IgnoreResult(RtspClient_Control(client, RtspRequest::Pause)); }, RtspClient_Stop};
    for (const RtspTransport transport : {RtspTransport::Tcp, RtspTransport::Udp}) {
        for (const auto& ask : asks) {
            Dialogue talk{{Described(), Answer(200, kInterleaved), Answer(200)}, transport, kMediaVideo};
            ASSERT_TRUE(talk.RunUntil(State::Streaming));
            const auto start = std::chrono::steady_clock::now();
            const std::jthread owner{[&] {
                OSThread_Sleep(50);
                ask(talk.client);
            }};
            IgnoreResult(RtspClient_Process(talk.client, kLongWaitMs));
            EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
            const char* const wanted = &ask == &asks[0] ? "PAUSE" : "TEARDOWN";
            IgnoreResult(RtspClient_Process(talk.client, 0));
            EXPECT_TRUE(WaitUntil([&] { return talk.Requests().back().starts_with(wanted); })) << wanted;
        }
    }
}

TEST(RtspDialogue, ANameIsLookedUpWhileTheSessionStepsAndAStopDoesNotWaitForIt)
{
    {
        Dialogue talk{{Described()}, RtspTransport::Tcp, kMediaBoth, "localhost"};
        ASSERT_TRUE(talk.RunUntilRequests(1));
        EXPECT_THAT(talk.Requests()[0], StartsWith("DESCRIBE rtsp://localhost:"));
    }
    const SilentNameServer silent;
    const auto start = std::chrono::steady_clock::now();
    Dialogue talk{Texts{}, RtspTransport::Tcp, kMediaBoth, "camera.test"};
    for (int step = 0; step < 20; ++step)
        ASSERT_EQ(RtspClient_Process(talk.client, 10), kOk);
    State state{};
    EXPECT_EQ(kOk, RtspClient_GetState(talk.client, &state));
    EXPECT_EQ(state, State::Connect);
    IgnoreResult(RtspClient_Stop(talk.client));
    EXPECT_EQ(RtspClient_Process(talk.client, 10), kRtspEnded);
    EXPECT_LT(std::chrono::steady_clock::now() - start, SilentNameServer::kStopBound);
    EXPECT_EQ(talk.failure.code, kOk);
}

TEST(RtspDialogue, UdpOpensTheNatReportsAndListensToTheServerAlone)
{
    const Socket rtp = Socket::BindUdp(SocketAddress::Loopback(AddressFamily::Ipv4));
    const Socket rtcp = Socket::BindUdp(SocketAddress::Loopback(AddressFamily::Ipv4));
    Dialogue talk{{Described(),
                   Answer(200, Format("Session: 258\r\nTransport: RTP/AVP;source=127.0.0.2;server_port=%u-%u\r\n",
                                      rtp.LocalAddress().Port(), rtcp.LocalAddress().Port())),
                   Answer(200)},
                  RtspTransport::Udp};
    Bytes datagram(100);
    SocketAddress client;
    const auto receive = [&](const Socket& socket) {
        EXPECT_EQ(socket.WaitReadable(kPatience.count()), WaitStatus::Ready);
        return Bytes(datagram.begin(), datagram.begin() + socket.ReceiveFrom(datagram, &client).count);
    };
    ASSERT_TRUE(talk.RunUntil(State::UdpPunchWait));
    EXPECT_EQ(receive(rtp), FromHex("02 01 00 00"));
    const SocketAddress clientRtp = client;
    EXPECT_EQ(clientRtp.Port() % 2, 0);
    rtp.SendTo(AsBytes("open"), clientRtp);
    ASSERT_TRUE(talk.RunUntil(State::Streaming));
    for (int copy = 0; copy < 3; ++copy)
        EXPECT_EQ(receive(rtcp).at(1), 201);

    // From outside, because a socket under Wine does not send from the address it is bound to.
    const auto sendFrom = [&](const char* address, const Bytes& packet) {
        WriteBytes("packet", packet);
        Output(Format("python3 -c \"import socket; s = socket.socket(type=socket.SOCK_DGRAM); s.bind(('%s', 0)); "
                      "s.sendto(open('packet', 'rb').read(), ('127.0.0.1', %u))\"",
                      address, clientRtp.Port()));
    };
    sendFrom("127.0.0.3", Rtp(1));
    rtp.SendTo(Bytes(5000, 0x80), clientRtp);
    sendFrom("127.0.0.2", Rtp(2));
    rtp.SendTo(Rtp(3), clientRtp);
    ASSERT_TRUE(talk.RunUntil([&] { return talk.log.size() == 3; }));
    EXPECT_THAT(talk.log, ElementsAre(StartsWith("play"), "packet 2", "packet 3"));
}

TEST(RtspDialogue, RequestsForKeyFramesDoNotDisplaceTheKeepAlive)
{
    Dialogue talk{{Described(), Answer(200, "Session: s1;timeout=1\r\nTransport: interleaved=4-5\r\n"), Answer(200)}};
    ASSERT_TRUE(talk.RunUntil(State::Streaming));
    // As often as a host may ask.
    auto asked = std::chrono::steady_clock::now();
    EXPECT_TRUE(talk.RunUntil([&] {
        if (std::chrono::steady_clock::now() - asked > std::chrono::milliseconds(100)) {
            IgnoreResult(RtspClient_Control(talk.client, RtspRequest::ForceIntra));
            asked = std::chrono::steady_clock::now();
        }
        return std::ranges::any_of(talk.Requests(), [](const std::string& request) {
            return request.starts_with("OPTIONS") && FindHeaderField(request, "Session");
        });
    }));
}

// However RTCP goes, many servers end a session that no request has named for its time-out: at half of it the session
// is named, or of RFC 2326's 60 s where the server gives none.
TEST(RtspDialogue, KeepAlivesNameTheSessionAtHalfItsTimeout)
{
    const std::pair<const char*, uint32_t> cases[] = {{";timeout=30", 15000}, {"", 30000}, {";timeout=0", 30000}};
    for (const auto& [timeout, intervalMs] : cases) {
        std::atomic<uint32_t> now = 0;
        Dialogue talk{{Described(), Answer(200, Format("Session: s1%s\r\nTransport: interleaved=4-5\r\n", timeout)),
                       Answer(200), Answer(200), Answer(200)},
                      now,
                      120000};
        ASSERT_TRUE(talk.RunUntil(State::Streaming));
        for (const uint32_t round : {1u, 2u}) {
            now = round * intervalMs - 1;
            ASSERT_TRUE(talk.RunSteps(20));
            EXPECT_EQ(talk.Requests().size(), 2 + round) << timeout;
            now = round * intervalMs;
            ASSERT_TRUE(talk.RunUntilRequests(3 + round));
            EXPECT_EQ(talk.Requests().back(),
                      "OPTIONS " + talk.url + Format(" RTSP/1.0\r\nSession: s1\r\nCSeq: %u\r\n\r\n", 2 + round));
        }
    }
}

// GET_PARAMETER where the server lists it. Its answers may be refusals, late, or without a CSeq, and disturb nothing.
TEST(RtspDialogue, KeepAlivesTakeWhatTheServerOffersAndAnyAnswer)
{
    std::atomic<uint32_t> now = 0;
    const std::string late = "RTSP/1.0 405 Method Not Allowed\r\n\r\n";
    Dialogue talk{{Described(), Answer(200, kInterleaved), Answer(200) + Frame(4, Rtp(1)),
                   Answer(200, "Public: OPTIONS, DESCRIBE, SETUP, PLAY, PAUSE, TEARDOWN, get_parameter\r\n"),
                   Frame(4, Rtp(2)) + late + Frame(4, Rtp(3)), "", late + Frame(4, Rtp(4)) + Answer(200)},
                  now,
                  120000};
    ASSERT_TRUE(talk.RunUntil(State::Streaming));
    for (const uint32_t second : {30u, 60u, 90u}) {
        now = second * 1000;
        ASSERT_TRUE(talk.RunUntilRequests(2 + second / 30));
        ASSERT_TRUE(talk.RunSteps(20));
    }
    // The refused GET_PARAMETER gives way to OPTIONS, whose answer is still awaited when the PAUSE goes.
    IgnoreResult(RtspClient_Control(talk.client, RtspRequest::Pause));
    EXPECT_TRUE(talk.RunUntil(State::Paused)) << talk.failure.code;
    const Texts requests = talk.Requests();
    ASSERT_EQ(requests.size(), 7u);
    EXPECT_THAT(requests[3], StartsWith("OPTIONS"));
    EXPECT_EQ(requests[4], "GET_PARAMETER " + talk.url + " RTSP/1.0\r\nSession: s1\r\nCSeq: 4\r\n\r\n");
    EXPECT_THAT(requests[5], StartsWith("OPTIONS"));
    EXPECT_THAT(requests[6], StartsWith("PAUSE"));
    EXPECT_THAT(talk.log, ElementsAre(StartsWith("play"), "packet 1", "packet 2", "packet 3", "packet 4"));
}

// A camera that refuses the login on its keep-alives but goes on streaming has not refused the user: when its media
// stop later, the session is one to be made again.
TEST(RtspDialogue, ARefusedKeepAliveIsNoRefusedLogin)
{
    const std::string refused = Challenge("nonce=\"k\"");
    const std::string offers = "Public: OPTIONS, DESCRIBE, SETUP, PLAY, TEARDOWN, GET_PARAMETER\r\n";
    for (const std::string& fields : {std::string{}, offers}) {
        std::atomic<uint32_t> now = 0;
        Dialogue talk{{Described(), Answer(200, kInterleaved), Answer(200, fields) + Frame(4, Rtp(1)), refused,
                       refused + Frame(4, Rtp(2))},
                      now,
                      40000};
        ASSERT_TRUE(talk.RunUntil(State::Streaming));
        now = 30000;
        ASSERT_TRUE(talk.RunUntil([&] { return talk.log.size() == 3; }));
        EXPECT_THAT(talk.Requests().back(), StartsWith(fields.empty() ? "OPTIONS" : "GET_PARAMETER"));
        now = 80000;
        ASSERT_TRUE(talk.RunUntil(State::Idle));
        EXPECT_EQ(talk.failure.code, kRtspErrMediaStopped);
        EXPECT_FALSE(talk.failure.credentialsRefused) << fields;
    }
}

// A server may list GET_PARAMETER and refuse it all the same (501). Its refusal may not count as a sign of life, so
// once refused the keep-alive stays OPTIONS, however often the server lists GET_PARAMETER again.
TEST(RtspDialogue, AKeepAliveThatWasRefusedIsNotTriedAgain)
{
    std::atomic<uint32_t> now = 0;
    const std::string offers = "Public: OPTIONS, DESCRIBE, SETUP, PLAY, TEARDOWN, GET_PARAMETER\r\n";
    const auto respond = [&](const std::string& request, size_t index) -> std::string {
        if (index == 0)
            return Described();
        if (request.starts_with("SETUP"))
            return Answer(200, kInterleaved);
        return request.starts_with("GET_PARAMETER") ? Answer(501) : Answer(200, offers);
    };
    Dialogue talk{respond, RtspTransport::Tcp, kMediaVideo, "127.0.0.1", false, &now};
    EXPECT_EQ(kOk, RtspClient_SetOption(talk.client, RtspOption::ReceiveTimeout, 1000000));
    ASSERT_TRUE(talk.RunUntil(State::Streaming));
    for (uint32_t round = 1; round <= 4; ++round) {
        now = round * 30000;
        ASSERT_TRUE(talk.RunUntilRequests(3 + round));
        ASSERT_TRUE(talk.RunSteps(5));
    }
    Texts methods;
    for (const std::string& request : talk.Requests())
        methods.push_back(request.substr(0, request.find(' ')));
    EXPECT_THAT(methods, ElementsAre("DESCRIBE", "SETUP", "PLAY", "GET_PARAMETER", "OPTIONS", "OPTIONS", "OPTIONS"));
}

TEST(RtspDialogue, ASlowListenerIsNotTakenForBlockedUdp)
{
    Dialogue talk{{Described(), Answer(200, "Session: s1\r\n"), Answer(200)}, RtspTransport::Udp};
    talk.playingTakesMs = 1100;
    EXPECT_TRUE(talk.RunUntil(State::Streaming)) << talk.failure.code;
}

TEST(RtspDialogue, UdpGivesWayToTcpWhenNoPortsAreFree)
{
    // No pair is free when every odd port is taken; the client looks at a hundred pairs from where the clock puts it.
    std::vector<Socket> taken;
    for (uint16_t port = 8889; port < 10100; port += 2)
        taken.push_back(Socket::BindUdp(SocketAddress::Any(AddressFamily::Ipv4, port)));
    Dialogue talk{{Described()}, RtspTransport::Udp};
    ASSERT_TRUE(talk.RunUntilRequests(2));
    EXPECT_THAT(talk.Requests()[1], HasSubstr("RTP/AVP/TCP"));
}

// The fields of answers as cameras write them, read one at a time.
TEST(RtspFields, TakeEveryFormThatCamerasWrite)
{
    const auto header = [](const std::string& lines) { return lines + "\r\n"; };
    const std::pair<std::string, std::string> sessions[] = {
        {"Session: 12345678\r\n", "12345678 -"},
        {"session :  DEADBEEF01234567;timeout=60 \r\n", "DEADBEEF01234567 60"},
        {"SESSION:" + std::string(1024, '9') + "; Timeout = 30\r\n", std::string(1024, '9') + " 30"},
        {"Session: 7f;timeout=\r\n", "7f -"},
        {"Session: " + std::string(1025, 'a') + "\r\n", "none"},
        {"Session: \r\n", "none"},
    };
    for (const auto& [lines, expected] : sessions) {
        const std::string text = header(lines);
        const auto field = ReadSessionField(text);
        const std::string timeout = field && field->timeoutSeconds ? std::to_string(*field->timeoutSeconds) : "-";
        EXPECT_EQ(field ? std::string{field->id} + " " + timeout : "none", expected) << lines;
    }

    const std::pair<std::string, std::string> transports[] = {
        {"Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n", "0-1 -"},
        {"transport : RTP/AVP/TCP;interleaved = 2 - 3 ;ssrc= 1A2B3C4D;mode=\"PLAY\"\r\n", "2-3 -"},
        {"TRANSPORT: mode=play;server_port=6970-6971;client_port=8888-8889;RTP/AVP;source=10.0.0.1\r\n", "- 6970-6971"},
        {"Transport: RTP/AVP;unicast;client_port=8888-8889;server_port=5000\r\n", "- 5000-5001"},
        {"Transport: RTP/AVP;unicast;client_port=8888-8889\r\n", "- -"},
    };
    for (const auto& [lines, expected] : transports) {
        const RtspTransportField field = ReadTransportField(header(lines));
        const auto pair = [](const std::optional<RtpPair>& each) {
            return each ? Format("%u-%u", each->rtp, each->rtcp) : std::string{"-"};
        };
        EXPECT_EQ(pair(field.interleaved) + " " + pair(field.serverPorts), expected) << lines;
    }

    const struct {
        std::string lines;
        const char* control;
        const char* expected;
    } infos[] = {
        {"RTP-Info: url=rtsp://cam/live/trackID=1;seq=1;rtptime=10,url=rtsp://cam/live/trackID=2;seq=2;rtptime=20",
         "trackID=2", "20"},
        {"rtp-info: url=trackID=3;rtptime=30, url=trackID=1;seq=9;rtptime=11;", "trackID=1", "11"},
        {"RTP-Info: url=rtsp://cam/live/track1;seq=5;rtptime=50", "rtsp://cam:554/live/track1", "50"},
        {"RTP-Info: url=rtsp://cam:554/live/track1;rtptime=51", "rtsp://cam/live/track1", "51"},
        {"RTP-Info: url=rtsp://cam/live/track10;rtptime=60", "track1", "60"},
        {"RTP-Info: url=rtsp://cam/live/track10;rtptime=60,url=rtsp://cam/live/track1;rtptime=61", "track1", "61"},
        {"RTP-Info: url=rtsp://cam/live/trackID=5;rtptime=70", "trackID=1", "-"},
    };
    for (const auto& [lines, control, expected] : infos) {
        const RtpInfoEntry entry = ReadRtpInfoField(header(lines + "\r\n"), control);
        EXPECT_EQ(entry.timestamp ? std::to_string(*entry.timestamp) : "-", expected) << lines;
    }

    const std::string url = "rtsp://cam:554/live.sdp";
    const std::pair<std::string, std::string> bases[] = {
        {"Content-Base: rtsp://cam:554/media/\r\n", "rtsp://cam:554/media/"},
        {"content-base: RTSP://10.1.1.2/x\r\n", "RTSP://10.1.1.2/x"},
        {"Content-Base: cam:554/media/\r\n", url},
        {"Content-Base: /stream1/\r\n", "rtsp://cam:554/stream1/"},
        {"Content-Base: media/\r\nContent-Location: rtsp://cam/other/\r\n", "rtsp://cam/other/"},
        {"Content-Type: application/sdp\r\n", url},
    };
    for (const auto& [lines, expected] : bases)
        EXPECT_EQ(ContentBaseOf(header(lines), url), expected) << lines;
}

// Status lines with and without their reason, and a Digest challenge whose realm has blanks, in several spellings.
TEST(RtspFields, StatusLinesAndChallengesOfEveryForm)
{
    const std::pair<std::string, uint32_t> lines[] = {
        {"RTSP/1.0 200 OK", 200},   {"RTSP/1.0 200", 200}, {"rtsp/1.0  401  Unauthorized ", 401},
        {"RTSP/1.0\t200\tOK", 200}, {"RTSP/1.0 OK", 0},    {"RTSP/1.0 0 Zero", 0},
    };
    for (const auto& [line, status] : lines) {
        RtspReader reader;
        const std::string text = line + "\r\nCSeq: 3\r\n\r\n";
        std::ranges::copy(text, reader.Room().begin());
        reader.Add(text.size());
        const RtspItem item = reader.Next();
        EXPECT_EQ(item.kind == RtspItem::Kind::Answer ? item.answer.status : 0, status) << line;
    }

    const char* const challenges[] = {
        "WWW-Authenticate: Digest realm=\"IP Camera(12345) Streaming\", nonce=\"0a1b2c\"",
        "www-authenticate: Digest  realm = \"IP Camera(12345) Streaming\" , nonce=\"0a1b2c\", stale=\"FALSE\"",
        "WWW-Authenticate: Basic realm=\"IP Camera(12345) Streaming\"\r\n"
        "WWW-Authenticate : Digest realm=\"IP Camera(12345) Streaming\",nonce=\"0a1b2c\",algorithm=MD5",
    };
    for (const char* challenge : challenges) {
        RtspLogin login{"rtsp://cam", "user", "word", RtspAuthMode::None};
        EXPECT_EQ(login.TakeChallenge(std::string{challenge} + "\r\n\r\n"), RtspLogin::Challenge::NewScheme);
        const std::string line = login.AuthorizationLine("DESCRIBE", "/live.sdp");
        const std::string response = DigestResponse(DigestHa1("user", "IP Camera(12345) Streaming", "word"),
                                                    {"DESCRIBE", "/live.sdp", "0a1b2c"});
        EXPECT_EQ(line, "Authorization: Digest username=\"user\",realm=\"IP Camera(12345) Streaming\",nonce=\"0a1b2c\","
                        "uri=\"/live.sdp\",response=\"" +
                            response + "\"\r\n")
            << challenge;
    }
}

// RFC 3986 §5.4, on an RTSP base, but for references of other schemes and fragments, which name nothing that an RTSP
// server could play. RTSP servers mean a base as the directory of their controls, so the relative paths are resolved
// on the base in that form; where a base has neither its query nor its last segment, both readings agree.
TEST(RtspUrl, ControlUrlsResolveAsRfc3986Says)
{
    const std::pair<const char*, const char*> onTheBase[] = {
        {"/g", "rtsp://a/g"},       {"//g", "rtsp://g"},    {"?y", "rtsp://a/b/c/d;p?y"},
        {"", "rtsp://a/b/c/d;p?q"}, {"/./g", "rtsp://a/g"}, {"/../g", "rtsp://a/g"},
    };
    for (const auto& [reference, expected] : onTheBase)
        EXPECT_EQ(ResolveControlUrl("rtsp://a/b/c/d;p?q", reference), expected) << reference;

    const std::pair<const char*, const char*> onTheDirectory[] = {
        {"g", "rtsp://a/b/c/g"},
        {"./g", "rtsp://a/b/c/g"},
        {"g/", "rtsp://a/b/c/g/"},
        {"g?y", "rtsp://a/b/c/g?y"},
        {";x", "rtsp://a/b/c/;x"},
        {"g;x", "rtsp://a/b/c/g;x"},
        {".", "rtsp://a/b/c/"},
        {"./", "rtsp://a/b/c/"},
        {"..", "rtsp://a/b/"},
        {"../", "rtsp://a/b/"},
        {"../g", "rtsp://a/b/g"},
        {"../..", "rtsp://a/"},
        {"../../", "rtsp://a/"},
        {"../../g", "rtsp://a/g"},
        {"../../../g", "rtsp://a/g"},
        {"../../../../g", "rtsp://a/g"},
        {"g.", "rtsp://a/b/c/g."},
        {".g", "rtsp://a/b/c/.g"},
        {"g..", "rtsp://a/b/c/g.."},
        {"..g", "rtsp://a/b/c/..g"},
        {"./../g", "rtsp://a/b/g"},
        {"./g/.", "rtsp://a/b/c/g/"},
        {"g/./h", "rtsp://a/b/c/g/h"},
        {"g/../h", "rtsp://a/b/c/h"},
        {"g;x=1/./y", "rtsp://a/b/c/g;x=1/y"},
        {"g;x=1/../y", "rtsp://a/b/c/y"},
        {"g?y/./x", "rtsp://a/b/c/g?y/./x"},
        {"g?y/../x", "rtsp://a/b/c/g?y/../x"},
    };
    for (const auto& [reference, expected] : onTheDirectory)
        EXPECT_EQ(ResolveControlUrl("rtsp://a/b/c/", reference), expected) << reference;

    // How cameras write their bases and controls.
    const std::tuple<const char*, const char*, const char*> cameras[] = {
        {"rtsp://cam:554/live.sdp", "trackID=1", "rtsp://cam:554/live.sdp/trackID=1"},
        {"rtsp://cam:554/live.sdp", "/abs/trackA", "rtsp://cam:554/abs/trackA"},
        {"rtsp://cam/media/", "*", "rtsp://cam/media/"},
        {"rtsp://cam/media/", " track2 ", "rtsp://cam/media/track2"},
        {"rtsp://cam/live.sdp", "RTSP://10.0.0.9/x/../track1", "RTSP://10.0.0.9/track1"},
        {"rtsp://cam/live.sdp", "rtsp://[fe80::1]:8554/t?x=1", "rtsp://[fe80::1]:8554/t?x=1"},
        {"rtsp://cam/cam/realmonitor?channel=1&subtype=0/", "trackID=0",
         "rtsp://cam/cam/realmonitor?channel=1&subtype=0/trackID=0"},
        {"rtsp://cam/stream?id=1", "track1", "rtsp://cam/stream?id=1/track1"},
        {"rtsp://cam/stream?id=1", "/other?id=2", "rtsp://cam/other?id=2"},
        {"rtsp://cam", "track1", "rtsp://cam/track1"},
        {"rtsp://cam/live.sdp", "track1#frag", "rtsp://cam/live.sdp/track1"},
        {"rtsp://cam/live.sdp", "track:1", "rtsp://cam/live.sdp/track:1"},
    };
    for (const auto& [base, reference, expected] : cameras)
        EXPECT_EQ(ResolveControlUrl(base, reference), expected) << base << " " << reference;

    EXPECT_TRUE(NamesSameServer("RTSP://Cam/x", "rtsp://cam:554/y"));
    EXPECT_FALSE(NamesSameServer("rtsp://cam:8554/x", "rtsp://cam/x"));
    EXPECT_FALSE(NamesSameServer("rtsp://127.0.0.66/x", "rtsp://127.0.0.1/x"));
    EXPECT_FALSE(NamesSameServer("http://cam/x", "rtsp://cam/x"));
}

// A camera may keep one nonce for many sessions and refuse a count that it has seen: a reconnection must go on
// counting where the last session stopped.
TEST(RtspFields, SessionsToOneCameraGoOnCountingItsNonce)
{
    const std::string challenge =
        "WWW-Authenticate: Digest realm=\"r\", nonce=\"kept-for-hours\", qop=\"auth\"\r\n\r\n";
    std::vector<std::string> counts;
    for (int session = 0; session < 2; ++session) {
        RtspLogin login{"rtsp://cam:554", "user", "word", RtspAuthMode::None};
        login.TakeChallenge(challenge);
        for (const char* method : {"DESCRIBE", "SETUP"}) {
            const std::string line = login.AuthorizationLine(method, "rtsp://cam:554/live.sdp");
            const size_t at = line.find("nc=");
            ASSERT_NE(at, line.npos) << line;
            counts.push_back(line.substr(at + 3, 8));
        }
    }
    EXPECT_EQ(counts, (std::vector<std::string>{"00000001", "00000002", "00000003", "00000004"}));
}

TEST(RtspUrl, NamesAHostAndAPort)
{
    const std::pair<const char*, const char*> cases[] = {{"rtsp://[::1]/live.sdp", "::1 554"},
                                                         {"rtsp://[::1]:81", "::1 81"},
                                                         {"rtsp://cam:8554/a:b", "cam 8554"},
                                                         {"rtsp://cam?stream=1", "cam 554"},
                                                         {"rtsp://cam:8554?stream=1", "cam 8554"},
                                                         {"rtsp://[::1]:81#top", "::1 81"},
                                                         {"rtsp://cam:0/", ""},
                                                         {"rtsp://cam:70000/", ""},
                                                         {"rtsp://[::1/", ""},
                                                         {"rtsp://cam/a\r\nX: y", ""},
                                                         {"http://cam/", ""},
                                                         {"rtsp://", ""}};
    for (const auto& [text, expected] : cases) {
        const auto url = ParseRtspUrl(text);
        EXPECT_EQ(url ? std::string{url->host} + " " + std::to_string(url->port) : "", expected) << text;
    }
}

TEST(RtspUrl, GoesIntoRequestsWithoutALoginAndInLowerCase)
{
    const std::pair<const char*, const char*> cases[] = {
        {"RTSP://cam/live", "rtsp://cam/live"},
        {"rtsp://admin:se:cret@cam:8554/live?x=@", "rtsp://cam:8554/live?x=@"},
        {"Rtsp://a@b:c@[::1]:81", "rtsp://[::1]:81"},
        {"rtsp://cam:/live", "rtsp://cam/live"},
        {"rtsp://user:pw@cam?stream=1", "rtsp://cam?stream=1"},
        {"rtsp://cam:554/live", "rtsp://cam:554/live"},
        {"http://user:pw@cam/", "http://user:pw@cam/"},
    };
    for (const auto& [given, sent] : cases) {
        EXPECT_EQ(RequestUrlOf(given), sent) << given;
        EXPECT_TRUE(ParseRtspUrl(RequestUrlOf(given)) || !StartsWithNoCase(given, "rtsp")) << given;
    }
}

TEST(RtspServerRequest, IsAnsweredWithItsCSeqAndSession)
{
    const struct {
        const char* request;
        const char* answer;
    } cases[] = {
        {"GET_PARAMETER rtsp://cam/live RTSP/1.0\r\nCSeq: 7\r\nSession: 12;timeout=60\r\n\r\n",
         "RTSP/1.0 200 OK\r\nCSeq: 7\r\nSession: 12;timeout=60\r\n\r\n"},
        {"OPTIONS * RTSP/1.0\r\nCSeq: 8\r\n\r\n",
         "RTSP/1.0 200 OK\r\nCSeq: 8\r\nPublic: OPTIONS, GET_PARAMETER\r\n\r\n"},
        {"GET_PARAMETER * RTSP/1.0\r\nCSeq: 9\r\nContent-Length: 6\r\n\r\nvolume",
         "RTSP/1.0 451 Parameter Not Understood\r\nCSeq: 9\r\n\r\n"},
        {"ANNOUNCE rtsp://cam/live RTSP/1.0\r\nCSeq: 10\r\n\r\n", "RTSP/1.0 501 Not Implemented\r\nCSeq: 10\r\n\r\n"},
        {"REDIRECT rtsp://cam/live RTSP/1.0\r\n\r\n", "RTSP/1.0 501 Not Implemented\r\n\r\n"},
    };
    for (const auto& [request, answer] : cases) {
        RtspReader reader;
        const std::string_view text = request;
        std::ranges::copy(text, reader.Room().begin());
        reader.Add(text.size());
        const RtspItem item = reader.Next();
        ASSERT_EQ(item.kind, RtspItem::Kind::Request) << request;
        EXPECT_EQ(AnswerToServer(item.request), answer) << request;
    }
}

} // namespace
} // namespace korvane::test
