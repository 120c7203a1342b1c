// Streams through WinINet and through proxies.
#include "helpers.h"

#include "com/registry.h"
#include "foundation/base/text.h"
#include "support/camera/simulated_camera.h"
#include "support/peers/scripted_server.h"
#include "support/rtsp/rtsp_server.h"

namespace korvane::test {
namespace {

using testing::HasSubstr;
using testing::Not;

const HostOptions kPage{.window = false, .pageUrl = "http://site.test/"};

// The camera can be reached directly or through nginx, which adds TLS and a login that the camera
// itself does not ask for.
class Transport : public testing::Test {
protected:
    // A page's control takes WinINet, and any other only for HTTPS.
    static void Prepare(ControlHost& host, const std::string& url)
    {
        host.Put("AutoStartConnection", false);
        // A refusal should stay a single attempt, with no retries adding events.
        host.Put("AutoReconnect", false);
        host.Put("ServerModelType", esrv2KServer);
        host.Put("Url", url);
        // A host without a window is not active yet, and must be activated only after the settings
        // above.
        if (!host.ControlWindow())
            host.Activate();
    }

    static bool Plays(ControlHost& host)
    {
        const bool played = host.ConnectAndAwaitVideo() && AwaitColor(host);
        // Done after a failure too, so that the next attempt of the same host starts from a
        // stopped control.
        host.Call("Disconnect");
        PumpFor(100ms);
        return played;
    }

    static bool IsRefused(ControlHost& host)
    {
        // Without this, a break or a picture from an earlier attempt would decide the result.
        host.ClearEvents();
        return host.Call("Connect") == 0 && host.WaitForEvent("OnConnectionBroken") && host.Count("OnNewVideo") == 0;
    }

