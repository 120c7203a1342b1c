// The RTSP client against a scripted server: the exact requests, and the answers that no real server gives.
#include "foundation/base/text.h"
#include "foundation/digest/base64.h"
#include "foundation/digest/md5.h"
#include "foundation/digest/random.h"
#include "foundation/os/clock.h"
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

#include <map>
#include <set>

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

constexpr size_t kRtpHeaderSize = 12;

// Of `size` bytes in all.
Bytes Rtp(uint16_t sequence, uint32_t ssrc = 1, size_t size = 13)
{
    Bytes packet(kRtpHeaderSize);
    ByteWriter out{packet};
    out.U16BE(0x8060);
    out.U16BE(sequence);
    out.U32BE(0);
    out.U32BE(ssrc);
    packet.resize(size, 0xAB);
    return packet;
}

std::string Frame(char channel, const Bytes& bytes)
{
    const auto length = static_cast<uint16_t>(bytes.size());
    return std::string{'$', channel, static_cast<char>(length >> 8), static_cast<char>(length)}.append(AsText(bytes));
}

// The client's RTP port, from its SETUP request; 0 where it names none.
uint16_t ClientPortOf(std::string_view setup)
{
    setup.remove_prefix(std::min(setup.find("client_port="), setup.size()));
    TakeUntil(setup, '=');
    return ParseNumber<uint16_t>(TakeUntil(setup, '-')).value_or(0);
}

// Sends RTP from the server's address to the client's port, a packet every 40 ms, for as long as it lives.
class UdpCamera {
public:
    explicit UdpCamera(uint16_t port)
        : sender_{[port](const std::stop_token& stop) {
              const Socket socket = Socket::BindUdp(SocketAddress::Loopback(AddressFamily::Ipv4));
              for (uint8_t sequence = 1; !stop.stop_requested(); ++sequence) {
                  socket.SendTo(Rtp(sequence), SocketAddress::Loopback(AddressFamily::Ipv4, port));
                  OSThread_Sleep(40);
              }
          }}
    {}

private:
    std::jthread sender_;
};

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
    // Each with its interleaved lead, as far as a later request has brought them.
    Texts Reports()
    {
        const Lock lock{lock_};
        return reports_;
    }
    // The number of the connection that each request came on.
    std::vector<size_t> Connections()
    {
        const Lock lock{lock_};
        return connections_;
    }

    HRtspClient client = nullptr;
    std::string url;
    Texts log;
    RtspFailure failure{kOk};
    uint32_t playingTakesMs = 0;
    std::vector<size_t> payloadSizes;
    // Whether the server closes the connection once it has answered this request.
    std::function<bool(const std::string& request)> closesAfter = [](const std::string&) { return false; };

private:
    void OnDescribed(const RtspDescription&) override {}
    void OnPlaying(const RtspPlayStart& start, bool) override
    {
        log.push_back(Format("play %d %u", static_cast<int>(start.positionMs), start.videoTimestamp.value_or(0)));
        OSThread_Sleep(playingTakesMs);
    }
    void OnPacket(MediaKind, ReceivedRtp& packet) override
    {
        log.push_back(Format("packet %u", packet.header.sequence));
        payloadSizes.push_back(packet.payload.size());
    }
    void OnSenderReport(MediaKind, const SenderReport&) override {}
    void OnFailure(const RtspFailure& what) override { failure = what; }

    void Serve(const ScriptedServer::Client& peer, const Responder& respond)
    {
        for (;;) {
            std::string request = peer.ReadUntil("RTSP/1.0\r\n");
            request += peer.ReadUntil("\r\n\r\n");
            // The receiver reports that came before the request.
            while (request.size() >= 4 && request.starts_with('$')) {
                const size_t length =
                    4 + (size_t{static_cast<uint8_t>(request[2])} << 8 | static_cast<uint8_t>(request[3]));
                const Lock lock{lock_};
                reports_.push_back(request.substr(0, length));
                request.erase(0, length);
            }
            if (request.empty())
                return;
            std::string answer = respond(request, served_++);
            if (const size_t at = answer.find('#'); at != answer.npos)
                answer.replace(at, 1, FindHeaderField(request, "CSeq").value_or(""));
            {
                const Lock lock{lock_};
                requests_.push_back(request);
                connections_.push_back(peer.number);
            }
            peer.Send(answer);
            if (closesAfter(request))
                return;
        }
    }

    CritSec lock_;
    Texts requests_;
    Texts reports_;
    std::vector<size_t> connections_;
    std::atomic<size_t> served_ = 0; // on all connections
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
        {{Described(), setUp, Answer(200) + Frame(4, Rtp(1)) + std::string{"\1\4\0\0", 4}}, kRtspErrMediaStopped},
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

// Through a proxy, which forwards by URL, a request naming another host goes there without the login. Over a direct
// connection every request reaches the camera on its own socket, whatever host it names, and carries the login.
TEST(RtspDialogue, TheLoginGoesOnlyToTheCamera)
{
    const std::string description = kSession + "a=control:rtsp://127.0.0.66/aggregate\r\n" +
                                    "m=video 0 RTP/AVP 96\r\na=control:rtsp://127.0.0.66/steal\r\n" +
                                    "m=audio 0 RTP/AVP 0\r\na=control:trackID=2\r\n";
    const Texts answers = {Answer(401, "WWW-Authenticate: Basic realm=\"r\"\r\n"), Described(description),
                           Answer(200, kInterleaved), Answer(200, kInterleaved), Answer(200)};
    const auto respond = [&](const std::string&, size_t index) { return index < answers.size() ? answers[index] : ""; };
    const auto login = "Authorization: Basic " + BasicCredentials("user", "word");
    for (const bool viaProxy : {false, true}) {
        SCOPED_TRACE(viaProxy ? "through a proxy" : "direct");
        Dialogue talk{respond, RtspTransport::Tcp, kMediaBoth, "127.0.0.1", viaProxy};
        ASSERT_TRUE(talk.RunUntil(State::Streaming)) << talk.failure.code;
        IgnoreResult(RtspClient_Stop(talk.client));
        IgnoreResult(RtspClient_Process(talk.client, 0));
        ASSERT_TRUE(WaitUntil([&] { return talk.Requests().size() == 6; }));
        const Texts requests = talk.Requests();
        for (size_t index = 0; index < requests.size(); ++index) {
            const bool elsewhere = requests[index].find("127.0.0.66") != std::string::npos;
            EXPECT_EQ(requests[index].find(login) != std::string::npos, index != 0 && !(viaProxy && elsewhere))
                << requests[index];
        }
        EXPECT_THAT(requests[3], StartsWith("SETUP " + talk.url + "/trackID=2 RTSP/1.0\r\n"));
        EXPECT_THAT(requests[4], StartsWith("PLAY rtsp://127.0.0.66/aggregate RTSP/1.0\r\n"));
    }
}

