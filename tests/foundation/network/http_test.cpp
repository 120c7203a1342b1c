/*
 * Runs the HTTP client against nginx, lighttpd, tinyproxy, strict Digest peers and scripted
 * servers, and judges a request by the string of status codes it reported. The Http fixture owns
 * one connection: Start clears the record, the callbacks lend a buffer, collect the body and note
 * the codes, and the RequestEnded code wakes Finish. The HttpViews tests open several connections
 * under one manager, because views of one camera answer the same nonce. The last tests call the
 * request, URL and redirect functions directly, without a server.
 */
#include "foundation/http/httpclient.h"

#include "foundation/base/bytes.h"
#include "foundation/base/trace.h"
#include "foundation/digest/auth.h"
#include "foundation/http/connection.h"
#include "foundation/http/request.h"
#include "foundation/net/redirect.h"
#include "foundation/net/url.h"
#include "foundation/os/os.h"
#include "support/peers/scripted_server.h"
#include "support/peers/servers.h"
#include "support/peers/strict_digest.h"
#include "support/platform.h"

#include <gmock/gmock.h>

#include <random>
#include <thread>

namespace korvane::test {
namespace {

using testing::HasSubstr;
using testing::Not;
using Client = ScriptedServer::Client;

constexpr uint32_t kWaitMs = kPatience.count();
// HTTP/1.0 without a length: the body ends when the server closes the connection.
const std::string kOkHeader = "HTTP/1.0 200 OK\r\n\r\n";

// The owner of one connection. It lends a small buffer and writes the status codes down, as in "7 3 8".
class Http : public testing::Test {
protected:
    // The manager has room for one connection. The callbacks are plain functions without captures,
    // so the fixture is handed over as context and found again through Self.
    Http()
    {
        EXPECT_EQ(kOk, HttpClient_Initial(&manager, 1, this));
        EXPECT_EQ(kOk, HttpClient_CreateConnection(manager, &connection));
        EXPECT_EQ(kOk, HttpClient_SetBufferCallback(
                           connection, [](void* self) { return Self(self).Lend(); }, this));
        EXPECT_EQ(kOk, HttpClient_SetDataCallback(
                           connection, [](void* self, THttpRecvBuffer* b) { Self(self).Take(*b); }, this));
        EXPECT_EQ(kOk, HttpClient_SetStatusCallback(
                           connection, [](void* self, HttpStatus s) { Self(self).Note(s); }, this));
        EXPECT_EQ(kOk, HttpClient_SetSocketCallback(
                           connection,
                           [](void* self, const HttpConnectedSocket& socket) {
                               // The fixture takes over the channel here: the reference releases
                               // the previous one and later this one.
                               Self(self).channel.reset(socket.channel);
                               Self(self).sessionId = socket.sessionId;
                           },
                           this));
        SetTimeouts(30);
    }

    ~Http() override
    {
        // The release comes before the check because a running request may still hold the buffer.
        // Some tests have released the manager themselves, so the result does not matter here.
        IgnoreResult(HttpClient_Release(&manager));
        EXPECT_EQ(lent_, 0);
    }

    void SetTimeouts(uint32_t seconds, uint32_t receiveSeconds = 0)
    {
        // The mask names the fields that count. A receive time-out of 0 means the same as for
        // connecting.
        EXPECT_EQ(kOk,
                  HttpClient_SetParams(connection, {.connectTimeoutSeconds = seconds,
                                                    .receiveTimeoutSeconds = receiveSeconds ? receiveSeconds : seconds,
                                                    .mask = kHttpParamConnectTimeout | kHttpParamReceiveTimeout}));
    }

    void Aim(uint16_t port, const char* path = "/", const char* password = kPeerPassword,
             const char* host = "127.0.0.1")
    {
        EXPECT_EQ(HttpClient_SetTarget(connection, host, port, kPeerUser, password, path, nullptr), kOk);
    }

    void Start(HttpStartMode mode = HttpStartMode::ReadBody, bool raw = false)
    {
        // Cleared before the start, since callbacks may come from the connection's thread as soon
        // as it runs. A test that calls HttpClient_Start itself keeps the old codes and adds to
        // them.
        codes.clear();
        body.clear();
        EXPECT_EQ(HttpClient_Start(connection, mode, raw), kOk);
    }

    // On a time-out the codes are not read, as the connection may still be writing them; "no end"
    // matches no expected string.
    std::string Finish() { return ended_.Wait(kWaitMs) ? codes : "no end"; }

    std::string Run(HttpStartMode mode = HttpStartMode::ReadBody, bool raw = false)
    {
        Start(mode, raw);
        return Finish();
    }

    std::string Get(uint16_t port, const char* path = "/", const char* password = kPeerPassword)
    {
        Aim(port, path, password);
        return Run();
    }

    HHttpClientMgr manager = nullptr;
    HHttpClientConn connection = nullptr;
    std::string codes, body;
    SockLibRef channel;
    int32_t sessionId = 0;
    // Runs inside the status callback, so what a test does here happens in the middle of the
    // client's own work.
    std::function<void(HttpStatus)> onStatus;
    // How many of the next requests for a buffer are answered with null.
    int refusedLoans = 0;

private:
    static Http& Self(void* context) { return *static_cast<Http*>(context); }

    THttpRecvBuffer* Lend()
    {
        // The count falls only while it is above zero: with 2, two calls get null and the third
        // gets the buffer. Refusals are not counted as loans.
        if (refusedLoans > 0 && refusedLoans--)
            return nullptr;
        ++lent_;
        return &buffer_;
    }

    void Take(const THttpRecvBuffer& buffer)
    {
        --lent_;
        body += AsText({buffer.data, buffer.length});
    }

    void Note(HttpStatus status)
    {
        // The order matters: the code is noted first, then the test's hook runs, and the waiting
        // test is woken last, when both are complete.
        codes += (codes.empty() ? "" : " ") + std::to_string(static_cast<int>(status));
        if (onStatus)
            onStatus(status);
        if (status == HttpStatus::RequestEnded)
            ended_.Post();
    }

