// What a real server receives for each command, and what the host learns of its answers.
#include "helpers.h"

#include "foundation/base/text.h"
#include "support/peers/scripted_server.h"

#include <thread>

namespace korvane::test {
namespace {

using testing::HasSubstr;
using testing::Not;

// Answers every page that it has no file for.
const std::string kAnyPage = "location / { try_files $uri /ok; }";

// Gives each test an nginx that answers any path and a control to call. The tests then compare
// what the access log shows with what they expect, or check the error code that the method
// returned.
class Commands : public testing::Test {
protected:
    // The fallback of kAnyPage leads to this file. Without it, a path that has no file of its own
    // would not be answered with success.
    Commands() { nginx.Put("ok", "OK"); }

    // Gives the request as "GET target" or "POST target body", or else the method's plRet.
    std::string Sent(const std::string& method, const std::vector<Value>& arguments)
    {
        // Taken before the call, so that the requests already in the log are not mistaken for this
        // one.
        const size_t before = nginx.Log().size();
        // A call that fails gives its code as text, such as "1408", which cannot be confused with
        // a request line. One EXPECT_EQ can therefore check either outcome, and there is no wait
        // for a request that will not come.
        if (const long outcome = host.Call(method, arguments))
            return std::to_string(outcome);
        return NextRequest(before);
    }

    // Waits until the log past the given size ends with a newline, so that a half-written line is
    // not read. The text before " HTTP/" is the request, and a POST gets what follows "body="
    // added: "POST /cgi-bin/preset.cgi" and "cam=2&addpos=Gate". If nothing arrives, the result is
    // empty and the caller's comparison fails.
    std::string NextRequest(size_t logged)
    {
        std::string line;
        PumpUntil([&] { return (line = nginx.Log().substr(logged)).ends_with('\n'); });
        const std::string request = line.substr(0, line.find(" HTTP/"));
        return line.starts_with("POST") ? request + " " + std::string{Trim(line.substr(line.find("body=") + 5))}
                                        : request;
    }