    // Declared before nginx, whose configuration takes the camera's address when it is built.
    SimulatedCamera camera{"--family 2k --fps 5 --jpeg " + Halves()};
    // The rewrite strips the prefix, so /basic/video.mjpg reaches the camera as /video.mjpg once
    // the login is right. Buffering is off so that pictures pass on as they come.
    Nginx nginx{Format("proxy_buffering off; location ~ ^/basic/ { auth_basic camera; auth_basic_user_file users;"
                       " rewrite ^/basic(.*) $1 break; proxy_pass %s; } location /video { proxy_pass %s; }",
                       camera.Url().c_str(), camera.Url().c_str())};
};

TEST_F(Transport, ASelfSignedCertificateIsTakenOnlyByDefault)
{
    ControlHost host;
    Prepare(host, LocalUrl(nginx.TlsPort(), "/video.mjpg", "https"));
    EXPECT_TRUE(Plays(host));
    host.Put("IgnoreSSLCertificate", false);
    // The count must not move during the refusal: the connection has to end at the certificate,
    // before any request goes through to the camera.
    const size_t requests = camera.Count("video.mjpg");
    EXPECT_TRUE(IsRefused(host));
    EXPECT_EQ(camera.Count("video.mjpg"), requests);
}

TEST_F(Transport, TheHostLearnsTheStatusOfARefusal)
{
    ControlHost host{kPage};
    Prepare(host, LocalUrl(nginx.Port(), "/basic/video.mjpg"));
    LogIn(host, "wrong");
    EXPECT_TRUE(IsRefused(host));
    EXPECT_GE(host.Count("OnHttpRequestFailed(401)"), 1u);

    LogIn(host, "s%33cret");
    EXPECT_TRUE(Plays(host));

    // No location of the configuration matches this path, so nginx itself answers 404.
    host.Put("Url", LocalUrl(nginx.Port(), "/missing"));
    EXPECT_TRUE(IsRefused(host));
    EXPECT_GE(host.Count("OnHttpRequestFailed(404)"), 1u);

    // Nobody listens here, so there is no HTTP status to report. IsRefused has cleared the earlier
    // events, so the 404 above does not count.
    host.Put("Url", LocalUrl(FreePort(), "/video.mjpg"));
    EXPECT_TRUE(IsRefused(host));
    EXPECT_EQ(host.Count("OnHttpRequestFailed"), 0u);
}

TEST_F(Transport, ARedirectTakesNoLoginToAnotherHost)
{
    // Asks for a login, so a control that followed the redirect would have a reason to send one.
    const ScriptedServer elsewhere{"HTTP/1.0 401 No\r\nWWW-Authenticate: Digest realm=\"r\", nonce=\"n\"\r\n\r\n"};
    const ScriptedServer moved{
        Format("HTTP/1.0 302 Moved\r\nLocation: http://localhost:%u/video.mjpg\r\n\r\n", elsewhere.Port())};
    ControlHost host{kPage};
    Prepare(host, LocalUrl(moved.Port(), "/video.mjpg"));
    LogIn(host);
    EXPECT_TRUE(IsRefused(host));
    EXPECT_GE(host.Count("OnHttpRequestFailed(302)"), 1u);
    // Also holds if no request arrived at all, so not following the redirect is as good as
    // following it without the login.
    EXPECT_THAT(elsewhere.Requests(), testing::Each(Not(HasSubstr("Authorization"))));
}

TEST_F(Transport, AProxyWithALoginServesBothTransports)
{
    const Tinyproxy proxy{true};
    // The host with a window and the page take different transports, and both must log in to the
    // proxy.
    for (const HostOptions& options : {HostOptions{}, kPage}) {
        SCOPED_TRACE(options.pageUrl);
        ControlHost host{options};
        Prepare(host, camera.Url("/video.mjpg"));
        // A page may not choose it, but the host may choose it for a page.
        AsTrusted(host, [&] {
            host.Put("HTTPProxyType", eHttpProxySet);
            host.Put("HTTPProxyAddress", "127.0.0.1");
            host.Put("HTTPProxyPort", proxy.Port());
        });
        host.Put("HTTPProxyUserName", kPeerUser);
        host.Put("HTTPProxyPassword", "wrong");
        // The camera would play without any proxy, so a refusal on the wrong password proves that
        // the control really goes through it.
        EXPECT_TRUE(IsRefused(host));
        host.Put("HTTPProxyPassword", kPeerPassword);
        EXPECT_TRUE(Plays(host));
    }
}

TEST_F(Transport, TheSystemsProxyIsUsedUnlessTheHostIsExempt)
{
    const Tinyproxy proxy{false};
    const auto settings =
        com::RegKey::Create(HKEY_CURRENT_USER, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Internet Settings");
    settings.WriteNumber(L"ProxyEnable", 1);
    // One entry for each scheme. The ftp entry leads nowhere, so the control must pick the http
    // one and not simply the first.
    settings.WriteText(L"ProxyServer", L"ftp=127.0.0.1:1;http=127.0.0.1:" + std::to_wstring(proxy.Port()));
    ControlHost host;
    Prepare(host, camera.Url("/video.mjpg"));

    // 127.* covers the camera's address, so the pictures come directly and the proxy's log stays
    // without them.
    settings.WriteText(L"ProxyOverride", L"<local>;127.*");
    EXPECT_TRUE(Plays(host));
    EXPECT_THAT(proxy.Log(), Not(HasSubstr("video.mjpg")));
    settings.WriteText(L"ProxyOverride", L"27.*");
    EXPECT_TRUE(Plays(host));
    EXPECT_TRUE(proxy.Logged("video.mjpg"));
    settings.WriteNumber(L"ProxyEnable", 0);
}

TEST(Tunnel, APageFallsBackToUrl2AndPlaysRtspThroughWinINet)
{
    const RtspServer server{{.audio = RtspAudio::None, .source = "color=red:s=176x144"}};
    ControlHost host{kPage};
    host.Put("DarwinConnection", true);
    host.Put("ReadSettingByParam", true);
    host.Put("ConnectionProtocol", eProtHTTP);
    host.Put("MediaType", eMediaVideo);
    host.Put("AutoReconnect", false);
    // Nobody listens at the first address, so pictures can come only from Url2. Reconnection is
    // off and cannot hide a missing fallback.
    host.Put("Url", LocalUrl(FreePort(), kRtspPath));
    host.Put("Url2", LocalUrl(server.Port(), kRtspPath));
    host.Put("ServerModelType", esrv7KServer);
    host.Activate();
    ASSERT_TRUE(host.WaitForEvent("OnNewVideo")) << testing::PrintToString(host.Log());
    EXPECT_TRUE(AwaitColor(host));
    EXPECT_EQ(host.Number("CurrentProtocol"), eProtHTTP);
    // The fallback uses up Url2, which then reads as empty.
    EXPECT_EQ(host.Text("Url2"), "");
}

// A stop that waited for WinINet would outlast the test.
TEST(SilentServer, HoldsUpNeitherAStopNorTheControlsEnd)
{
    // First a server that never answers, then one that sends the headers of a stream and no
    // picture: the stop meets a wait for the answer and a wait for data.
    for (const char* opening : {"", "HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=b\r\n\r\n"}) {
        const ScriptedServer silent{[&](const ScriptedServer::Client& client) {
            client.Send(opening);
            client.StaySilent();
        }};
        ControlHost host{kPage};
        host.Put("ServerModelType", esrv2KServer);
        host.Put("Url", LocalUrl(silent.Port(), "/video.mjpg"));
        host.Put("ConnectionTimeout", 1000000);
        host.Activate();
        ASSERT_TRUE(PumpUntil([&] { return !silent.Requests().empty(); }));
        EXPECT_THAT(silent.Requests()[0], HasSubstr(Format("Host: 127.0.0.1:%d\r\n", silent.Port())));
        EXPECT_THAT(silent.Requests()[0], HasSubstr("asynchttp"));
        // Time for the control to read the opening, so that the second round really waits for
        // data.
        PumpFor(200ms);
        host.Call("Disconnect");
        EXPECT_EQ(host.Number("ControlStatus"), ctrlStopped);
        host.Destroy();
        // With a delay of 0, COM may unload the control's DLL at once if nothing uses it any more.
        CoFreeUnusedLibrariesEx(0, 0);
    }
    // A worker that WinINet would not let go has kept the DLL loaded until now.
    EXPECT_TRUE(PumpUntil([] { return !GetModuleHandleA("KorvaneDecoder.dll"); }));
}

} // namespace
} // namespace korvane::test