    // Declared before buffer_, whose initializer takes its address. Forty bytes are few enough
    // that a page needs many loans.
    std::vector<uint8_t> storage_ = std::vector<uint8_t>(40);
    THttpRecvBuffer buffer_{.start = storage_.data(), .capacity = 40};
    int lent_ = 0;
    Semaphore ended_;
};

TEST_F(Http, FetchesFromNginx)
{
    const Nginx nginx{"location /busy { return 503; }"};
    const std::string page = Output("seq 3000");
    nginx.Put("a page", page);
    nginx.Put("basic/page", "private");

    // The client has to ask again after two refusals and must not lose a byte of the page.
    refusedLoans = 2;
    // Code 7 comes when the header is accepted, 3 at the end of the body and 8 when the request
    // has ended. The path has a space and no leading slash, both of which the client has to mend.
    EXPECT_EQ(Get(nginx.Port(), "a page"), "7 3 8");
    EXPECT_EQ(body, page);
    EXPECT_EQ(HttpClient_TakeByteCount(connection), page.size());
    // Taking the count also resets it.
    EXPECT_EQ(HttpClient_TakeByteCount(connection), 0u);
    EXPECT_EQ(Get(nginx.Port(), "/missing"), "11 8");
    EXPECT_EQ(Get(nginx.Port(), "/busy"), "10 8");
    EXPECT_EQ(Get(nginx.Port(), "/basic/page", "wrong"), "2 8");
    EXPECT_EQ(Get(nginx.Port(), "/basic/page"), "7 3 8");
    EXPECT_EQ(body, "private");

    // Another host gets no password before it asks for one.
    Aim(nginx.Port(), "/other-host", kPeerPassword, "::1");
    // The address is another spelling of the same machine, yet it counts as a different host. The
    // page is missing, so nothing asks for a login, and the log must show no user.
    EXPECT_EQ(Run(), "11 8");
    EXPECT_TRUE(nginx.Logged("/other-host HTTP/1.0 404 user=- ")) << nginx.Log();
}

TEST_F(Http, PassesLighttpdsDigestAndTracesNoSecret)
{
    // Static because the sink is a function without captures.
    static std::string trace;
    const Lighttpd lighttpd;
    lighttpd.Put("page", "private");
    Trace_SetSink([](const char*, int, TraceLevel, const char* text) { trace += text; });
    EXPECT_EQ(Get(lighttpd.Port(), "page"), "7 3 8");
    EXPECT_EQ(body, "private");
    EXPECT_EQ(Get(lighttpd.Port(), "/page", "wrong"), "2 8");
    EXPECT_EQ(Get(lighttpd.Port(), "/page"), "7 3 8");
    // The release comes first, so that the connection no longer writes to the text while it is
    // read.
    IgnoreResult(HttpClient_Release(&manager));
    Trace_SetSink(nullptr);
    // The field's name stays in the trace with nothing behind it. A Digest answer contains
    // "response=", so its absence shows that the value was left out.
    EXPECT_THAT(trace, HasSubstr("Authorization:\r\n"));
    EXPECT_THAT(trace, Not(HasSubstr("response=")));
}

// Lighttpd judges the Digest answer; the relay in front of it offers Basic as well, as many cameras do.
class HttpChallenge : public Http, public testing::WithParamInterface<std::tuple<HttpRequestKind, BasicBeside>> {};

// Two request kinds times three places for the Basic offer give six runs.
INSTANTIATE_TEST_SUITE_P(, HttpChallenge,
                         testing::Combine(testing::Values(HttpRequestKind::Get, HttpRequestKind::TunnelGet),
                                          testing::Values(BasicBeside::Before, BasicBeside::After,
                                                          BasicBeside::InTheSameField)));

TEST_P(HttpChallenge, TakesDigestWhereBasicIsOfferedToo)
{
    const auto [kind, where] = GetParam();
    const Lighttpd lighttpd;
    lighttpd.Put("page", "private");
    const ScriptedServer relay{
        Relay(lighttpd.Port(), [where](std::string answer) { return OfferBasicToo(std::move(answer), where); })};
    EXPECT_EQ(kOk, HttpClient_SetRequestKind(connection, kind));
    EXPECT_EQ(Get(relay.Port(), "/page"), "7 3 8");
    EXPECT_EQ(body, "private");
    EXPECT_EQ(Get(relay.Port(), "/page", "wrong"), "2 8");
    // This covers the first request as well, which carries no login because nothing has asked for
    // one yet.
    EXPECT_THAT(relay.Requests(), testing::Each(Not(HasSubstr("Basic"))));
    // Request 0 draws the challenge and request 1 answers it.
    EXPECT_THAT(relay.Requests().at(1), HasSubstr("Authorization: Digest"));
}

TEST_F(Http, OnlyTheProxySeesTheProxysLogin)
{
    const Nginx nginx;
    const Tinyproxy proxy{true};
    nginx.Put("basic/page", "private");
    EXPECT_EQ(kOk, HttpClient_SetProxy(manager, true, "127.0.0.1", proxy.Port(), false));
    Aim(nginx.Port(), "basic/page");
    // Without proxy credentials the proxy's refusal ends the request with a code of its own, 12,
    // where a camera's refusal gives 2.
    EXPECT_EQ(Run(), "12 8");

    EXPECT_EQ(kOk, HttpClient_SetProxyCredentials(connection, kPeerUser, kPeerPassword));
    // Replaces path and query; host, port and login stay as Aim set them.
    EXPECT_EQ(kOk, HttpClient_SetURL(connection, "basic/page", "?by=proxy"));
    EXPECT_EQ(Run(), "7 3 8");
    EXPECT_EQ(body, "private");
    EXPECT_TRUE(proxy.Logged(Format("GET http://127.0.0.1:%u/basic/page?by=proxy HTTP/1.0", nginx.Port())));

    const std::string bypass[] = {"10.", "127.0."};
    EXPECT_EQ(kOk, HttpClient_SetProxy(manager, true, "127.0.0.1", proxy.Port(), true, bypass));
    EXPECT_EQ(kOk, HttpClient_SetURL(connection, "basic/page", "?by=bypass"));
    EXPECT_EQ(Run(), "7 3 8");
    // The log must show the camera's user but neither a proxy login nor a Via field, which a proxy
    // would have added.
    EXPECT_TRUE(nginx.Logged("by=bypass HTTP/1.0 200 user=viewer proxy-login=- via=-")) << nginx.Log();
}

// Both cameras judge the Digest answers to a request with a query, three times over one nonce, directly and through
// each proxy: tinyproxy, which asks for no login, and a strict one that asks for Digest. Neither proxy gets a login
// unasked, nor does the camera get the proxy's.
TEST_F(Http, PassesStrictDigestCamerasAndProxies)
{
    const Lighttpd lighttpd;
    lighttpd.Put("media.cgi", "private");
    const StrictDigest strict, staleEachTime{{.nonceUses = 1}};
    const Tinyproxy tinyproxy{false};
    const StrictDigest strictProxy{{.proxy = true}}, staleProxy{{.proxy = true, .nonceUses = 1}};
    const struct {
        const char* name;
        uint16_t port;
    } cameras[] = {{"lighttpd", lighttpd.Port()}, {"strict", strict.Port()}, {"stale", staleEachTime.Port()}},
      proxies[] = {
          {"none", 0}, {"tinyproxy", tinyproxy.Port()}, {"strict", strictProxy.Port()}, {"stale", staleProxy.Port()}};
    EXPECT_EQ(kOk, HttpClient_SetProxyCredentials(connection, kPeerUser, kPeerPassword));
    for (const auto& camera : cameras) {
        for (const auto& proxy : proxies) {
            // Port 0 in the table stands for a direct connection and turns the proxy off.
            EXPECT_EQ(kOk, HttpClient_SetProxy(manager, proxy.port != 0, "127.0.0.1", proxy.port, false));
            EXPECT_EQ(kOk, HttpClient_SetTarget(connection, "127.0.0.1", camera.port, kPeerUser, kPeerPassword,
                                                "media.cgi", "?SID=7&cam=1"));
            // Repeated on the same connection, so the second and third request can use the nonce
            // of the first with a higher count, or must take a new one where it has gone stale.
            for (int request = 0; request < 3; ++request) {
                EXPECT_EQ(Run(), "7 3 8") << camera.name << " through " << proxy.name;
                EXPECT_EQ(body, "private");
            }
        }
    }
    for (const StrictDigest* peer : {&strict, &staleEachTime, &strictProxy, &staleProxy}) {
        EXPECT_THAT(peer->Refusals(), testing::IsEmpty());
        // A camera is reached through four routes with three requests each, 12 in all; a proxy
        // serves three cameras, which makes 9.
        EXPECT_GE(peer->Accepted().size(), peer == &strict || peer == &staleEachTime ? 12u : 9u);
    }
    EXPECT_THAT(strict.Accepted(), testing::Each("/media.cgi?SID=7&cam=1"));
    // The proxy is given the full URL as request target, where the camera has signed path and
    // query alone.
    EXPECT_THAT(strictProxy.Accepted(),
                testing::Contains(Format("http://127.0.0.1:%u/media.cgi?SID=7&cam=1", staleEachTime.Port())));
    for (const auto& request : strict.Requests())
        EXPECT_THAT(request, Not(HasSubstr("Proxy-Authorization")));
}

// A camera that locks an account after a few wrong answers sees at most two on one request, and only when it gave a
// new nonce; a challenge that we cannot answer ends at once with its own code.
TEST_F(Http, ARefusedLoginGetsOneMoreAnswerAtMost)
{
    const struct {
        const char* what;
        StrictDigestOptions options;
        const char* password;
        const char* codes;
        // How many answers the peer turns down. Zero for a challenge that cannot be answered,
        // because nothing is sent to it.
        size_t refusals;
    } cases[] = {
        {"wrong password", {}, "wrong", "2 8", 1},
        {"wrong password, new nonces", {.newNonceEachChallenge = true}, "wrong", "2 8", 2},
        {"SHA-256 only", {.parameters = "qop=\"auth\", algorithm=SHA-256"}, kPeerPassword, "18 8", 0},
        {"MD5-sess only", {.parameters = "qop=\"auth\", algorithm=MD5-sess"}, kPeerPassword, "18 8", 0},
        {"auth-int only", {.parameters = "qop=\"auth-int\""}, kPeerPassword, "18 8", 0},
        {"SHA-256 and Basic", {.parameters = "algorithm=SHA-256", .offerBasic = true}, kPeerPassword, "7 3 8", 0},
        {"wrong proxy password", {.proxy = true}, "wrong", "12 8", 1},
    };
    const Nginx nginx;
    nginx.Put("page", "private");
    for (const auto& [what, options, password, expected, refusals] : cases) {
        const StrictDigest peer{options};
        EXPECT_EQ(kOk, HttpClient_SetProxy(manager, options.proxy, "127.0.0.1", peer.Port(), false));
        EXPECT_EQ(kOk, HttpClient_SetProxyCredentials(connection, kPeerUser, password));
        // For a proxy row the peer stands between the client and nginx; for the others it is the
        // camera itself.
        Aim(options.proxy ? nginx.Port() : peer.Port(), "/page", password);
        EXPECT_EQ(Run(), expected) << what;
        EXPECT_EQ(peer.Refusals().size(), refusals) << what;
        // One request without a login, one for each refusal, and one more where the expected codes
        // begin with 7. For "SHA-256 and Basic" that is 1 + 0 + 1 = 2.
        EXPECT_LE(peer.Requests().size(), 1 + refusals + (*expected == '7')) << what;
    }

    // Without a word of its own on the nonce, a peer that keeps asking gets no endless answers either.
    const std::pair<const char*, size_t> endless[] = {
        {"401 No\r\nWWW-Authenticate: Digest realm=\"r\", nonce=\"fresh%zu\"", 3},
        {"401 No\r\nWWW-Authenticate: Digest realm=\"r\", nonce=\"fresh%zu\", stale=true", 6},
        {"407 No\r\nProxy-Authenticate: Basic realm=\"%zu\"", 2},
        {"401 No\r\nWWW-Authenticate: Unheard-Of %zu", 1},
    };
    EXPECT_EQ(kOk, HttpClient_SetProxyCredentials(connection, kPeerUser, kPeerPassword));
    // The number is how many requests the peer may see, the first one without a login included. A
    // new nonce each time gives 3, so two answers; adding stale=true allows 6; Basic gets one
    // answer, and an unknown scheme none.
    for (const auto& [answer, requests] : endless) {
        const ScriptedServer server{[format = answer](const Client& client) {
            // The connection's number fills the %zu, so the nonce or realm differs in each
            // challenge.
            client.Send("HTTP/1.1 " + Format(format, client.number) + "\r\n\r\n");
        }};
        // The scripted server stands in as proxy for the 401 rows too, so nothing needs to listen
        // on port 80, at which the request is aimed.
        EXPECT_EQ(kOk, HttpClient_SetProxy(manager, true, "127.0.0.1", server.Port(), false));
        EXPECT_THAT(Get(80), testing::EndsWith(" 8")) << answer;
        EXPECT_EQ(server.Requests().size(), requests) << answer;
    }
}

// One view of a camera on a connection of its own, which writes its status codes down, as in "7 3 8".
struct View {
    HHttpClientConn connection = nullptr;
    std::string codes;
    Semaphore ended;
    // Declared before the buffer, which takes its address.
    std::vector<uint8_t> storage = std::vector<uint8_t>(64);
    THttpRecvBuffer buffer{.start = storage.data(), .capacity = 64};