    // Members are destroyed in reverse order, so the control is gone before the server that it
    // talks to.
    Nginx nginx{kAnyPage};
    ControlHost host;
    Value out;
};

TEST_F(Commands, EachFamilyGetsItsOwnQueries)
{
    // ptz and output hold the whole start of the query, while recall and preset hold just the
    // folder, as the page name is the same for every family. The dual-stream row differs most:
    // output 1 is do0 there, and one value replaces the h and c pair.
    const struct {
        EServerModelType family;
        std::string ptz, recall, preset, output;
    } families[] = {
        {esrv2KServer, "/cgi-bin/control.cgi?cam=2", "/cgi-bin", "/cgi-bin",
         "/cgi-bin/setdo.cgi?do1=h&do=h&do1=c&do=c"},
        {esrv3KServer, "/cgi-bin/camctrl.cgi?cam=2", "/cgi-bin", "/setup", "/cgi-bin/setdo.cgi?do1=h&do=h&do1=c&do=c"},
        {esrv456KServer, "/cgi-bin/camctrl.cgi?cam=2", "/cgi-bin", "/cgi-bin/admin",
         "/cgi-bin/setdo.cgi?do1=h&do=h&do1=c&do=c"},
        {esrv7KServer, "/cgi-bin/camctrl.cgi?cam=2", "/cgi-bin", "/cgi-bin/admin",
         "/cgi-bin/setdo.cgi?do1=h&do=h&do1=c&do=c"},
        {esrv2KServer4Ch, "/cgi-bin/control.cgi?cam=2", "/cgi-bin", "/cgi-bin",
         "/cgi-bin/setdo.cgi?do1=h&do=h&do1=c&do=c"},
        {esrv7KDualStream, "/cgi-bin/viewer/camctrl.cgi?video=0", "/cgi-bin/viewer", "/cgi-bin/operator",
         "/cgi-bin/dido/setdo.cgi?do0=1"},
    };
    // UseServer does not touch this property, so setting it once serves the whole loop.
    host.Put("CurrentControlCam", 2);
    for (const auto& [family, ptz, recall, preset, output] : families) {
        SCOPED_TRACE(family);
        UseServer(host, nginx.Port(), family);
        EXPECT_EQ(Sent("SendCameraCommand", {"left"}), "GET " + ptz + "&move=left");
        // A speed of 9 goes out as 5, and under two names in the same query.
        EXPECT_EQ(Sent("SendCameraControlSpeed", {ePanSpeed, 9}), "GET " + ptz + "&panspeed=5&speedpan=5");
        EXPECT_EQ(Sent("RecallPtzPosition", {"Gate"}), "GET " + recall + "/recall.cgi?cam=2&recall=Gate");
        EXPECT_EQ(Sent("SavePresetPosition", {"Gate"}), "POST " + preset + "/preset.cgi cam=2&addpos=Gate");
        EXPECT_EQ(Sent("DelPresetPosition", {"Gate"}), "POST " + preset + "/preset.cgi cam=2&delpos=Gate");
        EXPECT_EQ(Sent("SendDigitalOut", {1, 1}), "GET " + output);
        // The serial command uses one path for every family, hence no column for it. Port 7 goes
        // out as com=2, and true adds the flush argument.
        EXPECT_EQ(Sent("SendUartCommand", {"0A1B", true, 7}), "GET /cgi-bin/senddata.cgi?com=2&data=0A1B&flush=yes");
    }
}

// A host that moves the camera from a loop, or a key held down, sends faster than a camera answers: its CGI answers
// once it has moved. Every command reaches a camera that is there, however many are still on their way.
TEST(CommandBurst, EveryCommandReachesACameraThatAnswersSlowly)
{
    const ScriptedServer camera{[](const ScriptedServer::Client& client) {
        std::this_thread::sleep_for(300ms);
        client.Send("HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nOK");
    }};
    ControlHost host;
    UseServer(host, camera.Port());
    constexpr size_t kBurst = 30;
    std::vector<long> outcomes;
    // No call here waits for a request to arrive, so the commands pile up. Answered strictly one
    // by one, 30 of them at 300 ms each would take 9 seconds.
    for (size_t at = 0; at < kBurst; ++at)
        outcomes.push_back(host.Call("SendCameraCommand", {"left"}));
    EXPECT_THAT(outcomes, testing::Each(0));
    PumpUntil([&] { return camera.Requests().size() >= kBurst; });
    // The wait ends at 30 or more; this exact count also notices a command that has been sent
    // twice by then.
    EXPECT_EQ(camera.Requests().size(), kBurst);
}

TEST_F(Commands, HostTextStaysInItsPlaceOrIsRefused)
{
    UseServer(host, nginx.Port());
    // The ampersand, the space, the hash and the line break are escaped, so the name cannot add an
    // argument or end the request line. "%41" stays as it is and does not become "%2541".
    EXPECT_EQ(Sent("RecallPtzPosition", {"a&b c#%41\r\n"}),
              "GET /cgi-bin/recall.cgi?cam=1&recall=a%26b%20c%23%41%0d%0a");
    // Bytes go out as upper-case hex digits, two for each byte. With false there is no flush
    // argument at all.
    EXPECT_EQ(Sent("SendUartCommandBinary", {Bytes{0x0A, 0xF1}, false, 1}),
              "GET /cgi-bin/senddata.cgi?com=1&data=0AF1");
    // Output 5 goes out as do2. State 0 gives the pair l and o, where state 1 gives h and c.
    EXPECT_EQ(Sent("SendDigitalOut", {5, 0}), "GET /cgi-bin/setdo.cgi?do2=l&do=l&do2=o&do=o");
    EXPECT_THAT(Sent("SavePresetPosition", {std::string(40, 'n')}), HasSubstr(std::string(40, 'n')));

    // One character more than the 40 that were just accepted. The calls from here to the array of
    // integers are refused with a code, so Sent returns at once and does not look at the log.
    EXPECT_EQ(Sent("SavePresetPosition", {std::string(41, 'n')}), "1408");
    EXPECT_EQ(Sent("SendUartCommand", {std::string(257, '0')}), "1408");
    EXPECT_EQ(Sent("SendCameraCommand", {std::string(1024, 'x')}), "1408");
    EXPECT_EQ(Sent("GetUartData", {&out, 129, 1, 0}), "1408");
    EXPECT_EQ(Sent("SendUartCommandBinary", {com::Variant::Array(VT_I4, 2), false, 1}), "1411");

    // This replaces the family's own path. As it already has a question mark, the arguments are
    // joined to it with an ampersand.
    host.Put("PtzURL", "/ptz?head=1");
    EXPECT_EQ(Sent("SendCameraCommand", {"tele"}), "GET /ptz?head=1&&zoom=tele");
    EXPECT_EQ(Sent("SendCameraControlSpeed", {eTiltSpeed, 1}), "GET /ptz?head=1&cam=1&tiltspeed=1&speedtilt=1");

    // Nothing listens there, so nothing is sent.
    host.Put("HttpPort", FreePort());
    EXPECT_EQ(Sent("RecallPtzPosition", {"Gate"}), "1002");
    EXPECT_EQ(Sent("SendCameraCommand", {"left"}), "1002");
    EXPECT_EQ(Sent("SendCameraControlSpeed", {eTiltSpeed, 1}), "1002");
    host.Put("RemoteIPAddr", "");
    EXPECT_EQ(Sent("SendCameraCommand", {"left"}), "1002");
}

TEST_F(Commands, ClicksAndTheWheelSteerTheCamera)
{
    // The picture of 352 x 240 is stretched to the area at (5, 25), which is 320 wide.
    const int height = host.GrabVideo().height;
    UseServer(host, nginx.Port());
    // The click is 165 - 5 = 160 into an area 320 wide, so x = 160 * 352 / 320 = 176. Half of the
    // height gives half of the picture's 240 lines, y = 120.
    EXPECT_EQ(Sent("SendCameraCommandMap", {165, 25 + height / 2}), "GET /cgi-bin/control.cgi?cam=1&x=176&y=120");
    EXPECT_EQ(Sent("SendCameraCommandMap", {5, 25}), "GET /cgi-bin/control.cgi?cam=1&x=0&y=0");
    // The area begins at x = 5, so 4 lies one pixel to the left of it.
    EXPECT_EQ(Sent("SendCameraCommandMap", {4, 145}), "1409");

    UseServer(host, nginx.Port(), esrv7KDualStream);
    host.Put("PtzURL", "/eCamCtrl.cgi");
    host.Put("ViewStream", eStream2);
    // This family gets the place within the area unscaled, 15 - 5 = 10 and 45 - 25 = 20, together
    // with the sizes of the picture and the area.
    const std::string request =
        Format("/eCamCtrl.cgi?stream=1&x=10&y=20&resolution=352x240&videosize=320x%d&stretch=1", height);
    EXPECT_EQ(Sent("SendCameraCommandMap", {15, 45}), "GET " + request);
    // The event gives the target without "GET ", and it must fire once for one click.
    EXPECT_EQ(host.Count("OnEPTZSend(" + request + ")"), 1u) << testing::PrintToString(host.Log());
    // 326 - 5 = 321 is past the width of 320.
    EXPECT_EQ(Sent("SendCameraCommandMap", {326, 45}), "1409");

    // The wheel only works on a running connection.
    nginx.Put("cgi-bin/video.jpg", ReadText(Halves()));
    host.Put("StreamingOption", eStOpSingleJpeg);
    host.Put("JpegSecsPerFrame", 1000);
    host.Put("WheelEventHandler", true);
    ASSERT_TRUE(host.ConnectAndAwaitVideo());
    // The wheel message below has 0 for its coordinates, so the real pointer is set first.
    SetCursorPos(200, 160);
    // Three notches towards the user zoom out, and the event is expected to give them as delta=2,
    // not 3. The message is posted and not sent, so the event has to be waited for.
    PostMessageW(host.ControlWindow(), WM_MOUSEWHEEL, MAKEWPARAM(0, -3 * WHEEL_DELTA), 0);
    EXPECT_TRUE(host.WaitForEvent("OnEPTZSend(/eCamCtrl.cgi?stream=1&zoom=wide&delta=2)"));
}

TEST_F(Commands, AnswersReachTheHost)
{
    nginx.Put("cgi-bin/getdi.cgi", "DI1=H\r\nDI2=L\r\n");
    nginx.Put("cgi-bin/senddata.cgi", "0A1");
    UseServer(host, nginx.Port(), esrv3KServer);
    // Clears out first, so that a value left by the previous call cannot pass as this answer. The
    // arguments hold a pointer to out and stay valid through that. The result is the error code as
    // text, or else what the method put into out.
    const auto answer = [&](const std::string& method, const std::vector<Value>& arguments) {
        out = {};
        const long outcome = host.Call(method, arguments);
        return outcome ? std::to_string(outcome) : out.Text();
    };
    EXPECT_EQ(answer("GetDigitalIn", {1, &out}), "1");
    EXPECT_EQ(answer("GetDigitalIn", {2, &out}), "0");
    // The page lists DI1 and DI2 alone, and an input that it does not name gives an error, not a
    // 0.
    EXPECT_EQ(answer("GetDigitalIn", {3, &out}), "1402");
    EXPECT_EQ(answer("GetUartData", {&out, 2, 1, 500}), "0A1");
    // The space at the end stands after the target in the log, so a longer wait value such as 5000
    // would not match.
    EXPECT_TRUE(nginx.Logged("GET /cgi-bin/senddata.cgi?com=1&read=2&wait=500 "));
    // The answer "0A1" has an odd number of digits. The last one becomes the high half of a byte,
    // which gives 0A and 10.
    EXPECT_EQ(answer("GetUartDataBinary", {&out, 2, 1, 500}), "<2 bytes>");
    EXPECT_EQ(out.Data(), FromHex("0A 10"));
    EXPECT_EQ(answer("HttpCommand", {"/any?a=1", true, true, &out}), "OK");
    // The third argument is false here: the command succeeds, but its answer is not handed over.
    EXPECT_EQ(answer("HttpCommand", {"/any", false, false, &out}), "");
    // No sysinfo page has been put yet, so the server's plain "OK" is the answer, and it has no
    // preset in it.
    EXPECT_EQ(answer("GetPtzPresetPosition", {&out}), "3001");

    // A 3K server deletes by the place in its list, and its pan-tilt models have another page.
    nginx.Put("cgi-bin/sysinfo.cgi", "Model=PT3100\r\nPreset1=Gate\r\nPreset3=Yard");
    // Preset2 is missing, and the list closes the gap.
    EXPECT_EQ(answer("GetPtzPresetPosition", {&out}), "[Gate,Yard]");
    // The first and the last "sysinfo" differ once both requests, the failed one above and this
    // one, are logged. Without this wait, the late line could land in the part of the log that
    // Sent reads next.
    ASSERT_TRUE(WaitUntil([&] { return nginx.Log().find("sysinfo") != nginx.Log().rfind("sysinfo"); }));
    // Yard is Preset3 on the server but second in the list, so 2 is sent. The PT model also
    // selects ptcamera.cgi.
    EXPECT_EQ(Sent("DelPresetPosition", {"Yard"}), "POST /setup/ptcamera.cgi cam=1&delpos=2");
    // The first deletion took Yard off the list, so there is no place to send any more and the
    // name goes out as given.
    EXPECT_EQ(Sent("DelPresetPosition", {"Yard"}), "POST /setup/ptcamera.cgi cam=1&delpos=Yard");

    nginx.Put("cgi-bin/sysinfo.cgi", "Preset0-1=Gate\r\nPreset1-1=Roof\r\n");
    UseServer(host, nginx.Port(), esrv2KServer4Ch);
    host.Put("CurrentControlCam", 2);
    // The first number of each key counts cameras from 0, so camera 2 reads Preset1-1 and gets
    // Roof.
    EXPECT_EQ(answer("GetPtzPresetPosition", {&out}), "[Roof]");
    host.Put("CurrentControlCam", 3);
    // Camera 3 has no preset on the page. That is a success with an empty result, unlike the 3001
    // above.
    EXPECT_EQ(answer("GetPtzPresetPosition", {&out}), "");
}

// Camera web servers answer in chunks, even to HTTP/1.0, and keep the connection open after the last one. A command,
// which WinINet carries, reads the whole answer; one whose chunk line lies does not give the line as the answer.
TEST_F(Commands, AChunkedAnswerIsReadWhole)
{
    // The inner lambda copies chunks, because it is called after serve has returned. Staying
    // silent keeps the connection open, so the reader must find the end from the chunk of size 0.
    const auto serve = [](std::string chunks) {
        return [chunks](const ScriptedServer::Client& client) {
            client.Send("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nTransfer-Encoding: chunked\r\n\r\n" + chunks);
            client.StaySilent();
        };
    };
    // The sizes 3, 4, 2 and 5 make the 14 bytes of the two lines. One size has leading zeros and
    // an extension, and the chunk borders fall in the middle of names and values.
    const ScriptedServer chunked{serve("3\r\nDI1\r\n004;x=1\r\n=H\r\n\r\n2\r\nDI\r\n5\r\n2=L\r\n\r\n0\r\n\r\n")};
    UseServer(host, chunked.Port(), esrv3KServer);
    host.Put("ReadWriteTimeout", 5000);
    EXPECT_EQ(host.Call("HttpCommand", {"/cgi-bin/getdi.cgi", false, true, &out}), 0);
    EXPECT_EQ(out.Text(), "DI1=H\r\nDI2=L\r\n");

    // "zz" is not a hex number, so it cannot be a chunk size. The call's outcome is left open;
    // what matters is that this line does not turn up in out.
    const ScriptedServer lying{serve("zz\r\nDI1=H\r\n")};
    UseServer(host, lying.Port(), esrv3KServer);
    out = {};
    host.Call("HttpCommand", {"/cgi-bin/getdi.cgi", false, true, &out});
    EXPECT_THAT(out.Text(), testing::Not(testing::HasSubstr("zz")));
}

TEST_F(Commands, TheyStillWorkAfterMoreThanTenTimeOuts)
{
    const ScriptedServer silent{[](const ScriptedServer::Client& client) { client.StaySilent(); }};
    UseServer(host, silent.Port());
    host.Put("ConnectionTimeout", 1000);
    // Call may refuse a command while earlier ones still hang, so each is tried again until it is
    // accepted. Twelve of them go beyond ten time-outs.
    for (int started = 0; started < 12; ++started)
        ASSERT_TRUE(PumpUntil([&] { return host.Call("SendCameraCommand", {"left"}) == 0; })) << started;
    // This method waits for its answer and so reports the failure itself, whereas
    // SendCameraCommand returned 0 to the same silent server.
    EXPECT_EQ(Sent("RecallPtzPosition", {"Gate"}), "1002");

    host.Put("ConnectionTimeout", 600000);
    host.Put("HttpPort", nginx.Port());
    EXPECT_TRUE(PumpUntil([&] { return host.Call("SendCameraCommand", {"home"}) == 0; }));
    EXPECT_TRUE(nginx.Logged("&move=home "));

    // Waiting for this answer would outlast the test.
    host.Put("HttpPort", silent.Port());
    EXPECT_EQ(host.Call("SendCameraCommand", {"last"}), 0);
    // Destroy must meet a command that is already with the server and unanswered, not one that has
    // yet to leave.
    ASSERT_TRUE(WaitUntil([&] { return testing::Value(silent.Requests(), testing::Contains(HasSubstr("=last"))); }));
    host.Destroy();
}

TEST_F(Commands, AFullUrlKeepsItsSchemeAndTheCertificateRule)
{
    UseServer(host, nginx.Port());
    const std::string secure = LocalUrl(nginx.TlsPort(), "/secure", "https");
    host.Put("IgnoreSSLCertificate", false);
    // HttpPort still names the plain port, so this shows that the URL's own scheme and port are
    // used. The certificate is not accepted until the property allows it.
    EXPECT_EQ(Sent("HttpCommand", {secure, false, true, &out}), "1002");
    host.Put("IgnoreSSLCertificate", true);
    EXPECT_EQ(Sent("HttpCommand", {secure, false, true, &out}), "GET /secure");
}

// RFC 3986 §3.5: a fragment stays with the client. This server refuses a target that holds one, as Apache does, and
// keeps every request.
TEST_F(Commands, AFragmentIsNeverSent)
{
    const ScriptedServer strict{[](const ScriptedServer::Client& client) {
        const std::string line = client.request.substr(0, client.request.find("\r\n"));
        client.Send(line.find('#') == line.npos ? "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nOK"
                                                : "HTTP/1.0 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
    }};
    const auto requestLines = [&] {
        std::vector<std::string> lines;
        for (const std::string& request : strict.Requests())
            lines.push_back(request.substr(0, request.find("\r\n")));
        return lines;
    };
    // Pumps messages while it waits, since the command may still be on its way when Call returns.
    const auto sent = [&](const std::string& text) {
        return PumpUntil([&] { return testing::Value(requestLines(), testing::Contains(HasSubstr(text))); });
    };
    UseServer(host, strict.Port());
    host.Put("AutoReconnect", false);
    EXPECT_EQ(host.Call("HttpCommand", {"/cmd/ok?a=1#frag", false, true, &out}), 0);
    // The second argument true makes it a POST, and the query then leaves the request line, as the
    // last check of this test shows.
    EXPECT_EQ(host.Call("HttpCommand", {LocalUrl(strict.Port(), "/cmd/ok?b=2#frag"), true, true, &out}), 0);
    host.Put("PtzURL", "/ptz.cgi#part");
    EXPECT_EQ(host.Call("SendCameraCommand", {"left"}), 0);
    EXPECT_TRUE(sent("GET /ptz.cgi?"));
    for (const std::string& url :
         {LocalUrl(strict.Port(), "/video.mjpg#frag"), LocalUrl(strict.Port(), "/live.sdp#frag", "rtsp")}) {
        host.Put("DarwinConnection", url.starts_with("rtsp")); // no detection by the HTTP port's pages
        host.Put("Url", url);
        host.Call("Connect");
        // An RTSP request line holds the whole URL. The space after "/live.sdp" proves that the
        // target ends there; over HTTP just the path is sent.
        EXPECT_TRUE(sent(url.starts_with("rtsp") ? url.substr(0, url.find('#')) + " " : "GET /video.mjpg")) << url;
        host.Call("Disconnect");
    }
    // Runs after all the requests, so it covers the commands and both streams.
    EXPECT_THAT(requestLines(), testing::Each(Not(HasSubstr("#"))));
    for (const char* kept : {"GET /cmd/ok?a=1 HTTP/", "POST /cmd/ok HTTP/", "&move=left HTTP/"})
        EXPECT_THAT(requestLines(), testing::Contains(HasSubstr(kept)));
}

TEST_F(Commands, ACutAnswerIsAFailure)
{
    // The header promises 100 bytes and 5 arrive. Those 5 would be enough to read input 1, yet the
    // incomplete answer must count as a failure.
    const ScriptedServer cut{"HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\nDI1=H"};
    UseServer(host, cut.Port());
    EXPECT_EQ(host.Call("GetDigitalIn", {1, &out}), 1002);
}

TEST_F(Commands, ABackgroundIsDownloaded)
{
    nginx.Put("background.jpg", ReadText(Halves()));
    host.Put("IgnoreSSLCertificate", true);
    // The scheme is in capitals on purpose, as URL schemes do not depend on case.
    host.Put("BitmapFile", LocalUrl(nginx.TlsPort(), "/background.jpg", "HTTPS"));
    EXPECT_TRUE(AwaitColor(host));
}

TEST_F(Commands, WhatAPagesVariableHeldIsFreedWhenItGetsAResult)
{
    ControlHost page{{.window = false, .pageUrl = "http://site.test/"}};
    UseServer(page, nginx.Port());
    IStream* held = nullptr;
    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &held), S_OK);
    // The stream now has two references: one stays with this test and the other passes to out,
    // whose fields are set directly and add none.
    held->AddRef();
    out.vt = VT_UNKNOWN;
    out.punkVal = held;
    EXPECT_EQ(page.Call("HttpCommand", {"/ok", false, true, &out}), 0);
    EXPECT_EQ(out.vt, VT_BSTR);
    // Gives 0 only if the control released the old value before it stored the string. If it had
    // just overwritten it, one reference would be left.
    EXPECT_EQ(held->Release(), 0u);
}

TEST_F(Commands, APageCannotSendTheLoginToAnotherHost)
{
    nginx.Put("basic/page", "OK");
    const std::string port = std::to_string(nginx.Port());
    // The same server under another host name. The control must take it for another host, while
    // one log still shows everything that was sent.
    const std::string elsewhere = "http://localhost:" + port + "/basic/page";
    ControlHost page{{.window = false, .pageUrl = "http://site.test/"}};
    UseServer(page, nginx.Port());
    LogIn(page);
    page.Put("RecallURL", elsewhere);
    EXPECT_EQ(page.Call("HttpCommand", {elsewhere, false, false, &out}), 1002);
    EXPECT_EQ(page.Call("RecallPtzPosition", {"Gate"}), 1002);
    // Activate is wanted for the background alone, not for a stream.
    page.Put("AutoStartConnection", false);
    page.Put("BitmapFile", elsewhere + "?background");
    page.Activate();
    // The 401 proves that the background was asked for without a login, so the check after it does
    // not pass for want of a request.
    ASSERT_TRUE(nginx.Logged("?background HTTP/1.1 401"));
    EXPECT_THAT(nginx.Log(), Not(HasSubstr(kPeerUser)));
    // On its own host the login is used. This has to come after the look at the log, as a request
    // with the login may leave the user name there.
    EXPECT_EQ(page.Call("HttpCommand", {"/basic/page", false, false, &out}), 0);

    UseServer(host, nginx.Port());
    LogIn(host);
    // The same URL works for a host that is not a web page, so the refusal depends on who runs the
    // control.
    EXPECT_EQ(host.Call("HttpCommand", {elsewhere, false, false, &out}), 0);
}

} // namespace
} // namespace korvane::test