// name=value and name="value" pairs of an Authorization value, as RFC 2617 writes them; nothing when one is malformed
// or repeated.
std::optional<std::map<std::string, std::string>> DigestFields(std::string_view text)
{
    std::map<std::string, std::string> fields;
    while (!(text = Trim(text)).empty()) {
        const std::string name{Trim(TakeUntil(text, '='))};
        std::string value;
        text = Trim(text);
        if (text.starts_with('"')) {
            const size_t close = text.find('"', 1);
            if (close == text.npos)
                return std::nullopt;
            value = text.substr(1, close - 1);
            text.remove_prefix(close + 1);
            TakeUntil(text, ',');
        } else {
            value = Trim(TakeUntil(text, ','));
        }
        if (name.empty() || !fields.emplace(name, value).second)
            return std::nullopt;
    }
    return fields;
}

// A camera that asks for the login on every request and checks each answer as strictly as RFC 2617 allows: a Digest
// answer must be on the nonce that it handed out last, for the method and the request target exactly as they came,
// with a count above any seen on that nonce and a client nonce never seen before. Each Digest challenge brings a new
// nonce, and it says stale=true only to an answer that was right but for its nonce, as RFC 7616 §3.3 has it. Like many
// cameras it locks the account once it has refused a few answers, and then refuses every request, whatever it carries.
class LoginCamera {
public:
    // The schemes of its challenges: alternating, as some cameras' 401s do, both at once, or Digest alone.
    enum class Asks { DigestThenBasic, BasicThenDigest, Both, Digest };
    static constexpr size_t kLockAfter = 3;

    LoginCamera(Asks asks, std::string password, std::string fields = {})
        : asks_{asks}, password_{std::move(password)}, fields_{std::move(fields)}
    {}

    // Its nonce runs out: an answer on it is refused, with a fresh one, and called stale where `callsStale`.
    void ExpireNonce() { expire_ = true; }
    bool callsStale = true;

    std::string Respond(const std::string& request, size_t)
    {
        if (expire_.exchange(false)) {
            usedNonces_.insert(nonce_);
            nonce_.clear();
        }
        std::string_view line = request;
        const std::string method{TakeWord(line)};
        const std::string target{TakeWord(line)};
        const std::optional<std::string_view> login = FindHeaderField(request, "Authorization");
        bool stale = false;
        if (locked_ || !login || !Passes(method, target, *login, stale)) {
            if (login && !stale && !locked_ && ++refusedAnswers_ >= kLockAfter)
                locked_ = true;
            return locked_ ? Answer(403) : Challenge(stale);
        }
        if (method == "DESCRIBE")
            return Answer(200, fields_, kSession + kVideo);
        return Answer(200, method == "SETUP" ? kInterleaved : "");
    }

    size_t RefusedAnswers() const { return refusedAnswers_; }
    bool Locked() const { return locked_; }

private:
    bool Passes(const std::string& method, const std::string& target, std::string_view login, bool& stale)
    {
        if (TakeWord(login) == "Basic")
            return offered_.basic && login == Base64_Encode(AsBytes("user:" + password_));
        const auto fields = DigestFields(login);
        if (!offered_.digest || !fields || fields->count("nc") == 0 || fields->count("cnonce") == 0)
            return false;
        const auto field = [&](const char* name) { return fields->count(name) ? fields->at(name) : ""; };
        const auto count = ParseNumber<uint32_t>(field("nc"), 16);
        const bool nonceKnown = field("nonce") == nonce_ || usedNonces_.contains(field("nonce"));
        if (field("username") != "user" || field("realm") != "r" || field("uri") != target || field("qop") != "auth" ||
            !count || *count <= highestCount_[field("nonce")] || !clientNonces_.insert(field("cnonce")).second ||
            !nonceKnown)
            return false;
        highestCount_[field("nonce")] = *count;
        const std::string ha1 = MD5_HexOfStrings({"user", ":", "r", ":", password_});
        const std::string ha2 = MD5_HexOfStrings({method, ":", target});
        const std::string response =
            MD5_HexOfStrings({ha1, ":", field("nonce"), ":", field("nc"), ":", field("cnonce"), ":", "auth", ":", ha2});
        if (field("response") != response)
            return false;
        stale = field("nonce") != nonce_;
        return !stale;
    }

    std::string Challenge(bool stale)
    {
        const bool digest = asks_ == Asks::DigestThenBasic   ? challenges_ % 2 == 0
                            : asks_ == Asks::BasicThenDigest ? challenges_ % 2 == 1
                                                             : true;
        const bool basic = asks_ == Asks::Both || !digest;
        ++challenges_;
        offered_ = {.basic = basic, .digest = digest};
        std::string fields = basic ? "WWW-Authenticate: Basic realm=\"r\"\r\n" : "";
        if (digest) {
            if (!nonce_.empty())
                usedNonces_.insert(nonce_);
            nonce_ = RandomNonce();
            fields += Format("WWW-Authenticate: Digest realm=\"r\", nonce=\"%s\", qop=\"auth\"%s\r\n", nonce_.c_str(),
                             stale && callsStale ? ", stale=true" : "");
        }
        return Answer(401, fields);
    }

