/*
 * Runs the network client against real servers (nginx, lighttpd, tinyproxy, vsftpd) and scripted
 * peers on the loopback, once with blocking calls and once with results that come through a
 * callback. The fixture owns one manager and one session: Set fills in the request, Run starts it,
 * and Outcome turns both ways of getting a result into one code, which tests compare with Either.
 * Callback codes pass through a queue that must be empty when a test ends, so a test has to take
 * out each code it causes. An option set on the manager is followed by Reacquire before the next
 * request.
 */
#include "foundation/netclient/netclient.h"

#include "foundation/base/text.h"
#include "foundation/digest/auth.h"
#include "foundation/http/request.h"
#include "foundation/os/os.h"
#include "foundation/sysinfo/sysinfo.h"
#include "support/files.h"
#include "support/peers/ftp_peer.h"
#include "support/peers/scripted_server.h"
#include "support/peers/servers.h"
#include "support/peers/strict_digest.h"

#include <gmock/gmock.h>

#include <thread>

namespace korvane::test {
namespace {

using testing::HasSubstr;
using testing::Not;
using Client = ScriptedServer::Client;
using enum NetRequestType;

constexpr uint32_t kWaitMs = kPatience.count();
// Stands for "no code": NextCode gives it when nothing arrives in time, and RunAtOnce fills its
// outcomes with it before the threads run.
constexpr Result kNoCode{-99};

// Every test runs once waiting and once with the callback.
class NetClient : public testing::TestWithParam<bool> {
protected:
    NetClient()
    {
        EXPECT_EQ(NetClient_CreateDirect(&manager, kNetClientVersion), kOk);
        Reacquire();
    }

    ~NetClient() override
    {
        // This runs in the destructor's body, while the queue still exists; members are destroyed
        // only after it, so a callback made during the release still finds them.
        IgnoreResult(NetClient_Release(&manager));
        // A code left here was reported but never taken by the test, such as a second end of one
        // request. Asking after the release also catches codes that were sent during it.
        EXPECT_EQ(NextCode(0), kNoCode);
    }

    void Reacquire()
    {
        // Null on the call from the constructor, and possibly a session that a callback has
        // released already, so the result says nothing about the test.
        IgnoreResult(NetClient_ReleaseSession(session));
        EXPECT_EQ(NetClient_AcquireSession(manager, &session), kOk);
    }

    Result Set(NetRequestType type, uint16_t port, const std::string& path = "/", const char* password = kPeerPassword)
    {
        // The FTP peers know another user than the HTTP ones. The user is overwritten on each
        // call, so a test that wants a request without a login has to call NetClient_SetRequest
        // itself.
        request.user = type == Ftp ? kFtpUser : kPeerUser;
        request.password = password;
        request.path = path;
        // The address of contentLength stays valid after this returns because it is a member; a
        // request that runs with the callback may finish much later.
        return NetClient_SetRequest(session, type, port, timeoutMs, &contentLength, request);
    }

    Result NextCode(uint32_t limitMs = kWaitMs) { return codes_.Receive(limitMs).value_or(kNoCode); }
    // Waiting, the start call gives the result itself. With the callback, only a start that gave
    // kOk has a code to come; after a failed start NextCode would wait its full time for nothing.
    Result Outcome(Result started) { return wait || started != kOk ? started : NextCode(); }
    // The waiting result comes first at each use: Either(kOk, kNetHttpOk) is kOk when waiting and
    // kNetHttpOk with the callback.
    Result Either(Result waiting, Result called) const { return wait ? waiting : called; }

    Result Run(NetRequestType type, uint16_t port, const std::string& path = "/", const char* password = kPeerPassword)
    {
        EXPECT_EQ(Set(type, port, path, password), kOk);
        return Outcome(NetClient_StartRequest(session, wait));
    }

    // The rest of the answer, followed by the read state that ended it.
    std::string ReadAll()
    {
        // The state that ends the loop is appended as a number, so one comparison checks both text
        // and ending: a page "ok" that was read to its end gives "ok<106>", one that was cut short
        // gives its text and "<104>".
        for (std::string text;;) {
            char block[3000];
            uint32_t count = 0;
            NetReadState state{};
            EXPECT_EQ(NetClient_ReadData(session, block, sizeof block, &count, &state), kOk);
            text.append(block, count);
            // After Data the loop reads on at once. After Pending it first needs the code that
            // says more has come, and any other code ends it. The order of the conditions matters:
            // NextCode takes a code out of the queue, so it must not run in the other states.
            if (state != NetReadState::Data && (state != NetReadState::Pending || NextCode() != kNetHttpDataReady))
                return text + Format("<%d>", static_cast<int>(state));
        }
    }

    Result Upload(const char* local, const char* remote)
    {
        // The lambda captures nothing and reaches the fixture through the context pointer. Each
        // progress code keeps only its last value, so later reports overwrite earlier ones.
        const auto note = [](HNetClientSession, void* self, NetProgress code, uint32_t value) {
            static_cast<NetClient*>(self)->progress[code] = value;
        };
        const Result started = NetClient_FtpPutFileEx(session, local, remote, kNetFtpBinary, wait, note, this);
        // With the callback an upload that has started reports that first and its end second. The
        // first code is taken here, or Outcome would return it as the result.
        if (!wait && started == kOk) {
            EXPECT_EQ(NextCode(), kNetFtpUploadStarted);
        }
        return Outcome(started);
    }