    void Listen(uint32_t timeoutSeconds)
    {
        // The callbacks keep the address of this view, so it must stay where it is until its
        // connection is released.
        EXPECT_EQ(kOk, HttpClient_SetBufferCallback(
                           connection, [](void* self) { return &static_cast<View*>(self)->buffer; }, this));
        EXPECT_EQ(kOk, HttpClient_SetDataCallback(
                           connection, [](void*, THttpRecvBuffer*) {}, this));
        EXPECT_EQ(kOk, HttpClient_SetStatusCallback(
                           connection,
                           [](void* self, HttpStatus status) {
                               View& view = *static_cast<View*>(self);
                               view.codes += (view.codes.empty() ? "" : " ") + std::to_string(static_cast<int>(status));
                               if (status == HttpStatus::RequestEnded)
                                   view.ended.Post();
                           },
                           this));
        EXPECT_EQ(kOk, HttpClient_SetParams(connection, {.connectTimeoutSeconds = timeoutSeconds,
                                                         .receiveTimeoutSeconds = timeoutSeconds,
                                                         .mask = kHttpParamConnectTimeout | kHttpParamReceiveTimeout}));
    }
};

// Views on connections of their own.
void OpenViews(std::vector<View>& views, HHttpClientMgr manager, uint32_t timeoutSeconds)
{
    // The views are taken by reference, since Listen registers the address of each. The vector
    // must have its final size before this call.
    for (View& view : views) {
        ASSERT_EQ(HttpClient_CreateConnection(manager, &view.connection), kOk);
        view.Listen(timeoutSeconds);
    }
}

// Each of the same page of a loopback server.
void AimAt(std::vector<View>& views, HHttpClientMgr manager, uint16_t port, uint32_t timeoutSeconds)
{
    OpenViews(views, manager, timeoutSeconds);
    for (View& view : views) {
        EXPECT_EQ(HttpClient_SetTarget(view.connection, "127.0.0.1", port, kPeerUser, kPeerPassword, "/page", nullptr),
                  kOk);
    }
}

// Views of one camera start at once, each on its own connection, and answer its one nonce with counts that may reach
// it in another order. Whether a refusal was for the count alone is known once an answer that overtook it has passed,
// which a camera that is slow to make its page tells late. A wrong password still gets at most two answers.
TEST(HttpViews, OfOneCameraAllLogInAtOnce)
{
    constexpr size_t kViews = 6;
    HHttpClientMgr manager = nullptr;
    // The manager is given room for as many connections as there are views.
    ASSERT_EQ(HttpClient_Initial(&manager, kViews, nullptr), kOk);
    std::vector<View> views(kViews);
    OpenViews(views, manager, 30);
    for (const uint32_t pageDelayMs : {0u, 400u}) {
        for (const char* password : {kPeerPassword, "wrong"}) {
            // A new camera for each pass, so that no nonce or count from the pass before plays a
            // part.
            const StrictDigest camera{{.pageDelayMs = pageDelayMs}};
            for (View& view : views) {
                view.codes.clear();
                EXPECT_EQ(HttpClient_SetTarget(view.connection, "127.0.0.1", camera.Port(), kPeerUser, password,
                                               "/page", nullptr),
                          kOk);
            }
            // A loop of its own, after all targets are set, so that the requests overlap as
            // closely as possible.
            for (View& view : views)
                EXPECT_EQ(HttpClient_Start(view.connection, HttpStartMode::ReadBody, false), kOk);
            for (View& view : views) {
                EXPECT_TRUE(view.ended.Wait(kWaitMs));
                // This compares pointers, not text; it works because the list above holds the very
                // pointer it is compared with.
                EXPECT_EQ(view.codes, password == kPeerPassword ? "7 3 8" : "2 8")
                    << pageDelayMs << " ms: " << testing::PrintToString(camera.Refusals());
            }
            if (password != kPeerPassword) {
                // Two answers for each of the six views, so 12 refusals at the most.
                EXPECT_LE(camera.Refusals().size(), 2 * kViews) << pageDelayMs << " ms";
            }
        }
    }
    // The connections go before the vector does, because their callbacks point into it.
    for (View& view : views)
        EXPECT_EQ(HttpClient_ReleaseConnection(manager, &view.connection), kOk);
    IgnoreResult(HttpClient_Release(&manager));
}

// The refused view has nothing left to wait for once the answer that overtook its own is lost, so it answers again at
// once and is let in.
TEST(HttpViews, AnAnswerThatOvertookOursAndWasDroppedIsNotWaitedFor)
{
    const ScriptedServer server{DropsTheAnswerThatOvertook()};

    HHttpClientMgr manager = nullptr;
    ASSERT_EQ(HttpClient_Initial(&manager, 2, nullptr), kOk);
    std::vector<View> views(2);
    AimAt(views, manager, server.Port(), 10);
    const auto startedAt = std::chrono::steady_clock::now();
    for (View& view : views)
        EXPECT_EQ(HttpClient_Start(view.connection, HttpStartMode::ReadBody, false), kOk);
    for (View& view : views)
        EXPECT_TRUE(view.ended.Wait(kWaitMs));
    // Well below the time-out of 10 seconds, so a client that sat out the lost answer would be
    // noticed.
    EXPECT_LT(std::chrono::steady_clock::now() - startedAt, 3s);
    // Which of the two views is overtaken depends on timing, so either may be the one let in.
    EXPECT_THAT((std::vector{views[0].codes, views[1].codes}), testing::Contains("7 3 8"));
    for (View& view : views)
        EXPECT_EQ(HttpClient_ReleaseConnection(manager, &view.connection), kOk);
    IgnoreResult(HttpClient_Release(&manager));
}

// A view that waits for the answer that overtook its own, and the view that waits for that answer, both stop at once.
TEST(HttpViews, StopAtOnceWhileTheyWaitForAnAnswerThatOvertookTheirs)
{
    const ScriptedServer server{DropsTheAnswerThatOvertook(Overtaker::Silent)};
    HHttpClientMgr manager = nullptr;
    ASSERT_EQ(HttpClient_Initial(&manager, 2, nullptr), kOk);
    std::vector<View> views(2);
    AimAt(views, manager, server.Port(), 30);
    for (View& view : views)
        EXPECT_EQ(HttpClient_Start(view.connection, HttpStartMode::ReadBody, false), kOk);
    // Four requests are one without a login and one answer from each of the two views.
    EXPECT_TRUE(WaitUntil([&] { return server.Requests().size() >= 4; }));
    // Gives both views time to get from sending into their waits, which are what the release has
    // to break off.
    std::this_thread::sleep_for(300ms);
    for (View& view : views) {
        const auto stoppedAt = std::chrono::steady_clock::now();
        // No separate wait for the end follows: the release has to report it before it returns.
        // With time-outs of 30 seconds, nothing but the release can have ended the request this
        // soon.
        EXPECT_EQ(HttpClient_ReleaseConnection(manager, &view.connection), kOk);
        EXPECT_LT(std::chrono::steady_clock::now() - stoppedAt, 500ms);
        EXPECT_EQ(view.codes, "8");
    }
    IgnoreResult(HttpClient_Release(&manager));
}

// A view with an old password beside views of the same user with the right one: that those passed on the nonce says
// nothing of its own refusals, so it gets at most two answers each time, as it would alone.
TEST(HttpViews, AWrongPasswordBesideRightOnesGetsTwoAnswersAtMost)
{
    constexpr size_t kViews = 6;
    constexpr size_t kRounds = 8;
    // The query marks the requests of the view with the old password, so that they can be picked
    // out of the camera's record.
    constexpr char kOldPage[] = "/page?old";
    HHttpClientMgr manager = nullptr;
    ASSERT_EQ(HttpClient_Initial(&manager, kViews, nullptr), kOk);
    std::vector<View> views(kViews);
    OpenViews(views, manager, 30);
    for (const uint32_t pageDelayMs : {0u, 400u}) {
        // One camera serves all eight rounds, so the nonce and what the client remembers of it
        // carry over from round to round.
        const StrictDigest camera{{.pageDelayMs = pageDelayMs}};
        for (size_t round = 0; round < kRounds; ++round) {
            for (size_t i = 0; i < kViews; ++i) {
                views[i].codes.clear();
                // View 0 has the old password and its own page; the other five log in correctly as
                // the same user.
                EXPECT_EQ(HttpClient_SetTarget(views[i].connection, "127.0.0.1", camera.Port(), kPeerUser,
                                               i == 0 ? "old" : kPeerPassword, i == 0 ? kOldPage : "/page", nullptr),
                          kOk);
            }
            for (View& view : views)
                EXPECT_EQ(HttpClient_Start(view.connection, HttpStartMode::ReadBody, false), kOk);
            for (View& view : views)
                EXPECT_TRUE(view.ended.Wait(kWaitMs));
            EXPECT_EQ(views[0].codes, "2 8");
        }
        const std::vector<std::string> requests = camera.Requests();
        // Requests without a login are left out, because they tell the camera no password.
        const auto answered = std::ranges::count_if(requests, [&](const std::string& header) {
            return header.starts_with(Format("GET %s ", kOldPage)) && header.find("Authorization:") != header.npos;
        });
        // Two answers in each of eight rounds allow 16.
        EXPECT_LE(answered, 2 * kRounds) << pageDelayMs << " ms";
    }
    for (View& view : views)
        EXPECT_EQ(HttpClient_ReleaseConnection(manager, &view.connection), kOk);
    IgnoreResult(HttpClient_Release(&manager));
}

// A Basic login that worked goes unasked to the same scheme, host and port only, and only while Basic is offered.
TEST_F(Http, ACachedBasicLoginStaysWithItsServer)
{
    const Nginx nginx;
    nginx.Put("basic/page", "private");
    EXPECT_EQ(Get(nginx.Port(), "/basic/page"), "7 3 8");
    // The second request finds the login of the first already known; then the same host on another
    // port must not receive it.
    EXPECT_EQ(Get(nginx.Port(), "/basic/page"), "7 3 8");
    const ScriptedServer otherPort{"HTTP/1.0 404 No\r\n\r\n"};
    EXPECT_EQ(Get(otherPort.Port()), "11 8");
    EXPECT_THAT(otherPort.Requests().at(0), Not(HasSubstr("Authorization")));

    // The connection's number picks the answer: 0 asks for Basic, 1 accepts, and from 2 on the
    // server wants a Digest that the client cannot compute.
    const ScriptedServer changing{[](const Client& client) {
        const char* answers[] = {"401 No\r\nWWW-Authenticate: Basic realm=\"r\"", "200 OK"};
        client.Send(std::string{"HTTP/1.0 "} +
                    (client.number < 2 ? answers[client.number]
                                       : "401 No\r\nWWW-Authenticate: Digest realm=\"r\", nonce=\"n\", "
                                         "algorithm=SHA-256") +
                    "\r\n\r\n");
    }};
    // An accepted answer without a body gives 11 after the 7.
    EXPECT_EQ(Get(changing.Port()), "7 11 8");
    // Here the remembered Basic login is sent unasked and refused. As Basic is no longer offered,
    // it must be forgotten, so the next request goes without one.
    EXPECT_EQ(Get(changing.Port()), "18 8");
    EXPECT_EQ(Get(changing.Port()), "18 8");
    const auto requests = changing.Requests();
    // Two requests for the first run and one for each of the two after it: a challenge without an
    // answer is not retried.
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_THAT(requests[2], HasSubstr("Authorization: Basic"));
    EXPECT_THAT(requests[3], Not(HasSubstr("Authorization")));
}

TEST_F(Http, BadAnswersEndWithTheirCode)
{
    // Makes a script that sends one text and then holds the connection open or lets it close. The
    // inner lambda copies its values, because it outlives this call.
    const auto says = [](std::string text, bool thenCloses = false) {
        return [=](const Client& client) {
            client.Send(text);
            if (!thenCloses)
                client.StaySilent();
        };
    };
    const auto repeats = [](std::string text, uint32_t pauseMs) {
        return [=](const Client& client) {
            // Send fails once the client has gone, and that ends the loop.
            for (client.Send("HTTP/1.0 200 OK\r\n"); client.Send(text);)
                OSThread_Sleep(pauseMs);
        };
    };
    // Connecting lasts until the header has come; the read time-out only counts after it.
    const struct {
        const char* what;
        ScriptedServer::Script script;
        const char* codes;
        uint32_t timeoutSeconds = 30;
        uint32_t receiveSeconds = 30;
    } cases[] = {
        {"silent", says(""), "9 8", 1},
        {"trickling header", repeats("x", 20), "9 8", 1},
        {"silent in the body", says(kOkHeader + "x"), "7 9 8", 30, 3},
        {"endless header", repeats("X-Filler: 0123456789\r\n", 0), "6 8"},
        {"not HTTP", says("SSH-2.0 HTTP/1.0 200 OK"), "6 8"},
        {"another status", says("HTTP/1.1 2000 OK\r\n\r\n"), "6 8"},
        {"closed in the header", says("HTTP/1.1 200", true), "3 8"},
        {"closed before the body", says(kOkHeader, true), "7 11 8"},
        {"a length and no close", says("HTTP/1.1 200 OK\ncontent-length: 2\n\nabcd"), "7 3 8"},
    };
    // A row without numbers gets 30 seconds for both times. The trickling header sends a byte
    // every 20 ms and must still end after 1 second, so arriving bytes do not renew the connect
    // time.
    for (const auto& [what, script, expected, timeoutSeconds, receiveSeconds] : cases) {
        const ScriptedServer server{script};
        SetTimeouts(timeoutSeconds, receiveSeconds);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(Get(server.Port()), expected) << what;
        // Shorter than the default of 30 seconds, so a bad answer that merely ran into that
        // time-out fails here.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 10s) << what;
    }
    // The body of the table's last row: a length of 2 takes "ab" from "abcd" and ends the request
    // although the server stays connected. Keep that row last.
    EXPECT_EQ(body, "ab");
    // Nothing listens on this port, so connecting fails with 4; a name that cannot be resolved
    // gives 17. The top-level name "invalid" is reserved for names that do not exist.
    EXPECT_EQ(Get(FreePort()), "4 8");
    Aim(80, "/", "", "no-such-host.invalid");
    EXPECT_EQ(Run(), "17 8");
}

TEST_F(Http, AMultipartStreamOutlivesItsFirstPartHoweverItIsSplit)
{
    std::string answer = "HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=b\r\n\r\n";
    // Each part has its own Content-Length of 4. Taken for the length of the whole answer, it
    // would end the stream after the first part.
    for (int part = 0; part < 3; ++part)
        answer += "--b\r\nContent-Length: 4\r\n\r\nJPEG\r\n";
    // Once a byte at a time, which splits every line and boundary, and once in a single piece.
    for (const size_t piece : {size_t{1}, answer.size()}) {
        const ScriptedServer server{[&](const Client& client) {
            for (size_t at = 0; at < answer.size() && client.Send(answer.substr(at, piece)); at += piece)
                OSThread_Sleep(1);
        }};
        Aim(server.Port());
        EXPECT_EQ(Run(HttpStartMode::ReadBody, true), "7 3 8");
        // In raw mode the response header is part of the body that is handed over.
        EXPECT_EQ(body, answer);
    }
}

TEST_F(Http, HandsOverBothHalvesOfATunnel)
{
    std::string posted;
    Event postRead;
    const ScriptedServer server{[&](const Client& client) {
        // The two halves are separate connections to one server: the GET half stays open for the
        // client to read, the POST half is read until the "!".
        if (client.request.starts_with("GET")) {
            client.Send("HTTP/1.0 200 OK\r\nSID: 42\r\n\r\nOPEN");
            return client.StaySilent();
        }
        posted = client.ReadUntil("!");
        postRead.Set();
    }};
    // The hook sees the header before the socket is handed over, so the number it stores reaches
    // the fixture's socket callback.
    EXPECT_EQ(kOk, HttpClient_SetHeaderHook(
                       manager, [](std::string_view header, HHttpClientConn, HttpConnectedSocket& connected) {
                           connected.sessionId = LeadingNumber(FindHeaderField(header, "SID").value_or(""));
                           return kOk;
                       }));
    Aim(server.Port());
    EXPECT_EQ(kOk, HttpClient_SetRequestKind(connection, HttpRequestKind::TunnelGet));
    // With HandOver the request ends once the header is accepted; no 3 follows, because the client
    // does not read the body.
    EXPECT_EQ(Run(HttpStartMode::HandOver), "7 8");
    EXPECT_EQ(sessionId, 42);
    uint8_t bytes[8];
    uint32_t count = 0;
    // "OPEN" was sent together with the header. Whatever the client read beyond the header has to
    // come out of the channel again.
    EXPECT_EQ(SockLib_Recv(channel.get(), bytes, &count), kOk);
    EXPECT_EQ(AsText({bytes, count}), "OPEN");

    EXPECT_EQ(kOk, HttpClient_SetRequestKind(connection, HttpRequestKind::TunnelPost));
    // The POST half gets no response header, so its socket is handed over without a 7.
    EXPECT_EQ(Run(HttpStartMode::HandOver), "8");
    EXPECT_EQ(SockLib_Send(channel.get(), AsBytes("up!"), &count), kOk);
    // The server's thread writes the text before it sets the event, so it may be read after this
    // wait and not before.
    ASSERT_TRUE(postRead.Wait(kWaitMs));
    EXPECT_EQ(posted, "up!");
}

TEST_F(Http, EveryStartEndsOnceWheneverItIsStopped)
{
    const ScriptedServer server{[](const Client& client) {
        if (client.request.find("Authorization") == std::string::npos) {
            client.Send("HTTP/1.0 401 No\r\nWWW-Authenticate: Basic\r\n\r\n");
            return;
        }
        for (client.Send(kOkHeader); client.Send("picture");)
            OSThread_Sleep(1);
    }};
    std::minstd_rand random;
    for (int round = 0; round < 150; ++round) {
        // The two spellings take turns, so the login remembered for one is not used for the other.
        // A stop can therefore hit the challenge as well as the body.
        Aim(server.Port(), "/", "p", round % 2 ? "127.0.0.1" : "127.0.0.01"); // a new host is challenged again
        Start();
        // A second start is refused while the first request is running, and it must not add an end
        // of its own.
        EXPECT_EQ(HttpClient_Start(connection, HttpStartMode::ReadBody, false), kFailed);
        // Some rounds stop at once and the others within 4 ms. The generator has its default seed,
        // so the delays are the same in each run.
        std::this_thread::sleep_for(std::chrono::microseconds{random() % 3 ? random() % 4000 : 0});
        connection->Stop(true);
        // "8" alone if the stop came before the header was accepted, "7 8" if after. Finish takes
        // one end for each round, so a second one would wake a later round too early.
        ASSERT_THAT(Finish(), testing::AnyOf("8", "7 8"));
    }
    Start();
    IgnoreResult(HttpClient_ReleaseConnection(manager, &connection));
    // Read without a wait: the release must have reported the end before it returned.
    EXPECT_THAT(codes, testing::AnyOf("8", "7 8"));
}

// A connection that the control makes for its commands may never be asked for one.
TEST(HttpConnection, HasAThreadFromItsFirstRequestToItsRelease)
{
    const ScriptedServer server{[](const Client& client) { client.Send(kOkHeader); }};
    HHttpClientMgr manager = nullptr;
    HHttpClientConn connection = nullptr;
    ASSERT_EQ(HttpClient_Initial(&manager, 1, nullptr), kOk);
    // Counted after the manager and the server exist, so that the difference is due to the
    // connection.
    const int without = ThreadCount();
    ASSERT_EQ(HttpClient_CreateConnection(manager, &connection), kOk);
    EXPECT_EQ(ThreadCount(), without);
    ASSERT_EQ(HttpClient_SetTarget(connection, "127.0.0.1", server.Port(), kPeerUser, kPeerPassword, "/", nullptr),
              kOk);
    ASSERT_EQ(HttpClient_Start(connection, HttpStartMode::ReadBody, false), kOk);
    EXPECT_GT(ThreadCount(), without);
    EXPECT_EQ(HttpClient_ReleaseConnection(manager, &connection), kOk);
    // Polled, because the count may fall a moment after the release returns.
    EXPECT_TRUE(WaitUntil([&] { return ThreadCount() == without; }));
    EXPECT_EQ(HttpClient_Release(&manager), kOk);
}

TEST_F(Http, AStopOrAReleaseDoesNotWaitForASilentNameServer)
{
    const SilentNameServer silent;
    // Starts a request, gives it 300 ms to get into the name lookup, and returns the time just
    // before the caller stops it.
    const auto lookingUp = [&] {
        Start();
        std::this_thread::sleep_for(300ms);
        return std::chrono::steady_clock::now();
    };
    Aim(80, "/", "", "camera.test");
    // The second round shows that a connection stopped during a lookup can be started again.
    for (int round = 0; round < 2; ++round) {
        const auto start = lookingUp();
        connection->Stop(true);
        EXPECT_LT(std::chrono::steady_clock::now() - start, SilentNameServer::kStopBound);
        EXPECT_EQ(Finish(), "8");
    }
    const auto start = lookingUp();
    IgnoreResult(HttpClient_ReleaseConnection(manager, &connection));
    EXPECT_LT(std::chrono::steady_clock::now() - start, SilentNameServer::kStopBound);
    EXPECT_EQ(codes, "8");
}

TEST_F(Http, CallbacksMayAbortAndRestart)
{
    const ScriptedServer server{kOkHeader + "page"};
    int ends = 0;
    Event done;
    onStatus = [&](HttpStatus status) {
        // Stop is called from inside the connection's own callback, so it must not wait for that
        // callback to finish. The test on ends limits this to the first request.
        if (status == HttpStatus::Accepted && ends == 0)
            connection->Stop(true);
        // The restart also happens inside a callback, on the end of the first request. The end is
        // counted only when the code is RequestEnded, because the right side is skipped otherwise.
        if (status == HttpStatus::RequestEnded && ++ends == 1) {
            EXPECT_EQ(kOk, HttpClient_Start(connection, HttpStartMode::ReadBody, false));
        }
        if (ends == 2)
            done.Set();
    };
    Aim(server.Port());
    Start();
    ASSERT_TRUE(done.Wait(kWaitMs));
    // The callback that set the event is still running at that moment; the release waits until it
    // no longer touches the fixture.
    IgnoreResult(HttpClient_Release(&manager));
    // 7 and 8 belong to the stopped request, 7 3 8 to the one started from the callback. The
    // restart bypasses the fixture's Start, so nothing was cleared in between.
    EXPECT_EQ(codes, "7 8 7 3 8");
    EXPECT_EQ(body, "page");
}

TEST_F(Http, AHostWithBothFamiliesIsRetriedOverIpv4)
{
    // The name gets two IPv6 addresses and one IPv4 address from a hosts file mounted over the
    // system's.
    Output("printf '127.0.0.1 localhost\\n::1 both.test\\n::2 both.test\\n127.0.0.1 both.test\\n' >hosts;"
           "mount --bind hosts /etc/hosts");
    const ScriptedServer server{kOkHeader + "page"};
    onStatus = [&](HttpStatus status) {
        if (status == HttpStatus::RetryWithIpv4) {
            // The callback only sets the choice. The request still ends, and the caller has to
            // start it again.
            EXPECT_EQ(kOk, HttpClient_SetForceIPv4(connection, true));
        }
    };
    Aim(server.Port(), "/", "", "both.test");
    EXPECT_EQ(Run(), "16 8");
    EXPECT_EQ(Run(), "7 3 8");
    // The third run asks for the retry once more, so the choice of IPv4 holds for one request.
    EXPECT_EQ(Run(), "16 8");
}

TEST_F(Http, AFactorysResultGivesOneCodeAndOneEnd)
{
    const ScriptedServer server{kOkHeader + "direct"};
    Result answer = kOk;
    EXPECT_EQ(kOk, HttpClient_SetUseTransportFactory(manager, true));
    EXPECT_EQ(kOk,
              HttpClient_SetTransportFactory(connection, &answer, [](void* context, const auto& request, auto& opened) {
                  // The context points to the test's variable, so each row picks the factory's
                  // result by setting it before the request.
                  const Result result = *static_cast<Result*>(context);
                  if (result == kOk) {
                      Socket socket = Socket::ConnectTcp(*SocketAddress::Parse(request.host, request.port));
                      // The factory does the asking itself. A blank line is enough to make the
                      // scripted server answer, and the open channel then goes to the client.
                      socket.SendAll(AsBytes("\r\n\r\n"), kWaitMs);
                      EXPECT_EQ(kOk, SockLib_WrapSocket(&opened.channel, std::move(socket)));
                      opened.user = "typed";
                      opened.password = "in";
                  }
                  return result;
              }));
    // Results that name a cause keep their own code, and other failures become 4. A factory that
    // declines leaves the work to the client's own connection, hence the full 7 3 8.
    const std::pair<Result, const char*> cases[] = {
        {kFailed, "4 8"},
        {kErrNotSupported, "4 8"},
        {kHttpOpenNotResolved, "17 8"},
        {kHttpOpenRefused, "2 8"},
        {kHttpOpenNotFound, "11 8"},
        {kHttpOpenDeclined, "7 3 8"},
        {kOk, "7 3 8"},
    };
    for (const auto& [result, expected] : cases) {
        answer = result;
        EXPECT_EQ(Get(server.Port()), expected) << result;
    }
    // This is the body of the last row, where the factory opened the channel. The client passes on
    // what the channel delivers, here with the response header still in front, which it does not
    // parse.
    EXPECT_EQ(body, kOkHeader + "direct");
    std::string user, password;
    EXPECT_EQ(kOk, HttpClient_GetCredentials(connection, &user, &password));
    // The login that the factory reported replaces the one set by Aim.
    EXPECT_EQ(user + ":" + password, "typed:in");

    answer = kHttpOpenDeclined;
    EXPECT_EQ(kOk, HttpClient_SetParams(connection, {.secure = true, .mask = kHttpParamSecure}));
    // A declined request that must be secure fails and does not fall back to the client's plain
    // connection.
    EXPECT_EQ(Run(), "4 8");
}

TEST_F(Http, RefusesTextsThatWouldChangeTheRequest)
{
    // A line break in the host would end its header line and add a field of the caller's choice.
    // The checks below cover user, query and cookie in the same way.
    EXPECT_EQ(HttpClient_SetTarget(connection, "a\r\nX: y", 80, "", "", "/", ""), kFailed);
    EXPECT_EQ(HttpClient_SetTarget(connection, "a/b", 80, "", "", "/", ""), kFailed);
    EXPECT_EQ(connection->ChangeTarget(nullptr, 0, "u\n", nullptr, nullptr, nullptr), kFailed);
    EXPECT_EQ(HttpClient_SetURL(connection, "/", "?\n"), kFailed);
    // One character above the limit.
    EXPECT_EQ(HttpClient_SetURL(connection, std::string(kHttpMaxPath + 1, 'p').c_str(), nullptr), kFailed);
    EXPECT_EQ(HttpClient_SetSessionCookie(connection, "a\rb"), kFailed);
    HHttpClientConn second = nullptr;
    // The fixture's manager was made for one connection, and that one exists already.
    EXPECT_EQ(HttpClient_CreateConnection(manager, &second), kFailed);
}

TEST(HttpRequest, KeepsTheLayoutThatCamerasKnow)
{
    HttpTarget target{
        .host = "::1", .port = 81, .path = "a.cgi", .extra = "?b", .proxyLogin = {"p", "q"}, .cookie = "C"};
    HttpAuthStates auth;
    // Each state is told which peer it speaks to before a request is composed, since nonces and
    // logins are kept per peer.
    auth.server.BeginRequest(HttpServerPeer(target));
    auth.proxy.BeginRequest("proxy:3128");
    // The proxy login is set but not sent, because nobody asked for it. The path gains its leading
    // slash and the IPv6 address its brackets.
    EXPECT_EQ(HttpClient_ComposeRequest(target, false, auth),
              "GET /a.cgi?b HTTP/1.0\r\nUser-Agent: QNMR (ver=40)\r\nAccept: */*\r\nHost: [::1]\r\n\r\n");
    target.kind = HttpRequestKind::TunnelGet;
    EXPECT_EQ(HttpClient_ComposeRequest(target, false, auth),
              "GET /a.cgi?b HTTP/1.0\r\nUser-Agent: QNMR (ver=40)\r\nx-sessioncookie: C\r\n"
              "Accept: application/x-qnmr-tunnelled\r\nCache-Control: no-cache\r\n\r\n");
    target.kind = HttpRequestKind::TunnelPost;
    target.rtspTunnel = true;
    // The second argument is true here for a request through a proxy, which puts the full URL with
    // host and port on the first line.
    EXPECT_EQ(HttpClient_ComposeRequest(target, true, auth),
              "POST http://[::1]:81/a.cgi?b HTTP/1.0\r\nProxy-Connection: Keep-Alive\r\nUser-Agent: QNMR (ver=40)\r\n"
              "x-sessioncookie: C\r\nContent-Type: application/x-rtsp-tunnelled\r\nPragma: no-cache\r\n"
              "Content-Length: 32767\r\nExpires: Sun, 9 Jan 1972 00:00:00 GMT\r\n\r\n");

    target.login = {"u\"", "v"};
    // Plays one round: both states begin, the camera's 401 and the proxy's 407 are read, and the
    // request that answers both is composed.
    const auto challenge = [&](const std::string& parameters) {
        auth.server.BeginRequest(HttpServerPeer(target));
        auth.proxy.BeginRequest("proxy:3128");
        HttpClient_ParseResponseHeader("HTTP/1.0 401\r\nWWW-Authenticate: Digest " + parameters + "\r\n\r\n", target,
                                       true, auth);
        HttpClient_ParseResponseHeader("HTTP/1.0 407\r\nProxy-Authenticate: Digest " + parameters + "\r\n\r\n", target,
                                       true, auth);
        return HttpClient_ComposeRequest(target, true, auth);
    };
    // md5sum is the outside judge; printf adds no line end, which would change the sum, and 32
    // characters leave out the file name.
    const auto md5 = [](const std::string& text) {
        return Output("printf %s " + Quoted(text) + "|md5sum").substr(0, 32);
    };
    // Each signs the request target as it receives it: the proxy the whole URL, the camera its path and query.
    const auto response = [&](const char* login, const char* uri) {
        // The Digest formula without qop: the hash of login, nonce and request target, with no
        // count or client nonce in it.
        return md5(md5(login) + ":n:" + md5(std::string{"POST:"} + uri));
    };
    // The quote in the user name is escaped in the header but hashed as it is, hence u\" in one
    // and u" in the other. The two fields list their parameters in different orders, and the test
    // holds the text to that.
    EXPECT_THAT(challenge("realm=r, nonce=n"),
                HasSubstr(R"(Authorization: Digest username="u\"",realm="r",nonce="n",uri="/a.cgi?b",algorithm="MD5",)"
                          "response=\"" +
                          response("u\":r:v", "/a.cgi?b") + "\"\r\n" +
                          R"(Proxy-Authorization: Digest username="p",realm="r",algorithm="MD5", nonce="n",)"
                          R"(uri="http://[::1]:81/a.cgi?b",response=")" +
                          response("p:r:q", "http://[::1]:81/a.cgi?b") + "\"\r\n\r\n"));
    // A new nonce, so its count starts at 1, separately for the camera and the proxy. The client's
    // nonce is random, so the comparison stops in front of it.
    const std::string withQop = challenge("realm=r, nonce=qn, qop=\"auth,auth-int\"");
    EXPECT_THAT(withQop, HasSubstr(R"(uri="/a.cgi?b",qop="auth",nc=00000001,algorithm="MD5",cnonce=")"));
    EXPECT_THAT(
        withQop,
        HasSubstr(R"(nonce="qn",uri="http://[::1]:81/a.cgi?b",algorithm="MD5", qop="auth",nc=00000001,cnonce=")"));
    // A server's opaque value goes back unchanged, after the response, to the camera and to the proxy.
    const std::string withOpaque = challenge("realm=r, nonce=n, opaque=\"5ccc\"");
    EXPECT_THAT(withOpaque, HasSubstr("response=\"" + response("u\":r:v", "/a.cgi?b") + "\",opaque=\"5ccc\"\r\n"));
    EXPECT_THAT(withOpaque,
                HasSubstr("response=\"" + response("p:r:q", "http://[::1]:81/a.cgi?b") + "\",opaque=\"5ccc\"\r\n"));
}

TEST(HttpRequest, AnswersTheStrongestSchemeOffered)
{
    const HttpTarget target{.host = "cam", .path = "/", .login = {"u", "v"}, .proxyLogin = {"p", "q"}};
    const std::string digest = "Digest realm=\"r\", nonce=\"n\"";
    const struct {
        std::string fields;
        const char* scheme;
    } cases[] = {
        {"F: Basic realm=\"r\"\r\nF: " + digest, "Digest"},
        {"F: " + digest + "\r\nF: Basic realm=\"r\"", "Digest"},
        {"F: Basic realm=\"r\", " + digest, "Digest"},
        {"F: " + digest + ", Basic realm=\"r\"", "Digest"},
        {"F: Basic realm=\"r\"", "Basic"},
    };
    for (const auto& [fields, scheme] : cases) {
        HttpAuthStates auth;
        const auto offer = [&](const char* status, const char* name) {
            std::string header = "HTTP/1.0 " + std::string{status} + " No\r\n" + fields + "\r\n\r\n";
            // Only the F is replaced and its colon stays. The inserted names contain no "F:", so
            // the search moves on to the next field.
            for (size_t at = 0; (at = header.find("F:", at)) != header.npos;)
                header.replace(at, 1, name);
            EXPECT_TRUE(HttpClient_ParseResponseHeader(header, target, true, auth).retry) << fields;
        };
        offer("401", "WWW-Authenticate");
        offer("407", "Proxy-Authenticate");
        const std::string request = HttpClient_ComposeRequest(target, true, auth);
        // The line break in front matters: without it, "Authorization:" would also be found inside
        // "Proxy-Authorization:".
        EXPECT_THAT(request, HasSubstr("\nAuthorization: " + std::string{scheme} + " ")) << fields;
        EXPECT_THAT(request, HasSubstr("\nProxy-Authorization: " + std::string{scheme} + " ")) << fields;
    }
}

TEST(Url, EncodesWhatEachUseRequires)
{
    EXPECT_EQ(UrlEncode("Gate 2/a-b_.", UrlEncoding::Name), "Gate%202%2fa-b_%2e");
    // \x83 begins a two-byte character in code pages such as Shift-JIS, and the backslash after it
    // is its second half, so both stay. The next backslash stands alone and is encoded. \xE9
    // cannot form a pair with "&", so "&" is encoded too.
    EXPECT_EQ(UrlEncode("\x83\\\\\xE9&", UrlEncoding::Name), "\x83\\%5c\xE9%26");
    // A value keeps slash and colon, which a name has to encode.
    EXPECT_EQ(UrlEncode("a/b:c &=+%#?\n", UrlEncoding::Value), "a/b:c%20%26%3d%2b%25%23%3f%0a");
    // The plus sign stays a plus sign, and a percent sign without two hex digits behind it is left
    // as it stands.
    EXPECT_EQ(UrlDecode("a%40b%2F+%zz%4"), "a@b/+%zz%4");
}

// Both HTTP clients keep a nonce's count under this key, so a camera on an IPv6 address has one count for one nonce.
TEST(Url, NamesAnOriginAsEveryClientKeysIt)
{
    EXPECT_EQ(UrlOrigin(false, "::1", 81), "http://[::1]:81");
    EXPECT_EQ(UrlOrigin(true, "cam.test", 443), "https://cam.test:443");
    // An address that has its brackets already does not get a second pair.
    EXPECT_EQ(HttpServerPeer({.host = "fe80::1", .port = 80}), UrlOrigin(false, "[fe80::1]", 80));
    EXPECT_EQ(DigestNextNonceCount(UrlOrigin(false, "::1", 81), "r", "ipv6"), 1u);
    // The count goes on to 2 because both spellings of the origin lead to the same key.
    EXPECT_EQ(DigestNextNonceCount(HttpServerPeer({.host = "::1", .port = 81}), "r", "ipv6"), 2u);
}

TEST(Redirect, ResolvesOnlyPlainReferencesAndKeepsTheLoginOnTheCamera)
{
    const HttpLocation camera{false, "Cam.test", 80, "/cgi-bin/a.cgi?x=1"};
    struct Case {
        const char* location;
        // Empty where the reference must be refused altogether.
        std::optional<HttpLocation> target;
        bool keepsLogin;
    };
    // Spaces around a reference and the part after "#" are dropped, and a relative path starts
    // from the camera's folder /cgi-bin/. Host names are compared without regard to case but
    // returned as written. From http on port 80 the login may go to https on 443 or on the same
    // port; port 8443 or another host loses it.
    const Case cases[] = {
        {"/b.cgi", HttpLocation{false, "Cam.test", 80, "/b.cgi"}, true},
        {" b.cgi?y=2#part ", HttpLocation{false, "Cam.test", 80, "/cgi-bin/b.cgi?y=2"}, true},
        {"?y=2", HttpLocation{false, "Cam.test", 80, "/cgi-bin/a.cgi?y=2"}, true},
        {"HTTP://cam.TEST:80", HttpLocation{false, "cam.TEST", 80, "/"}, true},
        {"http://cam.test:/a?b", HttpLocation{false, "cam.test", 80, "/a?b"}, true},
        {"https://cam.test/a", HttpLocation{true, "cam.test", 443, "/a"}, true},
        {"https://cam.test:80/a", HttpLocation{true, "cam.test", 80, "/a"}, true},
        {"//cam.test:8080?q", HttpLocation{false, "cam.test", 8080, "/?q"}, false},
        {"https://cam.test:8443/a", HttpLocation{true, "cam.test", 8443, "/a"}, false},
        {"http://other.test/a", HttpLocation{false, "other.test", 80, "/a"}, false},
        {"http://cam.test.other.test/", HttpLocation{false, "cam.test.other.test", 80, "/"}, false},
        {"http://[::1]:80/a", HttpLocation{false, "::1", 80, "/a"}, false},
        // What a reader might take for the camera, and another for elsewhere.
        {"http://cam.test@other.test/", std::nullopt, false},
        {"http://cam.test:80@other.test/", std::nullopt, false},
        {"http:\\\\other.test/", std::nullopt, false},
        {"http://other.test\\@cam.test/", std::nullopt, false},
        {"http://cam%2etest/", std::nullopt, false},
        {"http://cam.test:0/", std::nullopt, false},
        {"http://cam.test:65536/", std::nullopt, false},
        {"http://cam.test:80:80/", std::nullopt, false},
        {"http://[::1/", std::nullopt, false},
        {"http:///a", std::nullopt, false},
        {"http:/a", std::nullopt, false},
        {"ftp://cam.test/a", std::nullopt, false},
        {"/a b", std::nullopt, false},
        {"/a\r\nX: y", std::nullopt, false},
        {"", std::nullopt, false},
    };
    for (const auto& [location, target, keepsLogin] : cases) {
        const std::optional<HttpLocation> resolved = ResolveLocation(camera, location);
        EXPECT_EQ(resolved, target) << location;
        // KeepsLogin is asked only when there is a target, so a refused reference counts as not
        // keeping the login.
        EXPECT_EQ(resolved && KeepsLogin(camera, *resolved), keepsLogin) << location;
    }

    // A login never goes down to http, even to the port it came from, nor from one https port to another.
    const HttpLocation secure{true, "cam.test", 443, "/"};
    // value() throws if a location is refused, so a reference that fails to resolve cannot pass
    // for one that merely loses the login.
    for (const char* location : {"http://cam.test:443/", "http://cam.test/", "https://cam.test:444/"})
        EXPECT_FALSE(KeepsLogin(secure, ResolveLocation(secure, location).value())) << location;
    // A reference without a scheme takes over https, and with it the default port 443.
    EXPECT_EQ(ResolveLocation(secure, "//cam.test/a"), (HttpLocation{true, "cam.test", 443, "/a"}));
}

} // namespace
} // namespace korvane::test