    struct Offered {
        bool basic = false;
        bool digest = false;
    };

    const Asks asks_;
    const std::string password_;
    const std::string fields_; // of the DESCRIBE answer
    Offered offered_;
    size_t challenges_ = 0;
    std::string nonce_;
    std::set<std::string> usedNonces_;
    std::map<std::string, uint32_t> highestCount_;
    std::set<std::string> clientNonces_;
    std::atomic<size_t> refusedAnswers_ = 0;
    std::atomic<bool> locked_ = false;
    std::atomic<bool> expire_ = false;
};

// However a camera's challenges go, one connect with a wrong password has two of its answers refused at most, and
// one that it cannot answer at all it does not answer: the owner hears that the login was refused, and does not try
// another transport with it.
TEST(RtspDialogue, AWrongPasswordNeverLocksTheAccountOnOneConnect)
{
    using Asks = LoginCamera::Asks;
    for (const Asks asks : {Asks::DigestThenBasic, Asks::BasicThenDigest, Asks::Both, Asks::Digest}) {
        SCOPED_TRACE(static_cast<int>(asks));
        LoginCamera camera{asks, "secret"};
        Dialogue talk{[&](const std::string& request, size_t index) { return camera.Respond(request, index); },
                      RtspTransport::Tcp, kMediaVideo};
        ASSERT_TRUE(talk.RunUntil(State::Idle));
        EXPECT_EQ(talk.failure.code, kRtspErrDescribe);
        EXPECT_TRUE(talk.failure.credentialsRefused);
        EXPECT_LE(camera.RefusedAnswers(), 2u);
        EXPECT_FALSE(camera.Locked());
        EXPECT_LE(talk.Requests().size(), 3u);
        for (const std::string& request : talk.Requests())
            EXPECT_THAT(request, StartsWith("DESCRIBE "));
    }

    const char* const unanswerable[] = {
        "WWW-Authenticate: Digest realm=\"r\", nonce=\"n\", algorithm=SHA-256, qop=\"auth\"\r\n",
        "WWW-Authenticate: Digest realm=\"r\", nonce=\"n\", algorithm=MD5-sess, qop=\"auth\"\r\n",
        "WWW-Authenticate: Digest realm=\"r\", nonce=\"n\", algorithm=SHA-256\r\n"
        "WWW-Authenticate: Digest realm=\"r\", nonce=\"n\", algorithm=MD5-sess\r\n",
    };
    for (const char* challenge : unanswerable) {
        Dialogue talk{{Answer(401, challenge), Answer(401, challenge)}};
        ASSERT_TRUE(talk.RunUntil(State::Idle));
        EXPECT_EQ(talk.failure.code, kRtspErrDescribe) << challenge;
        EXPECT_TRUE(talk.failure.credentialsRefused) << challenge;
        EXPECT_EQ(talk.Requests().size(), 1u) << challenge;
    }
}

// A camera behind port forwarding writes its own address into Content-Base, and asks for the login on every request:
// over a direct connection each request reaches it all the same, and carries the login, recomputed for its target.
// Through a proxy that address may be another host, which gets no login.
TEST(RtspDialogue, ACameraBehindPortForwardingGetsTheLoginOnEveryRequest)
{
    std::atomic<uint32_t> now = 0;
    const std::string base = "rtsp://192.0.2.10:554/live.sdp/";
    LoginCamera camera{LoginCamera::Asks::Digest, "word", "Content-Base: " + base + "\r\n"};
    const auto respond = [&](const std::string& request, size_t index) { return camera.Respond(request, index); };
    Dialogue talk{respond, RtspTransport::Tcp, kMediaVideo, "127.0.0.1", false, &now};
    EXPECT_EQ(kOk, RtspClient_SetOption(talk.client, RtspOption::ReceiveTimeout, 1000000));
    ASSERT_TRUE(talk.RunUntil(State::Streaming)) << talk.failure.code;
    now = 30000;
    ASSERT_TRUE(talk.RunUntilRequests(5));
    ASSERT_TRUE(talk.RunSteps(5));
    const Texts requests = talk.Requests();
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_THAT(requests[2], StartsWith("SETUP " + base + "trackID=1 RTSP/1.0\r\n"));
    EXPECT_THAT(requests[3], StartsWith("PLAY " + base + " RTSP/1.0\r\n"));
    EXPECT_THAT(requests[4], StartsWith("GET_PARAMETER " + base + " RTSP/1.0\r\n"));
    EXPECT_EQ(camera.RefusedAnswers(), 0u);

    LoginCamera proxied{LoginCamera::Asks::Digest, "word", "Content-Base: " + base + "\r\n"};
    Dialogue viaProxy{[&](const std::string& request, size_t index) { return proxied.Respond(request, index); },
                      RtspTransport::Tcp, kMediaVideo, "127.0.0.1", true};
    ASSERT_TRUE(viaProxy.RunUntil(State::Idle));
    EXPECT_EQ(viaProxy.failure.code, kRtspErrSetup);
    EXPECT_FALSE(viaProxy.failure.credentialsRefused);
    ASSERT_EQ(viaProxy.Requests().size(), 3u);
    EXPECT_THAT(viaProxy.Requests()[2], StartsWith("SETUP " + base + "trackID=1 RTSP/1.0\r\n"));
    EXPECT_FALSE(FindHeaderField(viaProxy.Requests()[2], "Authorization"));
    EXPECT_EQ(proxied.RefusedAnswers(), 0u);
}