    // Starts a request on each session at once, to the loopback port, as `shape` makes the one of each, and gives
    // their outcomes.
    std::vector<Result> RunAtOnce(const std::vector<HNetClientSession>& sessions, uint16_t port, uint32_t limitMs,
                                  const std::function<void(size_t, TNetClientRequest&)>& shape)
    {
        // Both vectors get their full size before a thread starts and never grow after that, so
        // each thread can write its own element without a lock and the addresses given to the
        // client stay valid.
        std::vector<uint32_t> lengths(sessions.size());
        std::vector<Result> outcomes(sessions.size(), kNoCode);
        std::vector<std::thread> threads;
        for (size_t i = 0; i < sessions.size(); ++i) {
            // The index is captured by value because the loop goes on changing it. The rest is
            // captured by reference, which holds because all threads are joined before this
            // function returns.
            threads.emplace_back([&, i] {
                // Each thread shapes a copy, so the member is only read here. The copy keeps the
                // fixture as its context, and the codes of all sessions therefore land in the same
                // queue.
                TNetClientRequest mine = request;
                mine.user = kPeerUser;
                mine.password = kPeerPassword;
                mine.path = Format("/page?n=%zu", i);
                shape(i, mine);
                EXPECT_EQ(NetClient_SetRequest(sessions[i], HttpGet, port, limitMs, &lengths[i], mine), kOk);
                outcomes[i] = NetClient_StartRequest(sessions[i], wait);
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        if (!wait) {
            // Codes are taken in the order of their arrival, so with the callback outcomes[i] need
            // not belong to sessions[i]. Only a start that failed keeps its place. Callers can
            // check what the results contain, but not which session had which.
            for (Result& outcome : outcomes)
                outcome = outcome == kOk ? NextCode() : outcome;
        }
        return outcomes;
    }

    // Must stay above the results below: members are initialised in the order of their
    // declaration, and Either reads this one.
    const bool wait = GetParam();
    const Result ok = Either(kOk, kNetHttpOk);
    const Result failed = Either(kNetErrRequestFailed, kNetHttpFailed);
    const Result denied = Either(kNetErrAuthentication, kNetHttpUnauthorized);

    HNetClient manager = nullptr;
    HNetClientSession session = nullptr;
    uint32_t timeoutMs = 0;
    uint32_t contentLength = 0;
    std::function<void(Result)> onCode;
    std::map<NetProgress, uint32_t> progress;
    TNetClientRequest request{.host = "127.0.0.1", .context = this, .callback = [](auto, Result code, void* context) {
                                  auto& self = *static_cast<NetClient*>(context);
                                  // onCode runs before the code is queued. Once NextCode has
                                  // returned the code, all that onCode did for it is finished and
                                  // visible to the test, without a lock of its own.
                                  if (self.onCode)
                                      self.onCode(code);
                                  self.codes_.Send(code);
                              }};

private:
    MessageQueue<Result> codes_{100};
};

// The empty prefix gives names such as NetClient.FetchesFromNginx/Waiting, where true is the
// waiting run.
INSTANTIATE_TEST_SUITE_P(, NetClient, testing::Bool(), [](auto& info) { return info.param ? "Waiting" : "Called"; });

TEST_P(NetClient, FetchesFromNginx)
{
    const Nginx nginx{"location /busy { return 503; }"};
    // The page has 43893 bytes (9 numbers of 2 bytes with their newline, 90 of 3, 900 of 4 and
    // 8001 of 5), so ReadAll needs at least 15 blocks of 3000 and has to join them correctly.
    const std::string page = Output("seq 9000");
    nginx.Put("a page", page);
    nginx.Put("basic/page", "private");

    EXPECT_EQ(Run(HttpGet, nginx.Port(), "a page"), ok);
    EXPECT_EQ(contentLength, page.size());
    // Compared inside EXPECT_TRUE, so a mismatch does not print both long texts.
    EXPECT_TRUE(ReadAll() == page + "<106>");
    // Waiting tells a missing page from other failures; the callback gives the same kNetHttpFailed
    // for this and for the 503 below.
    EXPECT_EQ(Run(HttpGet, nginx.Port(), "/missing"), Either(kNetErrNotFound, kNetHttpFailed));
    EXPECT_EQ(Run(HttpGet, nginx.Port(), "/busy"), failed);
    EXPECT_EQ(Run(HttpGet, nginx.Port(), "/basic/page", "wrong"), denied);

    EXPECT_EQ(kOk, NetClient_SetOption(manager, NetClientOption::FixedPassword, kPeerPassword));
    Reacquire();
    // Setting the fixed password is not enough: a request with an empty password is still denied
    // until it asks for the fixed one through useFixedPassword.
    EXPECT_EQ(Run(HttpGet, nginx.Port(), "/basic/page", ""), denied);
    request.useFixedPassword = true;
    request.body = "a=1&b=2";
    EXPECT_EQ(Run(HttpPost, nginx.Port(), "/basic/page", ""), ok);
    EXPECT_EQ(ReadAll(), "private<106>");
    // The server's own log proves that the login and the body arrived, which the answer alone
    // would not show.
    EXPECT_TRUE(nginx.Logged("200 user=viewer proxy-login=- via=- body=a=1&b=2")) << nginx.Log();

    // The page and login are those that just worked over plain http, so what fails here is the
    // certificate. The same page passes once the option is set.
    EXPECT_EQ(Run(HttpsGet, nginx.TlsPort(), "/basic/page"), failed);
    EXPECT_EQ(kOk, NetClient_SetOption(manager, NetClientOption::IgnoreCertificate, true));
    Reacquire();
    EXPECT_EQ(Run(HttpsPost, nginx.TlsPort(), "/basic/page"), ok);
    EXPECT_EQ(ReadAll(), "private<106>");
}

TEST_P(NetClient, PassesLighttpdsDigest)
{
    const Lighttpd lighttpd;
    lighttpd.Put("page", "private");
    // The wrong password comes first, so the same fixture must log in correctly right after a
    // refusal. The query is part of the target that a Digest answer is calculated from.
    EXPECT_EQ(Run(HttpGet, lighttpd.Port(), "/page?a=b", "wrong"), denied);
    EXPECT_EQ(Run(HttpGet, lighttpd.Port(), "/page?a=b"), ok);
    EXPECT_EQ(ReadAll(), "private<106>");
}

// Both cameras judge the Digest answers to requests with a query, three on one nonce, directly and through each
// proxy: tinyproxy, which asks for no login, and a strict one that asks for Digest and lets its nonces go stale.
// WinINet keeps connections to a host across its handles, so each proxy gets cameras of its own.
TEST_P(NetClient, PassesStrictDigestCamerasAndProxies)
{
    const Lighttpd lighttpd;
    lighttpd.Put("media.cgi", "private");
    const Tinyproxy tinyproxy{false};
    const StrictDigest strictProxy{{.proxy = true}}, staleProxy{{.proxy = true, .nonceUses = 1}};
    const struct {
        const char* name;
        uint16_t port;
    } proxies[] = {
        {"none", 0}, {"tinyproxy", tinyproxy.Port()}, {"strict", strictProxy.Port()}, {"stale", staleProxy.Port()}};
    for (const auto& proxy : proxies) {
        if (proxy.port != 0) {
            IgnoreResult(NetClient_ReleaseSession(session));
            // The handle is cleared before its manager goes; otherwise Reacquire below would
            // release a session of a manager that no longer exists.
            session = nullptr;
            IgnoreResult(NetClient_Release(&manager));
            EXPECT_EQ(NetClient_CreateDirect(&manager, kNetClientVersion), kOk);
            const NetClientProxy settings{"127.0.0.1", "", kPeerUser, kPeerPassword, proxy.port};
            EXPECT_EQ(NetClient_SetOption(manager, NetClientOption::Proxy, &settings), kOk);
            Reacquire();
        }
        // Made anew for each proxy, so the counts checked below belong to this pass alone.
        const StrictDigest strict, staleEachTime{{.nonceUses = 1}};
        const struct {
            const char* name;
            uint16_t port;
        } cameras[] = {{"lighttpd", lighttpd.Port()}, {"strict", strict.Port()}, {"stale", staleEachTime.Port()}};
        for (const auto& camera : cameras) {
            // This counter hides the fixture's member of the same name inside the loop; Run still
            // uses the member.
            for (int request = 0; request < 3; ++request) {
                EXPECT_EQ(Run(HttpGet, camera.port, "/media.cgi?SID=7&cam=1"), ok)
                    << camera.name << " through " << proxy.name;
                EXPECT_EQ(ReadAll(), "private<106>");
            }
        }
        for (const StrictDigest* peer : {&strict, &staleEachTime}) {
            EXPECT_THAT(peer->Refusals(), testing::IsEmpty()) << proxy.name;
            // Three requests from the loop above, each let in exactly once. A stale nonce costs
            // the client another round, but must show up neither as a refusal nor as a second
            // acceptance.
            EXPECT_EQ(peer->Accepted().size(), 3u) << proxy.name;
        }
        EXPECT_THAT(strict.Accepted(), testing::Each("/media.cgi?SID=7&cam=1")) << proxy.name;
    }
    for (const StrictDigest* peer : {&strictProxy, &staleProxy}) {
        EXPECT_THAT(peer->Refusals(), testing::IsEmpty());
        // Three cameras with three requests each make nine. It can be more, since a request that a
        // camera challenges passes the proxy again with its answer.
        EXPECT_GE(peer->Accepted().size(), 9u);
    }
}

// The HTTP client counts on the same nonce of a camera on an IPv6 address, so neither sends a count twice.
TEST_P(NetClient, CountsANonceOfAnIpv6CameraWithTheHttpClient)
{
    const StrictDigest strict{{.ipv6 = true}};
    request.host = "::1";
    EXPECT_EQ(Run(HttpGet, strict.Port(), "/a.cgi"), ok);
    EXPECT_EQ(ReadAll(), "private<106>");
    const std::vector<std::string> requests = strict.Requests();
    ASSERT_FALSE(requests.empty());
    const size_t nonce = requests.back().find("nonce=\"");
    ASSERT_NE(nonce, std::string::npos);
    // The text searched for is 7 characters long, so the value begins at nonce + 7 and its length
    // is the position of the closing quote less that start.
    const std::string value = requests.back().substr(nonce + 7, requests.back().find('"', nonce + 7) - nonce - 7);
    const HttpTarget camera{.host = "::1", .port = strict.Port()};
    // The request above used count 1, so the shared counter gives 2 here. That count is now spent,
    // and the next request must send 3, which the header checked below shows.
    EXPECT_EQ(DigestNextNonceCount(HttpServerPeer(camera), StrictDigest::kRealm, value), 2u);
    EXPECT_EQ(Run(HttpGet, strict.Port(), "/a.cgi"), ok);
    EXPECT_EQ(ReadAll(), "private<106>");
    EXPECT_THAT(strict.Requests().back(), HasSubstr("nc=00000003"));
    EXPECT_THAT(strict.Refusals(), testing::IsEmpty());
}

// A camera that locks an account after a few wrong answers sees at most two on one request, and only when it gave a
// new nonce; a challenge that we cannot answer ends at once with a code of its own.
TEST_P(NetClient, ARefusedLoginGetsOneMoreAnswerAtMost)
{
    // Waiting has a code of its own for a challenge that cannot be answered; the callback gives
    // the general failure.
    const Result unsupported = Either(kNetErrLoginUnsupported, kNetHttpFailed);
    // Unlike a camera's refusal, a proxy's refusal does not arrive as kNetHttpUnauthorized through
    // the callback.
    const Result proxyRefused = Either(kNetErrAuthentication, kNetHttpFailed);
    const struct {
        const char* what;
        StrictDigestOptions options;
        const char* password;
        Result expected;
        size_t refusals;
    } cases[] = {
        {"wrong password", {}, "wrong", denied, 1},
        {"wrong password, new nonces", {.newNonceEachChallenge = true}, "wrong", denied, 2},
        {"SHA-256 only", {.parameters = "qop=\"auth\", algorithm=SHA-256"}, kPeerPassword, unsupported, 0},
        {"auth-int only", {.parameters = "qop=\"auth-int\""}, kPeerPassword, unsupported, 0},
        {"SHA-256 and Basic", {.parameters = "algorithm=SHA-256", .offerBasic = true}, kPeerPassword, ok, 0},
        {"wrong proxy password", {.proxy = true}, "wrong", proxyRefused, 1},
    };
    const Nginx nginx;
    nginx.Put("page", "private");
    for (const auto& [what, options, password, expected, refusals] : cases) {
        const StrictDigest peer{options};
        // Here the peer is the proxy and nginx serves the page. The setting stays on the manager
        // while the peer goes at the end of the pass, so this case has to be the last: a case
        // after it would still be sent to a proxy that is gone.
        if (options.proxy) {
            const NetClientProxy settings{"127.0.0.1", "", kPeerUser, password, peer.Port()};
            EXPECT_EQ(NetClient_SetOption(manager, NetClientOption::Proxy, &settings), kOk);
            Reacquire();
        }
        EXPECT_EQ(Run(HttpGet, options.proxy ? nginx.Port() : peer.Port(), "/page", password), expected) << what;
        // Counts answers that were judged wrong, not challenges. One nonce for all challenges
        // allows one wrong answer, a new nonce each time allows a second, and an unsupported
        // challenge gets none.
        EXPECT_EQ(peer.Refusals().size(), refusals) << what;
        if (expected == ok) {
            EXPECT_EQ(ReadAll(), "private<106>");
        }
    }
}

// Several requests at once on a camera's one nonce take counts in one order and may reach it in another; a camera
// that refuses a count below one that it has seen refuses the later ones for their count alone, not for the password.
// Whether it was for the count is known once a request that overtook ours has passed, which a camera that is slow to
// make its page tells late. A wrong password gets no more answers for it: at most two on each request.
TEST_P(NetClient, RequestsInParallelOnOneNonceAllLogIn)
{
    constexpr size_t kSessions = 6;
    std::vector<HNetClientSession> sessions(kSessions);
    for (HNetClientSession& each : sessions)
        EXPECT_EQ(NetClient_AcquireSession(manager, &each), kOk);
    for (const uint32_t pageDelayMs : {0u, 400u}) {
        // Two cameras, because only the round with the wrong password goes to the second one. Its
        // refusals can then be counted alone, while the first may also refuse answers whose count
        // was overtaken.
        const StrictDigest strict{{.pageDelayMs = pageDelayMs}}, locking{{.pageDelayMs = pageDelayMs}};
        for (int round = 0; round < 4; ++round) {
            // Rounds 0 to 2 use the right password, round 3 the wrong one.
            const bool wrong = round == 3;
            const StrictDigest& camera = wrong ? locking : strict;
            const std::vector<Result> outcomes =
                RunAtOnce(sessions, camera.Port(), timeoutMs,
                          [&](size_t, TNetClientRequest& mine) { mine.password = wrong ? "wrong" : kPeerPassword; });
            EXPECT_THAT(outcomes, testing::Each(wrong ? denied : ok))
                << pageDelayMs << " ms: " << testing::PrintToString(camera.Refusals());
        }
        // Six sessions with at most two answers each allow 12 refusals.
        EXPECT_LE(locking.Refusals().size(), 2 * kSessions) << pageDelayMs << " ms";
    }
    for (HNetClientSession each : sessions)
        IgnoreResult(NetClient_ReleaseSession(each));
}

// A request with an old password beside requests of the same user with the right one: that those passed on the nonce
// says nothing of its own refusals, so it gets at most two answers each time, as it would alone.
TEST_P(NetClient, AWrongPasswordBesideRightOnesGetsTwoAnswersAtMost)
{
    constexpr size_t kSessions = 6;
    constexpr size_t kRounds = 6;
    constexpr char kOldPage[] = "/page?old";
    std::vector<HNetClientSession> sessions(kSessions);
    for (HNetClientSession& each : sessions)
        EXPECT_EQ(NetClient_AcquireSession(manager, &each), kOk);
    for (const uint32_t pageDelayMs : {0u, 400u}) {
        const StrictDigest camera{{.pageDelayMs = pageDelayMs}};
        for (size_t round = 0; round < kRounds; ++round) {
            const std::vector<Result> outcomes =
                RunAtOnce(sessions, camera.Port(), timeoutMs, [&](size_t i, TNetClientRequest& mine) {
                    // Only the first session has the old password. Its own path makes its requests
                    // recognisable in the camera's record, where all sessions are mixed.
                    if (i == 0) {
                        mine.password = "old";
                        mine.path = kOldPage;
                    }
                });
            EXPECT_THAT(outcomes, testing::Contains(denied)); // in the order they came, when called
        }
        const std::vector<std::string> requests = camera.Requests();
        // A request that carries no answer yet is left out, because it costs the account nothing.
        // One such session in each of six rounds may therefore send 12 answers in all.
        const auto answered = std::ranges::count_if(requests, [&](const std::string& header) {
            return header.starts_with(Format("GET %s ", kOldPage)) && header.find("Authorization:") != header.npos;
        });
        EXPECT_LE(answered, 2 * kRounds) << pageDelayMs << " ms";
    }
    for (HNetClientSession each : sessions)
        IgnoreResult(NetClient_ReleaseSession(each));
}

// An answer that overtook ours on the nonce and was then lost leaves nothing to wait for: the refused request answers
// again at once and is let in, instead of waiting out its time.
TEST_P(NetClient, AnAnswerThatOvertookOursAndWasDroppedIsNotWaitedFor)
{
    const ScriptedServer camera{DropsTheAnswerThatOvertook()};
    std::vector<HNetClientSession> sessions(2);
    for (HNetClientSession& each : sessions)
        EXPECT_EQ(NetClient_AcquireSession(manager, &each), kOk);
    const auto startedAt = std::chrono::steady_clock::now();
    // The limit of 10 seconds is far above the 3 seconds checked below, so a request that waits
    // out its time cannot pass for one that answered again at once.
    const std::vector<Result> outcomes = RunAtOnce(sessions, camera.Port(), 10000, [](size_t, TNetClientRequest&) {});
    EXPECT_LT(std::chrono::steady_clock::now() - startedAt, 3s);
    // Only one of the two has to succeed, as the other is the one whose answer was dropped.
    EXPECT_THAT(outcomes, testing::Contains(ok));
    for (HNetClientSession each : sessions)
        IgnoreResult(NetClient_ReleaseSession(each));
}

// A request that waits for the answer that overtook its own, and the request that waits for that answer, both stop at
// once.
TEST_P(NetClient, RequestsStopAtOnceWhileTheyWaitForAnAnswerThatOvertookTheirs)
{
    const ScriptedServer camera{DropsTheAnswerThatOvertook(Overtaker::Silent)};
    std::vector<HNetClientSession> sessions(2);
    std::vector<uint32_t> lengths(2);
    for (HNetClientSession& each : sessions)
        EXPECT_EQ(NetClient_AcquireSession(manager, &each), kOk);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < 2; ++i) {
        threads.emplace_back([&, i] {
            TNetClientRequest mine = request;
            mine.user = kPeerUser;
            mine.password = kPeerPassword;
            mine.path = Format("/page?n=%zu", i);
            // With 30 seconds allowed, an end within one second of the stop can only come from the
            // stop.
            EXPECT_EQ(NetClient_SetRequest(sessions[i], HttpGet, camera.Port(), 30000, &lengths[i], mine), kOk);
            // When waiting, this call returns only after the request was stopped, so it needs a
            // thread of its own to leave the main thread free to stop it.
            const Result started = NetClient_StartRequest(sessions[i], wait);
            EXPECT_NE(started, ok);
        });
    }
    // Two sessions, each with a first request and one that carries its answer, make four. The
    // short sleep after this gives both time to settle into their waiting.
    EXPECT_TRUE(WaitUntil([&] { return camera.Requests().size() >= 4; }));
    std::this_thread::sleep_for(300ms);
    const auto stoppedAt = std::chrono::steady_clock::now();
    for (HNetClientSession each : sessions)
        EXPECT_EQ(NetClient_StopRequest(each), kOk);
    // Joined before the time is taken, so the measurement covers the return of the blocked start
    // calls and not just that of the stop.
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_LT(std::chrono::steady_clock::now() - stoppedAt, 1s);
    // Still four: neither request sent another answer after it was stopped.
    EXPECT_EQ(camera.Requests().size(), 4u);
    for (HNetClientSession each : sessions)
        IgnoreResult(NetClient_ReleaseSession(each));
}

// A Basic login that worked goes nowhere else unasked: not to another port of the same host.
TEST_P(NetClient, ABasicLoginStaysWithItsServer)
{
    const Nginx nginx;
    nginx.Put("basic/page", "private");
    EXPECT_EQ(Run(HttpGet, nginx.Port(), "/basic/page"), ok);
    EXPECT_EQ(ReadAll(), "private<106>");
    // This server never asks for a login and answers 200 to everything, so a login in its requests
    // was sent without being asked for.
    const ScriptedServer otherPort{"HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok"};
    EXPECT_EQ(Run(HttpGet, otherPort.Port(), "/basic/page"), ok);
    EXPECT_EQ(ReadAll(), "ok<106>");
    EXPECT_THAT(otherPort.Requests(), testing::Each(Not(HasSubstr("Authorization"))));
}

// Lighttpd judges the Digest answer; the relay in front of it offers Basic as well, as many cameras do.
TEST_P(NetClient, TakesDigestWhereBasicIsOfferedToo)
{
    const Lighttpd lighttpd;
    lighttpd.Put("page", "private");
    for (const BasicBeside where : {BasicBeside::Before, BasicBeside::After, BasicBeside::InTheSameField}) {
        const ScriptedServer relay{
            Relay(lighttpd.Port(), [where](std::string answer) { return OfferBasicToo(std::move(answer), where); })};
        EXPECT_EQ(Run(HttpGet, relay.Port(), "/page?a=b"), ok);
        EXPECT_EQ(ReadAll(), "private<106>");
        EXPECT_EQ(Run(HttpGet, relay.Port(), "/page", "wrong"), denied);
        EXPECT_THAT(relay.Requests(), testing::Each(Not(HasSubstr("Basic"))));
        // The first request goes out without a login. The second must already carry the Digest
        // answer, with no attempt at another scheme in between.
        EXPECT_THAT(relay.Requests().at(1), HasSubstr("Authorization: Digest"));
    }
}

// The server keeps the connection open after saying that it closes it, as a busy one may for a moment.
TEST_P(NetClient, AnswersAChallengeOnANewConnectionWhereTheServerSaidItCloses)
{
    // Declared before the server, so they are destroyed after it; atomic because its script sets
    // them while the test reads them.
    std::atomic<bool> closed = false, reused = false;
    const ScriptedServer server{[&](const Client& client) {
        if (client.request.find("Authorization: Digest") != std::string::npos) {
            client.Send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
            return;
        }
        // The header says "Close" with a capital letter, which the client has to understand as
        // well. After the answer the script goes on reading the same connection: nothing means
        // that the client closed it, another request that it was reused.
        client.Send("HTTP/1.1 401 No\r\nWWW-Authenticate: Digest realm=\"r\", nonce=\"n\"\r\n"
                    "Content-Length: 4\r\nConnection: Close\r\n\r\nbody");
        (client.ReadUntil("\r\n\r\n").empty() ? closed : reused) = true;
    }};
    EXPECT_EQ(Run(HttpGet, server.Port(), "/page"), ok);
    EXPECT_EQ(ReadAll(), "ok<106>");
    EXPECT_EQ(server.Requests().size(), 2u);
    // The client may have its page before the script has noticed the end of the first connection,
    // so the test waits for one of the flags before it judges them.
    EXPECT_TRUE(WaitUntil([&] { return closed || reused; }));
    EXPECT_FALSE(reused);
}

TEST_P(NetClient, AnswersAProxysDigestForTheTargetAsSent)
{
    const ScriptedServer proxy{[](const Client& client) {
        // The answer without a login offers Basic first and Digest second. It names no qop, so the
        // response is the short form, which covers only the login, the nonce and the target.
        if (client.request.find("Proxy-Authorization: Digest") != std::string::npos)
            client.Send("HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok");
        else
            client.Send("HTTP/1.0 407 No\r\nProxy-Authenticate: Basic realm=\"p\"\r\n"
                        "Proxy-Authenticate: Digest realm=\"p\", nonce=\"n\"\r\nContent-Length: 0\r\n\r\n");
    }};
    const NetClientProxy settings{"127.0.0.1", "", kPeerUser, kPeerPassword, proxy.Port()};
    EXPECT_EQ(NetClient_SetOption(manager, NetClientOption::Proxy, &settings), kOk);
    Reacquire();
    // Port 9 is never contacted: the script answers in the proxy's place, and the port only has to
    // appear in the target.
    EXPECT_EQ(Run(HttpGet, 9, "/page?a=b"), ok);
    EXPECT_EQ(ReadAll(), "ok<106>");

    const std::vector<std::string> requests = proxy.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_THAT(requests, testing::Each(Not(HasSubstr("Basic"))));
    // A request to a proxy starts with the method and the full URL. The first TakeUntil drops the
    // method, the second gives the URL. The view points into requests, which must outlive it.
    std::string_view line = requests[1];
    TakeUntil(line, ' ');
    const std::string target{TakeUntil(line, ' ')};
    EXPECT_EQ(target, "http://127.0.0.1:9/page?a=b");
    // The hash comes from md5sum, so the client's own calculation is not used to check itself.
    // printf adds no newline that would change the hash, and the first 32 characters are the
    // digits without the file name after them.
    const auto md5 = [](const std::string& text) {
        return Output("printf %s " + Quoted(text) + "|md5sum").substr(0, 32);
    };
    const std::string response = md5(md5("viewer:p:s3cret") + ":n:" + md5("GET:" + target));
    EXPECT_THAT(requests[1], HasSubstr("uri=\"" + target + "\", response=\"" + response + "\""));
}

TEST_P(NetClient, OnlyTheProxySeesTheProxysLogin)
{
    const Nginx nginx;
    const Tinyproxy proxy{true};
    const ScriptedServer asksForLogin{"HTTP/1.0 407 No\r\nProxy-Authenticate: Basic realm=\"r\"\r\n\r\n"};
    nginx.Put("page", "public");
    const auto use = [&](const NetClientProxy& settings) {
        EXPECT_EQ(NetClient_SetOption(manager, NetClientOption::Proxy, &settings), kOk);
        Reacquire();
    };
    const Result refused = Either(kNetErrAuthentication, kNetHttpFailed);

    use({"127.0.0.1", "", "", "", proxy.Port()});
    // Without a login the proxy refuses, which shows that it does ask for one and that the success
    // below is due to the login.
    EXPECT_EQ(Run(HttpGet, nginx.Port(), "/page"), refused);
    use({"127.0.0.1", "", kPeerUser, kPeerPassword, proxy.Port()});
    EXPECT_EQ(Run(HttpGet, nginx.Port(), "/page"), ok);
    EXPECT_EQ(ReadAll(), "public<106>");
    // The log shows that the page was fetched through the proxy and that the proxy's login did not
    // come along.
    EXPECT_TRUE(nginx.Logged("proxy-login=- via=1.")) << nginx.Log();

    use({"127.0.0.1", "127.0.0.1", kPeerUser, kPeerPassword, proxy.Port()});
    // This time the 407 comes from the server that was asked for the page, not from the proxy, and
    // such a server must not be given the proxy's login.
    EXPECT_EQ(Run(HttpGet, asksForLogin.Port()), refused);
    EXPECT_THAT(asksForLogin.Requests(), testing::Each(Not(HasSubstr("Proxy-Authorization"))));

    // Only the port changes, to a proxy that never takes the login.
    use({"http://127.0.0.1", "", kPeerUser, kPeerPassword, asksForLogin.Port()});
    EXPECT_EQ(Run(HttpGet, nginx.Port(), "/page"), refused);
    // The same server, now set as the proxy, does get the login. Only the last request counts,
    // since the ones from the step before must not have it.
    EXPECT_THAT(asksForLogin.Requests().back(), HasSubstr("Proxy-Authorization: Basic"));
}

// A camera may move a page, or send us from http to https. Its Digest challenge there is for the new path.
TEST_P(NetClient, ALoginFollowsARedirectThatStaysOnTheCamera)
{
    const Lighttpd digest{R"(url.redirect = ("^/moved$" => "/page?a=b"))"};
    digest.Put("page", "private");
    EXPECT_EQ(Run(HttpGet, digest.Port(), "/moved"), ok);
    EXPECT_EQ(ReadAll(), "private<106>");
    // The login in the log belongs to the new path with its query, so the answer was calculated
    // for that target and not for /moved.
    EXPECT_TRUE(digest.Logged("GET /page?a=b HTTP/1.1 200 user=viewer")) << digest.Log();

    // A plain request on the port for TLS is sent to https on that port.
    const Nginx nginx{R"(error_page 497 =301 https://$host:$server_port$request_uri;
                         location = /see-other { return 303 /basic/page?303; }
                         location = /found { return 302 /basic/page?302; }
                         location = /temporary { return 307 /basic/page?307; }
                         location = /permanent { return 308 /basic/page?308; })"};
    nginx.Put("basic/page", "private");
    EXPECT_EQ(kOk, NetClient_SetOption(manager, NetClientOption::IgnoreCertificate, true));
    Reacquire();
    EXPECT_EQ(Run(HttpGet, nginx.TlsPort(), "/basic/page"), ok);
    EXPECT_EQ(ReadAll(), "private<106>");

    // Only 307 and 308 repeat a POST; after the others the page is fetched.
    request.body = "a=1&b=2";
    // The status code stands in the query of each target, so an entry in the growing log cannot be
    // mistaken for that of another pass.
    for (const auto& [path, seen] : {std::pair{"/see-other", "GET /basic/page?303 HTTP/1.1 200 user=viewer"},
                                     {"/found", "GET /basic/page?302 HTTP/1.1 200 user=viewer"},
                                     {"/temporary", "POST /basic/page?307 HTTP/1.1 200 user=viewer"},
                                     {"/permanent", "POST /basic/page?308 HTTP/1.1 200 user=viewer"}}) {
        EXPECT_EQ(Run(HttpPost, nginx.Port(), path), ok) << path;
        EXPECT_EQ(ReadAll(), "private<106>") << path;
        // The expected line begins with the method: P for a POST that was repeated with its body,
        // otherwise a GET, for which the log shows "-" as its body.
        EXPECT_TRUE(nginx.Logged(Format("%s proxy-login=- via=- body=%s", seen, seen[0] == 'P' ? "a=1&b=2" : "-")))
            << nginx.Log();
    }
}

// Nor may a camera hand our login to whoever is elsewhere, or send it back to plain http.
TEST_P(NetClient, ALoginIsNotTakenAlongARedirectThatLeavesTheCamera)
{
    // It asks for a login itself, so a client that is willing to answer there would give itself
    // away.
    const ScriptedServer elsewhere{"HTTP/1.0 401 No\r\nWWW-Authenticate: Digest realm=\"r\", nonce=\"n\"\r\n\r\n"};
    // In turn another host name, another port of the same host, an address without a scheme, and
    // one that only looks like the camera: before the @ stands a user and password, and the host
    // is localhost.
    for (const char* location : {"http://localhost:%u/page", "http://127.0.0.1:%u/page", "//localhost:%u/page",
                                 "http://127.0.0.1:%u@localhost:%u/page"}) {
        // Both ports are passed each time, but only the last address has a place for the second.
        const ScriptedServer camera{Format("HTTP/1.0 302 Moved\r\nLocation: %s\r\n\r\n",
                                           Format(location, elsewhere.Port(), elsewhere.Port()).c_str())};
        EXPECT_EQ(Run(HttpGet, camera.Port()), failed) << location;
        EXPECT_THAT(elsewhere.Requests(), testing::Each(Not(HasSubstr("Authorization")))) << location;
    }

    const Nginx nginx{R"(error_page 497 =301 https://$host:$server_port$request_uri;
                         location = /down { return 302 http://$host:$server_port/basic/page; })"};
    nginx.Put("basic/page", "private");
    EXPECT_EQ(kOk, NetClient_SetOption(manager, NetClientOption::IgnoreCertificate, true));
    Reacquire();
    // Host and port stay the same here and only the scheme falls back to http, which is enough to
    // refuse it.
    EXPECT_EQ(Run(HttpsGet, nginx.TlsPort(), "/down"), failed);

    // Each answer sends the client on again with a relative address, so only the client's own
    // limit ends the chain.
    const ScriptedServer loop{"HTTP/1.0 302 Found\r\nLocation: again\r\n\r\n"};
    EXPECT_EQ(Run(HttpGet, loop.Port()), failed);
    EXPECT_EQ(loop.Requests().size(), 6u); // the first and five more

    // Without a login there is nothing to lose, and WinINet follows the redirect itself.
    const ScriptedServer camera{
        Format("HTTP/1.0 302 Moved\r\nLocation: http://localhost:%u/page\r\n\r\n", elsewhere.Port())};
    // Set would put the user back, so the request is filled in directly below.
    request.user.clear();
    request.password.clear();
    EXPECT_EQ(NetClient_SetRequest(session, HttpGet, camera.Port(), timeoutMs, &contentLength, request), kOk);
    // The other server answers 401, so following the redirect cannot succeed; that it was asked at
    // all is what shows that the redirect was followed.
    EXPECT_NE(Outcome(NetClient_StartRequest(session, wait)), ok);
    EXPECT_FALSE(elsewhere.Requests().empty());
}

TEST_P(NetClient, BadAnswersEndWithTheirCode)
{
    const ScriptedServer server{[](const Client& client) {
        if (client.request.starts_with("GET /trickle")) {
            // Sends a header line every 100 ms until Send fails because the client has gone. The
            // header never ends, so a limit that began anew with each piece of data would never
            // run out.
            for (client.Send("HTTP/1.0 200 OK\r\n"); client.Send("X: y\r\n");)
                OSThread_Sleep(100);
        } else if (client.request.starts_with("GET /cut")) {
            // Announces 9 bytes and sends 4 before it closes, so the start succeeds and only the
            // reading can tell that the page is cut.
            client.Send("HTTP/1.0 200 OK\r\nContent-Length: 9\r\n\r\nhalf");
        } else if (client.request.starts_with("GET /malformed")) {
            client.Send("HTTP/1.0 two hundred\r\n\r\n");
        } else {
            client.Send(client.request.starts_with("GET /stalls") ? "HTTP/1.0 200 OK\r\n\r\nhalf" : "");
            client.StaySilent();
        }
    }};
    EXPECT_EQ(Run(HttpGet, server.Port(), "/malformed"), failed);
    EXPECT_EQ(Run(HttpGet, server.Port(), "/cut"), ok);
    EXPECT_EQ(ReadAll(), "half<104>");
    timeoutMs = 3000;
    EXPECT_EQ(Run(HttpGet, server.Port(), "/stalls"), ok);
    // What came before the stall is still delivered; the time-out shows only in the final state.
    EXPECT_EQ(ReadAll(), "half<104>");
    timeoutMs = 500;
    // A time-out has the same code in both modes, unlike the other failures.
    EXPECT_EQ(Run(HttpGet, server.Port(), "/silent"), kNetErrTimeout);
    EXPECT_EQ(Run(HttpGet, server.Port(), "/trickle"), kNetErrTimeout);
}

TEST_P(NetClient, ARefusedConnectIsATimeOutOnlyWhenTheHostIgnoresPings)
{
    EXPECT_EQ(Run(HttpGet, FreePort()), failed);
    // While this is set the machine answers no IPv4 pings, so it has to be set back before the
    // test ends. The checks in between do not leave the test when they fail, so the last line is
    // still reached.
    Output("echo 1 >/proc/sys/net/ipv4/icmp_echo_ignore_all"); // of the sandbox's own network
    request.host = "localhost";
    // By name the refusal stays a plain failure even now; only the IPv4 address below gives the
    // time-out.
    EXPECT_EQ(Run(HttpGet, FreePort()), failed);
    request.host = "127.0.0.1";
    timeoutMs = 2000;
    EXPECT_EQ(Run(HttpGet, FreePort()), kNetErrTimeout);
    Output("echo 0 >/proc/sys/net/ipv4/icmp_echo_ignore_all");
}

TEST_P(NetClient, AnAbortEndsARequestOnceAndAStopSilently)
{
    const ScriptedServer server{[&](const Client& client) {
        // The abort comes from the server's script, when the request is surely under way. Only the
        // first connection does this, so the second request below can run until it is stopped.
        if (client.number == 0)
            IgnoreResult(NetClient_AbortRequest(session));
        client.StaySilent();
    }};
    EXPECT_EQ(Run(HttpGet, server.Port()), kNetAborted);
    // When waiting, the abort is reported twice: as the result of the start and through the
    // callback. With the callback, Run has taken the only code already.
    if (wait) {
        EXPECT_EQ(NextCode(), kNetAborted);
    }
    // A second abort must not report again; a code from it would still be in the queue when the
    // fixture checks it.
    IgnoreResult(NetClient_AbortRequest(session));
    EXPECT_EQ(ReadAll(), "<101>");
    // An aborted session refuses to start until it has been stopped, which the next line does.
    EXPECT_EQ(NetClient_StartRequest(session, wait), kNetErrStopped);
    IgnoreResult(NetClient_StopRequest(session));

    const std::jthread stopper{[&] {
        // Waits until the second request has arrived, so the stop meets a running request and not
        // one that has yet to start.
        WaitUntil([&] { return server.Requests().size() == 2; });
        IgnoreResult(NetClient_StopRequest(session));
    }};
    // The start is compared directly, without Outcome, because a stop sends no code: with the
    // callback there would be nothing to wait for.
    EXPECT_EQ(NetClient_StartRequest(session, wait), Either(kNetAborted, kOk));
}

TEST_P(NetClient, ACallbackMayReadRestartAndReleaseItsSession)
{
    const ScriptedServer server{"HTTP/1.0 200 OK\r\n\r\npage"};
    std::string pages;
    // "page<106>" has 9 characters, so the first call finds fewer than 10 and starts again.
    // Waiting, that start finishes here and the session is released in the same call. With the
    // callback this returns, and a second call brings the text to 18 and releases it.
    onCode = [&](Result) {
        pages += ReadAll();
        if (pages.size() < 10) {
            EXPECT_EQ(NetClient_StartRequest(session, wait), kOk);
            if (!wait)
                return;
            pages += ReadAll();
        }
        IgnoreResult(NetClient_ReleaseSession(session));
    };
    EXPECT_EQ(kOk, Set(HttpGet, server.Port()));
    // Started with the callback in both modes; the mode only decides how the callback itself
    // starts the second request.
    ASSERT_EQ(NetClient_StartRequest(session, false), kOk);
    // One code when the second request waited inside the callback, two when it reported for
    // itself.
    for (int i = 0; i < Either(Result{1}, Result{2}); ++i)
        EXPECT_EQ(NextCode(), kNetHttpOk);
    EXPECT_EQ(pages, "page<106>page<106>");

    // Eleven attempts, of which the first ten succeed. They could not if the session released
    // inside the callback still held its place.
    for (int i = 0; i <= 10; ++i)
        EXPECT_EQ(NetClient_AcquireSession(manager, &session), i < 10 ? kOk : kNetErrNoFreeSession);
}

TEST_P(NetClient, SendsAFileToVsftpdAndBack)
{
    const Vsftpd ftp;
    Output("head -c 100000 /dev/urandom >sent; head -c 8000 sent >small; touch empty");
    // The small file has 8000 bytes and this file system holds 4096, so an upload into it must run
    // out of space.
    Output("cd " + Quoted(ftp.File("")) + "; mkdir tiny; mount -t tmpfs -o size=4k tmpfs tiny");
    const auto download = [&](const char* remote, uint64_t maxBytes = kNetFtpNoSizeLimit) {
        return Outcome(NetClient_FtpGetFileEx(session, "received", remote, kNetFtpBinary, wait, maxBytes));
    };
    const Result sent = Either(kOk, kNetFtpSent), notSent = Either(kNetErrWriteFailed, kNetFtpSendFailed);

    // In the callback's codes a server that cannot be reached and a login that is refused are told
    // apart as well.
    EXPECT_EQ(Run(Ftp, FreePort()), Either(kNetErrRequestFailed, kNetFtpLoginFailed));
    EXPECT_EQ(Run(Ftp, ftp.Port(), "", "wrong"), Either(kNetErrAuthentication, kNetFtpLoginRefused));
    // Neither login above succeeded, so there is no connection to download through.
    EXPECT_EQ(download("config.ini"), kErrNullArgument);
    ASSERT_EQ(Run(Ftp, ftp.Port()), Either(kOk, kNetFtpLoggedIn));

    EXPECT_EQ(Upload("small", "tiny/small"), notSent); // every write succeeds; only the final reply tells
    EXPECT_EQ(Upload("sent", "config.ini"), sent);
    // progress still holds what the upload before this one reported, but the values for the same
    // codes have been overwritten, so only this file's 100000 bytes show.
    EXPECT_THAT(progress, testing::ElementsAre(std::pair{NetProgress::UploadBegins, 100000u},
                                               std::pair{NetProgress::BytesSent, 100000u}));
    EXPECT_TRUE(ReadBytes(ftp.File("config.ini")) == ReadBytes("sent"));
    EXPECT_EQ(Upload("empty", "empty"), sent);
    EXPECT_EQ(download("missing"), Either(kNetErrRequestFailed, kNetFtpReceiveFailed));
    EXPECT_EQ(Output("ls received* 2>/dev/null || true"), "");
    // A limit holds what reaches the disk, however much the server has to send.
    Output("truncate -s 4G " + Quoted(ftp.File("endless")));
    // The limit below is one byte less than config.ini has, so the nearest miss is tested along
    // with a file of 4 GB.
    for (const char* remote : {"config.ini", "endless"}) {
        EXPECT_EQ(download(remote, 99999), Either(kNetErrTooLarge, kNetFtpReceiveFailed)) << remote;
        EXPECT_EQ(Output("ls received* 2>/dev/null || true"), "") << remote;
    }
    // The limit is inclusive: 100000 bytes pass with a limit of 100000.
    EXPECT_EQ(download("config.ini", 100000), Either(kOk, kNetFtpReceived));
    EXPECT_TRUE(ReadBytes("received") == ReadBytes("sent"));
    Output("rm received");
    EXPECT_EQ(download("config.ini"), Either(kOk, kNetFtpReceived));
    EXPECT_TRUE(ReadBytes("received") == ReadBytes("sent"));

    // A local file that cannot be opened fails the start itself, so both modes give the same code.
    EXPECT_EQ(Upload("missing", "a"), kNetErrLocalFile);
    // The line break would end the command and make the rest a second one that deletes a file, so
    // the name is refused before the transfer starts.
    EXPECT_EQ(Upload("empty", "a\r\nDELE config.ini"), kErrBadArgument);
    EXPECT_EQ(Upload("empty", "no-folder/a"), Either(kNetErrRefused, kNetFtpSendFailed));
    EXPECT_EQ(Upload("small", "small"), sent);
    IgnoreResult(NetClient_StopRequest(session));
    EXPECT_TRUE(ftp.Logged("QUIT"));
}

// Only the reply that ends a transfer says that all of it arrived: a server that dies, or never says so, fails it.
TEST_P(NetClient, AnFtpTransferCountsOnlyWithItsFinalReply)
{
    using enum FtpPeer::Ending;
    Output("head -c 100000 /dev/urandom >sent");
    const std::string content = ReadText("sent");
    timeoutMs = 3000;
    for (const FtpPeer::Ending ending : {Complete, DiesMidTransfer, WithholdsFinalReply}) {
        SCOPED_TRACE(static_cast<int>(ending));
        FtpPeer ftp{{.ending = ending}};
        ftp.Put("config.ini", content);
        const bool whole = ending == Complete;

        // A file from before must survive a failed download, so the new content may take its place
        // only once the transfer is complete.
        Output("echo earlier >received");
        ASSERT_EQ(Run(Ftp, ftp.Port()), Either(kOk, kNetFtpLoggedIn));
        const Result received =
            Outcome(NetClient_FtpGetFileEx(session, "received", "config.ini", kNetFtpBinary, wait, kNetFtpNoSizeLimit));
        // Success must agree with the ending, so one line checks all three: only Complete may give
        // it.
        EXPECT_EQ(received == Either(kOk, kNetFtpReceived), whole) << received;
        EXPECT_EQ(ReadText("received"), whole ? content : "earlier\n");

        ASSERT_EQ(Run(Ftp, ftp.Port()), Either(kOk, kNetFtpLoggedIn));
        const Result sent = Upload("sent", "copy");
        EXPECT_EQ(sent == Either(kOk, kNetFtpSent), whole) << sent;
        // The file that was cut stays, as a real server leaves it, which is why uploads go under another name first.
        EXPECT_EQ(ftp.File("copy").value_or("").size() < content.size(), ending == DiesMidTransfer);
        IgnoreResult(NetClient_StopRequest(session));
    }
}

TEST_P(NetClient, RenamesAndDeletesOnAnFtpServerOrSaysItRefused)
{
    for (const bool renames : {true, false}) {
        FtpPeer ftp{{.renames = renames}};
        ftp.Put("a", "text");
        EXPECT_EQ(NetClient_FtpRenameFile(session, "a", "b"), kErrNullArgument) << "not logged in";
        ASSERT_EQ(Run(Ftp, ftp.Port()), Either(kOk, kNetFtpLoggedIn));
        EXPECT_EQ(NetClient_FtpRenameFile(session, "a", "b\r\nDELE a"), kErrBadArgument);
        EXPECT_EQ(NetClient_FtpRenameFile(session, "a", "b"), renames ? kOk : kNetErrRefused);
        EXPECT_EQ(ftp.File("b").has_value(), renames);
        // Deletes the file under the name it has now, which depends on whether the rename went
        // through.
        EXPECT_EQ(NetClient_FtpDeleteFile(session, renames ? "b" : "a"), kOk);
        // In both passes no file of this name is left: it was either renamed before or deleted
        // just now.
        EXPECT_EQ(NetClient_FtpDeleteFile(session, "a"), kNetErrRefused);
        EXPECT_FALSE(ftp.File("a") || ftp.File("b"));
        IgnoreResult(NetClient_StopRequest(session));
    }
}

// An abort or a time-out stops a download at once, and its partial file goes when the request's worker does.
TEST_P(NetClient, AGivenUpDownloadLeavesNoFile)
{
    const Vsftpd slow{"anon_max_rate=65536\n"};
    // At 65536 bytes a second 4 GB would take about 18 hours, so the download cannot finish before
    // it is given up.
    Output("truncate -s 4G " + Quoted(slow.File("endless")));
    // The pattern also matches names that merely begin with "received", so a partial file counts
    // whatever ending its name has.
    const auto partialExists = [] { return !Output("ls received* 2>/dev/null || true").empty(); };
    const auto download = [&](uint32_t flags) {
        return Outcome(NetClient_FtpGetFileEx(session, "received", "endless", flags, wait, kNetFtpNoSizeLimit));
    };

    ASSERT_EQ(Run(Ftp, slow.Port()), Either(kOk, kNetFtpLoggedIn));
    {
        // The block around this thread joins it before the test goes on, so the abort cannot
        // strike the second login below.
        const std::jthread aborter{[&] {
            WaitUntil(partialExists);
            IgnoreResult(NetClient_AbortRequest(session));
        }};
        EXPECT_EQ(download(kNetFtpBinary | kNetFtpLongWaits), kNetAborted);
    }
    // As with any abort while waiting, the code also comes through the callback and has to be
    // taken out.
    if (wait) {
        EXPECT_EQ(NextCode(), kNetAborted);
    }
    IgnoreResult(NetClient_StopRequest(session));
    // The file may outlast the call for a moment, because the worker removes it on its own time;
    // checking once would be too early.
    EXPECT_TRUE(WaitUntil([&] { return !partialExists(); }));

    timeoutMs = 3000; // for the login too, so that a busy machine still logs in
    ASSERT_EQ(Run(Ftp, slow.Port()), Either(kOk, kNetFtpLoggedIn));
    EXPECT_EQ(download(kNetFtpBinary), Either(kNetErrTimeout, kNetFtpReceiveFailed));
    IgnoreResult(NetClient_StopRequest(session));
    EXPECT_TRUE(WaitUntil([&] { return !partialExists(); }));
}

TEST_P(NetClient, RefusesWhatItCannotSendSafely)
{
    EXPECT_EQ(Set(HttpGet, 80, "/a\r\nX: y"), kErrBadArgument);
    EXPECT_EQ(Set(HttpGet, 80, std::string(1024, 'p')), kErrBadArgument);
    EXPECT_EQ(Set(Ftp, 21, "", "p\r\nDELE x"), kErrBadArgument);
    // Run expects its call of Set to succeed, so an unknown type is accepted there and refused
    // only when the request starts.
    EXPECT_EQ(Run(static_cast<NetRequestType>(16), 80), kErrBadArgument);
    HNetClient other = nullptr;
    EXPECT_EQ(NetClient_CreateDirect(&other, 0x105), kErrBadVersion);

    const ScriptedServer silent{[](const Client& client) { client.StaySilent(); }};
    timeoutMs = 500;
    EXPECT_EQ(Run(Ftp, silent.Port()), Either(kNetErrTimeout, kNetFtpLoginFailed));
}

// A login that was given up goes on by itself, and must leave alone the connections that this program opens meanwhile,
// such as the one through which Output() runs its command.
TEST_P(NetClient, AGivenUpFtpLoginLeavesOtherConnectionsAlone)
{
    const ScriptedServer silent{[](const Client& client) { client.StaySilent(); }};
    timeoutMs = 50;
    // Whether a login that was given up gets in the way depends on timing, so a single attempt
    // could miss it.
    for (int attempt = 0; attempt < 20; ++attempt) {
        EXPECT_EQ(Run(Ftp, silent.Port()), Either(kNetErrTimeout, kNetFtpLoginFailed));
        EXPECT_EQ(Output("echo answer"), "answer\n");
    }
}

TEST(SysInfoQuery, AsksTheServerOnceAndThenTheCache)
{
    TServerDesc desc;
    TSysInfoQuery query{.host = "127.0.0.1", .password = kPeerPassword, .user = kPeerUser};
    {
        const Lighttpd server;
        query.port = server.Port();
        EXPECT_EQ(SysInfo_QueryServerDesc(query, "KV7299", &desc), kNetErrNotFound);
        // The first page names no model. The second names the right one but is followed by 70000
        // newlines and must fail too, while the good page below passes with 20000.
        for (const std::string& bad : {std::string{"<html>"}, "Model=KV7299\n" + std::string(70000, '\n')}) {
            server.Put("cgi-bin/sysinfo.cgi", bad);
            EXPECT_TRUE(Failed(SysInfo_QueryServerDesc(query, "KV7299", &desc)));
        }
        server.Put("cgi-bin/sysinfo.cgi", "Model=KV7299-QNMR\r\n" + std::string(20000, '\n') + "DINumber=4\r\n");
        // The server is a KV7299-QNMR, so asking for another model fails although the page itself
        // is good.
        EXPECT_EQ(SysInfo_QueryServerDesc(query, "KV6199", &desc), kFailed);
        EXPECT_EQ(SysInfo_QueryServerDesc(query, "KV7299-QNMR-0100", &desc), kOk);
    }
    TServerDesc cached;
    // Asks by a shorter model name than the query that filled the cache, and the stored
    // description still serves it.
    EXPECT_EQ(SysInfo_QueryServerDesc(query, "KV7299", &cached), kOk);
    EXPECT_EQ(cached, desc);
    // DINumber stands after the 20000 newlines, so the 4 shows that the page was read to its end.
    EXPECT_EQ(cached.DiNum, 4u);
}

} // namespace
} // namespace korvane::test