// A camera's nonce runs out on a long session, and many a camera hands a fresh one without calling the old one stale.
// A login that the camera has taken is no wrong password: each keep-alive and each later request gets it through.
TEST(RtspDialogue, NoncesThatRunOutOnALongSessionDoNotGiveTheLoginUp)
{
    for (const bool callsStale : {true, false}) {
        SCOPED_TRACE(callsStale ? "called stale" : "a fresh nonce alone");
        std::atomic<uint32_t> now = 0;
        LoginCamera camera{LoginCamera::Asks::Digest, "word"};
        camera.callsStale = callsStale;
        const auto respond = [&](const std::string& request, size_t index) { return camera.Respond(request, index); };
        Dialogue talk{respond, RtspTransport::Tcp, kMediaVideo, "127.0.0.1", false, &now};
        EXPECT_EQ(kOk, RtspClient_SetOption(talk.client, RtspOption::ReceiveTimeout, 1000000));
        ASSERT_TRUE(talk.RunUntil(State::Streaming)) << talk.failure.code;
        // DESCRIBE twice, SETUP and PLAY; then each keep-alive is refused once, and passes with the fresh nonce.
        constexpr size_t kRounds = 4;
        for (size_t round = 1; round <= kRounds; ++round) {
            camera.ExpireNonce();
            now = static_cast<uint32_t>(round * 30000);
            ASSERT_TRUE(talk.RunUntilRequests(4 + 2 * round)) << round;
            ASSERT_TRUE(talk.RunSteps(5));
        }
        camera.ExpireNonce();
        ASSERT_EQ(RtspClient_Control(talk.client, RtspRequest::Pause), kOk);
        EXPECT_TRUE(talk.RunUntil(State::Paused)) << talk.failure.code;
        EXPECT_FALSE(talk.failure.credentialsRefused);
        EXPECT_EQ(camera.RefusedAnswers(), 0u);
        const Texts requests = talk.Requests();
        ASSERT_EQ(requests.size(), 4 + 2 * (kRounds + 1));
        EXPECT_THAT(requests.end()[-3], StartsWith("GET_PARAMETER "));
        EXPECT_THAT(requests.back(), StartsWith("PAUSE "));
    }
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
                          if (!request.starts_with("DESCRIBE"))
                              return Answer(200, request.starts_with("SETUP") ? "Session: s1\r\n" : "");
                          // Each description has an origin of its own, as many cameras write it.
                          const size_t number = described++;
                          return Answer(200, "",
                                        Format("v=0\r\no=- %zu 1 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n", number) +
                                            descriptions[std::min(number, descriptions.size() - 1)]);
                      },
                      RtspTransport::Udp, kMediaBoth};
        EXPECT_EQ(kOk, RtspClient_SetOption(talk.client, RtspOption::ReceiveTimeout, 1000));
        ASSERT_TRUE(talk.RunUntil(State::Streaming)) << talk.failure.code;
        const std::string setup = talk.Requests().back().starts_with("PLAY") ? talk.Requests().end()[-2] : "";
        const uint16_t port = ClientPortOf(setup);
        ASSERT_NE(port, 0) << setup;
        const auto start = std::chrono::steady_clock::now();
        {
            const UdpCamera camera{port};
            EXPECT_EQ(talk.RunUntil([&] { return std::chrono::steady_clock::now() - start > 3s; }), outcome == kOk)
                << media;
        }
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

// The way through a NAT router opens before PLAY; the server's datagrams alone are taken, each whatever its length.
TEST(RtspDialogue, UdpOpensTheNatReportsAndListensToTheServerAlone)
{
    const Socket rtp = Socket::BindUdp(SocketAddress::Loopback(AddressFamily::Ipv4));
    const Socket rtcp = Socket::BindUdp(SocketAddress::Loopback(AddressFamily::Ipv4));
    const auto respond = [&](const std::string& request, size_t index) -> std::string {
        const std::string ports = Format("server_port=%u-%u", rtp.LocalAddress().Port(), rtcp.LocalAddress().Port());
        switch (index) {
        case 0: return Described();
        case 1: return Answer(200, "Session: 258\r\nTransport: RTP/AVP;source=127.0.0.2;" + ports + "\r\n");
        default:
            // A PLAY that would reach the server before the way is open is told so.
            return Answer(rtp.WaitReadable(0) == WaitStatus::Ready || !request.starts_with("PLAY") ? 200 : 500);
        }
    };
    Dialogue talk{respond, RtspTransport::Udp, kMediaBoth};
    Bytes datagram(100);
    SocketAddress client;
    const auto receive = [&](const Socket& socket) {
        EXPECT_EQ(socket.WaitReadable(kPatience.count()), WaitStatus::Ready);
        return Bytes(datagram.begin(), datagram.begin() + socket.ReceiveFrom(datagram, &client).count);
    };
    ASSERT_TRUE(talk.RunUntil(State::Streaming)) << talk.failure.code;
    for (int copy = 0; copy < 2; ++copy)
        EXPECT_EQ(receive(rtp), FromHex("02 01 00 00"));
    const SocketAddress clientRtp = client;
    EXPECT_EQ(clientRtp.Port() % 2, 0);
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
    rtp.SendTo(Rtp(2, 1, 6000), clientRtp);
    sendFrom("127.0.0.2", Rtp(3));
    rtp.SendTo(Rtp(4), clientRtp);
    ASSERT_TRUE(talk.RunUntil([&] { return talk.log.size() == 4; }));
    EXPECT_THAT(talk.log, ElementsAre(StartsWith("play"), "packet 2", "packet 3", "packet 4"));
    EXPECT_THAT(talk.payloadSizes, ElementsAre(6000 - kRtpHeaderSize, 1, 1));
}

// A strict server ends a session that no request has named within its time-out, and then refuses its PLAY. PLAY goes
// at once after the last SETUP, however short the time-out; nothing has to answer the way that opens before it.
TEST(RtspDialogue, UdpPlaysWithinTheShortestSessionTimeout)
{
    for (const uint32_t timeoutSeconds : {1u, 2u}) {
        std::atomic<uint64_t> namedAt = 0;
        const auto respond = [&](const std::string&, size_t index) -> std::string {
            const uint64_t now = OSTime_GetTickMs64();
            const uint64_t since = namedAt.exchange(now);
            if (index == 0)
                return Described(kVideo + kAudio);
            if (since != 0 && now - since > timeoutSeconds * 1000)
                return Answer(454);
            return Answer(200,
                          Format("Session: 7;timeout=%u\r\nTransport: RTP/AVP;server_port=9-10\r\n", timeoutSeconds));
        };
        Dialogue talk{respond, RtspTransport::Udp, kMediaBoth};
        const auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(talk.RunUntil(State::Streaming)) << talk.failure.code;
        EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
        EXPECT_THAT(talk.Requests().back(), StartsWith("PLAY"));
    }
}

// Servers that close the connection after each answer, or a while after PLAY, keep the session: it goes on over a new
// connection, with its Session, while the media go on arriving over UDP. Without it the server refuses the request.
TEST(RtspDialogue, AClosedConnectionIsOpenedAgainAndTheSessionGoesOn)
{
    const std::function<bool(const std::string&)> closings[] = {
        [](const std::string&) { return true; },
        [](const std::string& request) { return request.starts_with("PLAY") && (OSThread_Sleep(1000), true); },
    };
    for (const auto& closesAfter : closings) {
        const auto respond = [](const std::string& request, size_t index) -> std::string {
            if (index == 0)
                return Described();
            const auto session = FindHeaderField(request, "Session");
            if (request.starts_with("SETUP") && !session)
                return Answer(200, "Session: 7;timeout=2\r\nTransport: RTP/AVP;server_port=9-10\r\n");
            return session == "7" ? Answer(200) : Answer(454);
        };
        Dialogue talk{respond, RtspTransport::Udp, kMediaVideo};
        talk.closesAfter = closesAfter;
        ASSERT_TRUE(talk.RunUntil(State::Streaming)) << talk.failure.code;
        {
            const UdpCamera camera{ClientPortOf(talk.Requests().at(1))};
            // Keep-alives at half the time-out, each on a connection of its own where the server closes them.
            ASSERT_TRUE(talk.RunUntilRequests(6)) << talk.failure.code;
        }
        EXPECT_EQ(talk.failure.code, kOk);
        EXPECT_GE(talk.log.size(), 40u);
        IgnoreResult(RtspClient_Stop(talk.client));
        EXPECT_EQ(RtspClient_Process(talk.client, 0), kRtspEnded);
        ASSERT_TRUE(WaitUntil([&] { return talk.Requests().back().starts_with("TEARDOWN"); }));
        const Texts requests = talk.Requests();
        const std::vector<size_t> connections = talk.Connections();
        for (size_t index = 1; index < requests.size(); ++index) {
            EXPECT_EQ(FindHeaderField(requests[index], "Session").value_or("7"), "7") << requests[index];
            if (&closesAfter == &closings[0]) {
                EXPECT_EQ(connections[index], index) << requests[index];
            }
        }
        EXPECT_GT(connections.back(), 0u);
    }
}

// Servers with jumbo frames on their link interleave frames of 6000 bytes and more, up to the 64 KB that the frame's
// length can say.
TEST(RtspDialogue, TakesInterleavedFramesAsLongAsTheirLengthCanSay)
{
    Dialogue talk{{Described(), Answer(200, kInterleaved),
                   Answer(200) + Frame(4, Rtp(1, 1, 6000)) + Frame(4, Rtp(2, 1, 65535)) + Frame(4, Rtp(3))},
                  RtspTransport::Tcp,
                  kMediaVideo};
    ASSERT_TRUE(talk.RunUntil([&] { return talk.log.size() == 4; })) << talk.failure.code;
    EXPECT_THAT(talk.payloadSizes, ElementsAre(6000 - kRtpHeaderSize, 65535 - kRtpHeaderSize, 1));
}

// A session that fails once the server has set it up is torn down, or a camera streams it on until its time-out and,
// with a limit of sessions, refuses the next transport's: where no media come over UDP, where PLAY is refused, and
// where the second medium's SETUP is.
TEST(RtspDialogue, ASessionThatFailsIsTornDown)
{
    const std::string udp = "Session: s1;timeout=60\r\nTransport: RTP/AVP;unicast;client_port=1-2;server_port=9-10\r\n";
    const std::string both = kVideo + "m=audio 0 RTP/AVP 0\r\na=control:trackID=2\r\n";
    const struct {
        Texts answers;
        RtspTransport transport;
        uint32_t media;
        Result code;
    } cases[] = {
        {{Described(), Answer(200, udp), Answer(200), Answer(200)}, RtspTransport::Udp, kMediaVideo, kRtspErrNoMedia},
        {{Described(), Answer(200, kInterleaved), Answer(500), Answer(200)},
         RtspTransport::Tcp,
         kMediaVideo,
         kRtspErrSetup},
        {{Described(both), Answer(200, kInterleaved), Answer(461), Answer(200)},
         RtspTransport::Tcp,
         kMediaBoth,
         kRtspErrSetup},
    };
    for (const auto& [answers, transport, media, code] : cases) {
        Dialogue talk{answers, transport, media};
        ASSERT_TRUE(talk.RunUntil(State::Idle));
        EXPECT_EQ(talk.failure.code, code);
        ASSERT_TRUE(WaitUntil([&] { return talk.Requests().size() == 4; })) << testing::PrintToString(talk.Requests());
        EXPECT_THAT(talk.Requests().back(), StartsWith("TEARDOWN " + talk.url + " RTSP/1.0\r\nSession: s1\r\n"));
    }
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
            return request.starts_with("GET_PARAMETER") && FindHeaderField(request, "Session");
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
                      "GET_PARAMETER " + talk.url + Format(" RTSP/1.0\r\nSession: s1\r\nCSeq: %u\r\n\r\n", 2 + round));
        }
    }
}

// A server that keeps a session only while GET_PARAMETER names it within its time-out, as some do: OPTIONS, RTCP and
// every other request are no sign of life to it. Once over its time the session is gone, and every request that names
// it is answered 454. It may also leave PAUSE unanswered.
class StrictSessionServer {
public:
    StrictSessionServer(uint32_t timeoutSeconds, std::function<uint32_t()> clock)
        : timeoutMs_{timeoutSeconds * 1000}, clock_{std::move(clock)}
    {}

    Responder Respond()
    {
        return [this](const std::string& request, size_t) { return Serve(request); };
    }
    bool answersPause = true;

    void EndSession()
    {
        const Lock lock{lock_};
        ended_ = true;
    }
    bool Ended()
    {
        const Lock lock{lock_};
        return ended_ || clock_() - signAt_ >= timeoutMs_;
    }
    size_t SignsOfLife()
    {
        const Lock lock{lock_};
        return signs_;
    }

private:
    std::string Serve(const std::string& request)
    {
        const uint32_t now = clock_();
        const std::string method = request.substr(0, request.find(' '));
        const bool namesSession = FindHeaderField(request, "Session") == "s1";
        const Lock lock{lock_};
        if (method == "DESCRIBE")
            return Described();
        if (method == "SETUP") {
            signAt_ = now;
            return Answer(200, Format("Session: s1;timeout=%u\r\nTransport: interleaved=4-5\r\n", timeoutMs_ / 1000));
        }
        ended_ |= namesSession && now - signAt_ >= timeoutMs_;
        if (namesSession && ended_)
            return Answer(454);
        if (method == "GET_PARAMETER" && namesSession) {
            signAt_ = now;
            ++signs_;
        }
        if (method == "PAUSE" && !answersPause)
            return "";
        return Answer(200,
                      method == "OPTIONS" ? "Public: OPTIONS, DESCRIBE, SETUP, PLAY, PAUSE, GET_PARAMETER\r\n" : "");
    }

    const uint32_t timeoutMs_;
    const std::function<uint32_t()> clock_;
    CritSec lock_;
    uint32_t signAt_ = 0;
    size_t signs_ = 0;
    bool ended_ = false;
};

// Before any answer has told what the server takes, the keep-alive is one that every server counts, and it comes early
// enough for the shortest time-out, however long the owner lets a step wait.
TEST(RtspDialogue, KeepAlivesComeBeforeTheTimeOutOfAServerThatCountsOnlyGetParameter)
{
    for (const uint32_t seconds : {1u, 2u}) {
        std::atomic<uint32_t> now = 0;
        StrictSessionServer server{seconds, [&] { return now.load(); }};
        Dialogue talk{server.Respond(), RtspTransport::Tcp, kMediaVideo, "127.0.0.1", false, &now};
        EXPECT_EQ(kOk, RtspClient_SetOption(talk.client, RtspOption::ReceiveTimeout, 1000000));
        ASSERT_TRUE(talk.RunUntil(State::Streaming));
        for (; now < 3000 * seconds; now += 25)
            ASSERT_TRUE(talk.RunSteps(1));
        EXPECT_FALSE(server.Ended()) << seconds;
        EXPECT_GE(server.SignsOfLife(), 5u) << seconds;
    }

    StrictSessionServer server{1, [] { return OSTime_GetTickMs(); }};
    Dialogue talk{server.Respond(), RtspTransport::Tcp, kMediaVideo};
    ASSERT_TRUE(talk.RunUntil(State::Streaming));
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(3200);
    while (std::chrono::steady_clock::now() < end)
        ASSERT_EQ(RtspClient_Process(talk.client, 999), kOk);
    EXPECT_FALSE(server.Ended());
    EXPECT_GE(server.SignsOfLife(), 5u);
}

// A PAUSE has the time of every other request to be answered, and the session is kept while it waits. A resume
// meanwhile is taken; once the time is over the session ends, to be made again.
TEST(RtspDialogue, AnUnansweredPauseKeepsTheSessionUntilItIsGivenUp)
{
    constexpr uint32_t kAnswerBudgetMs = 8000;
    std::atomic<uint32_t> now = 0;
    StrictSessionServer server{2, [&] { return now.load(); }};
    server.answersPause = false;
    Dialogue talk{server.Respond(), RtspTransport::Tcp, kMediaVideo, "127.0.0.1", false, &now};
    EXPECT_EQ(kOk, RtspClient_SetOption(talk.client, RtspOption::ReceiveTimeout, 1000000));
    ASSERT_TRUE(talk.RunUntil(State::Streaming));
    ASSERT_EQ(RtspClient_Control(talk.client, RtspRequest::Pause), kOk);
    ASSERT_TRUE(talk.RunUntil([&] { return talk.Requests().back().starts_with("PAUSE"); }));
    for (; now < kAnswerBudgetMs - 100; now += 50) {
        ASSERT_TRUE(talk.RunSteps(1)) << now;
        if (now == kAnswerBudgetMs / 2) {
            EXPECT_EQ(RtspClient_Control(talk.client, RtspRequest::Resume), kOk);
        }
    }
    EXPECT_FALSE(server.Ended());
    EXPECT_GE(server.SignsOfLife(), 7u);

    now = kAnswerBudgetMs + 1;
    ASSERT_TRUE(talk.RunUntil(State::Idle));
    EXPECT_EQ(talk.failure.code, kRtspErrPause);
}

// A server that answers a keep-alive 454 has ended the session: it is made again at once, not after the media's
// time-out.
TEST(RtspDialogue, ASessionThatTheServerHasEndedIsLeftAtOnce)
{
    std::atomic<uint32_t> now = 0;
    StrictSessionServer server{60, [&] { return now.load(); }};
    Dialogue talk{server.Respond(), RtspTransport::Tcp, kMediaVideo, "127.0.0.1", false, &now};
    EXPECT_EQ(kOk, RtspClient_SetOption(talk.client, RtspOption::ReceiveTimeout, 1000000));
    ASSERT_TRUE(talk.RunUntil(State::Streaming));
    server.EndSession();
    now = 30000;
    ASSERT_TRUE(talk.RunUntil(State::Idle));
    EXPECT_EQ(talk.failure.code, kRtspErrMediaStopped);
    EXPECT_THAT(talk.Requests().back(), StartsWith("GET_PARAMETER"));
}

// A server that closes after each answer and counts only GET_PARAMETER as a sign of life. A keep-alive that went
// behind another request is lost with the connection that closed after that one's answer: no refusal of
// GET_PARAMETER, which goes again on the next connection.
TEST(RtspDialogue, AKeepAliveLostBehindAnotherAnswerGoesAgain)
{
    std::atomic<uint32_t> now = 0;
    StrictSessionServer server{2, [&] { return now.load(); }};
    const Responder strict = server.Respond();
    const auto respond = [&](const std::string& request, size_t index) {
        // The answer to a request for a key frame takes until a keep-alive has gone behind it.
        if (request.find("force-i-frame") != std::string::npos) {
            const auto deadline = std::chrono::steady_clock::now() + kPatience;
            while (now < 1100 && std::chrono::steady_clock::now() < deadline)
                OSThread_Sleep(1);
        }
        return strict(request, index);
    };
    Dialogue talk{respond, RtspTransport::Udp, kMediaVideo, "127.0.0.1", false, &now};
    talk.closesAfter = [](const std::string&) { return true; };
    ASSERT_TRUE(talk.RunUntil(State::Streaming)) << talk.failure.code;
    const UdpCamera camera{ClientPortOf(talk.Requests().at(1))};
    for (; now < 6000; now += 25) {
        if (now == 900) {
            ASSERT_EQ(RtspClient_Control(talk.client, RtspRequest::ForceIntra), kOk);
        }
        ASSERT_TRUE(talk.RunSteps(1)) << talk.failure.code << " at " << now;
    }
    EXPECT_FALSE(server.Ended());
    EXPECT_GE(server.SignsOfLife(), 5u);

    // One that went alone, to a server that closes on it, is refused: OPTIONS goes at once, and from then on.
    now = 0;
    const auto closesOnGetParameter = [](const std::string& request, size_t index) -> std::string {
        if (index == 0)
            return Described();
        if (request.starts_with("GET_PARAMETER"))
            return "";
        return Answer(200, request.starts_with("SETUP") ? "Session: s1;timeout=2\r\n" : "");
    };
    Dialogue closing{closesOnGetParameter, RtspTransport::Udp, kMediaVideo, "127.0.0.1", false, &now};
    closing.closesAfter = [](const std::string& request) { return request.starts_with("GET_PARAMETER"); };
    ASSERT_TRUE(closing.RunUntil(State::Streaming)) << closing.failure.code;
    const UdpCamera closingCamera{ClientPortOf(closing.Requests().at(1))};
    for (; now < 3500; now += 25)
        ASSERT_TRUE(closing.RunSteps(1)) << closing.failure.code << " at " << now;
    Texts methods;
    for (const std::string& request : closing.Requests())
        methods.push_back(request.substr(0, request.find(' ')));
    EXPECT_THAT(methods, ElementsAre("DESCRIBE", "SETUP", "PLAY", "GET_PARAMETER", "OPTIONS", "OPTIONS", "OPTIONS"));
}

// The report names the source whose packets arrive, also when the server changes it without a word: not the one of the
// PLAY answer, and not a stray packet's.
TEST(RtspDialogue, ReceiverReportsNameTheSourceThatArrives)
{
    constexpr uint32_t kFirst = 0x1111, kStray = 0x2222, kSecond = 0x3333;
    std::atomic<uint32_t> now = 0;
    Dialogue talk{{Described(), Answer(200, kInterleaved),
                   Answer(200, Format("RTP-Info: url=trackID=1;seq=1;ssrc=%u\r\n", kFirst)) + Frame(4, Rtp(1, kFirst)) +
                       Frame(4, Rtp(2, kFirst)),
                   Answer(200) + Frame(4, Rtp(50, kStray)) + Frame(4, Rtp(1000, kSecond)) +
                       Frame(4, Rtp(1001, kSecond)) + Frame(4, Rtp(1002, kSecond)),
                   Answer(200)},
                  now,
                  1000000};
    ASSERT_TRUE(talk.RunUntil([&] { return talk.log.size() == 3; }));
    now = 7001;
    ASSERT_TRUE(talk.RunSteps(5));
    now = 30000;
    ASSERT_TRUE(talk.RunUntil([&] { return talk.log.size() == 7; }));
    now = 37002;
    ASSERT_TRUE(talk.RunSteps(5));
    now = 60000;
    ASSERT_TRUE(talk.RunUntilRequests(5));
    ASSERT_TRUE(WaitUntil([&] { return talk.Reports().size() == 4; }));

    std::vector<uint32_t> named;
    for (const std::string& report : talk.Reports()) {
        ByteReader in{AsBytes(report)};
        in.Skip(4);
        EXPECT_EQ(in.U32BE(), 0x81C90007u);
        in.Skip(4);
        named.push_back(in.U32BE());
    }
    EXPECT_THAT(named, ElementsAre(kFirst, kFirst, kFirst, kSecond));
}

// Which keep-alive goes depends on what the server has shown: its list of methods (Public), a refusal, or silence. A
// server may list GET_PARAMETER and refuse it all the same (501); the refusal was no sign of life, so OPTIONS goes at
// once, and stays, however often the server lists GET_PARAMETER again.
TEST(RtspDialogue, KeepAlivesTakeWhatTheServerOffers)
{
    const std::string unlisted = "Public: OPTIONS, DESCRIBE, SETUP, PLAY, TEARDOWN\r\n";
    const std::string offers = "Public: OPTIONS, DESCRIBE, SETUP, PLAY, TEARDOWN, GET_PARAMETER\r\n";
    const struct {
        std::string playFields;
        std::string getParameterAnswer;
        Texts methods; // in three rounds
    } cases[] = {
        {"", Answer(200), {"GET_PARAMETER", "GET_PARAMETER", "GET_PARAMETER"}},
        {unlisted, Answer(200), {"OPTIONS", "OPTIONS", "OPTIONS"}},
        {offers, Answer(501, offers), {"GET_PARAMETER", "OPTIONS", "OPTIONS", "OPTIONS"}},
        {"", "", {"GET_PARAMETER", "OPTIONS", "OPTIONS"}},
    };
    for (const auto& [playFields, getParameterAnswer, methods] : cases) {
        std::atomic<uint32_t> now = 0;
        const auto respond = [&](const std::string& request, size_t index) -> std::string {
            if (index == 0)
                return Described();
            if (request.starts_with("SETUP"))
                return Answer(200, kInterleaved);
            if (request.starts_with("PLAY"))
                return Answer(200, playFields);
            return request.starts_with("GET_PARAMETER") ? getParameterAnswer : Answer(200, playFields);
        };
        Dialogue talk{respond, RtspTransport::Tcp, kMediaVideo, "127.0.0.1", false, &now};
        EXPECT_EQ(kOk, RtspClient_SetOption(talk.client, RtspOption::ReceiveTimeout, 1000000));
        ASSERT_TRUE(talk.RunUntil(State::Streaming));
        const size_t inFirstRound = methods.size() - 2;
        for (uint32_t round = 1; round <= 3; ++round) {
            now = round * 30000;
            ASSERT_TRUE(talk.RunUntilRequests(3 + inFirstRound + round - 1));
            ASSERT_TRUE(talk.RunSteps(5));
        }
        Texts sent;
        for (const std::string& request : talk.Requests())
            sent.push_back(request.substr(0, request.find(' ')));
        sent.erase(sent.begin(), sent.begin() + 3);
        EXPECT_EQ(sent, methods) << playFields << getParameterAnswer;
    }
}

// Answers to keep-alives may be late or without a CSeq, and disturb nothing: not the media, and not the answer that is
// awaited.
TEST(RtspDialogue, AnyAnswerToAKeepAliveDisturbsNothing)
{
    std::atomic<uint32_t> now = 0;
    const std::string late = "RTSP/1.0 200 OK\r\nCSeq: 3\r\n\r\n";
    const std::string withoutSequence = "RTSP/1.0 405 Method Not Allowed\r\n\r\n";
    Dialogue talk{{Described(), Answer(200, kInterleaved), Answer(200) + Frame(4, Rtp(1)), "",
                   Frame(4, Rtp(2)) + late + Frame(4, Rtp(3)), withoutSequence + Frame(4, Rtp(4)) + Answer(200)},
                  now,
                  120000};
    ASSERT_TRUE(talk.RunUntil(State::Streaming));
    for (const uint32_t second : {30u, 60u}) {
        now = second * 1000;
        ASSERT_TRUE(talk.RunUntilRequests(2 + second / 30));
        ASSERT_TRUE(talk.RunSteps(20));
    }
    // The unanswered GET_PARAMETER gave way to OPTIONS, whose answer is still awaited when the PAUSE goes.
    IgnoreResult(RtspClient_Control(talk.client, RtspRequest::Pause));
    EXPECT_TRUE(talk.RunUntil(State::Paused)) << talk.failure.code;
    const Texts requests = talk.Requests();
    ASSERT_EQ(requests.size(), 6u);
    EXPECT_EQ(requests[3], "GET_PARAMETER " + talk.url + " RTSP/1.0\r\nSession: s1\r\nCSeq: 3\r\n\r\n");
    EXPECT_THAT(requests[4], StartsWith("OPTIONS"));
    EXPECT_THAT(requests[5], StartsWith("PAUSE"));
    EXPECT_THAT(talk.log, ElementsAre(StartsWith("play"), "packet 1", "packet 2", "packet 3", "packet 4"));
}

// A camera that refuses the login on its keep-alives but goes on streaming has not refused the user: when its media
// stop later, the session is one to be made again.
TEST(RtspDialogue, ARefusedKeepAliveIsNoRefusedLogin)
{
    const std::string refused = Challenge("nonce=\"k\"");
    std::atomic<uint32_t> now = 0;
    Dialogue talk{
        {Described(), Answer(200, kInterleaved), Answer(200) + Frame(4, Rtp(1)), refused, refused + Frame(4, Rtp(2))},
        now,
        40000};
    ASSERT_TRUE(talk.RunUntil(State::Streaming));
    now = 30000;
    ASSERT_TRUE(talk.RunUntil([&] { return talk.log.size() == 3; }));
    EXPECT_THAT(talk.Requests().back(), StartsWith("GET_PARAMETER"));
    now = 80000;
    ASSERT_TRUE(talk.RunUntil(State::Idle));
    EXPECT_EQ(talk.failure.code, kRtspErrMediaStopped);
    EXPECT_FALSE(talk.failure.credentialsRefused);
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
        EXPECT_EQ(login.TakeChallenge(std::string{challenge} + "\r\n\r\n", false), RtspLogin::Verdict::Answer);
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
        EXPECT_EQ(login.TakeChallenge(challenge, false), RtspLogin::Verdict::Answer);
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
