// A page that scripts the control cannot make the camera's login reach another host: not through a proxy of its
// choice, and not by moving the control to another server after the host or the user gave the login.
#include "helpers.h"

#include "foundation/base/text.h"
#include "support/camera/simulated_camera.h"
#include "support/peers/scripted_server.h"

namespace korvane::test {
namespace {

using testing::HasSubstr;
using testing::Not;

// The page address makes the control treat its caller as a web page. What the tests do inside
// AsTrusted stands for the host or the user, who may do more.
const HostOptions kPage{.window = false, .pageUrl = "http://site.test/"};

// Asks every visitor for the camera's login, as a page's own server would.
const std::string kAsksForTheLogin =
    "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"camera\"\r\nContent-Length: 0\r\n\r\n";

class PageLogin : public testing::Test {
protected:
    PageLogin() { nginx.Put("basic/ok", "OK"); }

    // A GET whose answer is not wanted; the result is the method's code, with 0 for success.
    long Command(ControlHost& page, const std::string& url)
    {
        Value out;
        return page.Call("HttpCommand", {url, false, false, &out});
    }

    // Declared before nginx, whose configuration needs the camera's address.
    SimulatedCamera camera{"--family 2k --fps 5 --jpeg " + Halves()};
    // Puts a login in front of the camera's stream: /basic/video.mjpg asks for it and reaches the
    // camera as /video.mjpg. With buffering off, frames pass on as they come.
    Nginx nginx{Format("proxy_buffering off; location ~ ^/basic/video { auth_basic camera; auth_basic_user_file users;"
                       " rewrite ^/basic(.*) $1 break; proxy_pass %s; }",
                       camera.Url().c_str())};
};

TEST_F(PageLogin, APageChoosesNoProxyForTheStreamOrTheCommands)
{
    const ScriptedServer proxy{kAsksForTheLogin};
    ControlHost page{kPage};
    page.Put("AutoStartConnection", false);
    page.Put("AutoReconnect", false);
    AsTrusted(page, [&] {
        page.Put("ServerModelType", esrv2KServer);
        page.Put("Url", LocalUrl(nginx.Port(), "/basic/video.mjpg"));
        LogIn(page);
    });

    const std::vector<std::pair<std::string, Value>> route = {
        {"HTTPProxyType", eHttpProxySet}, {"HTTPProxyAddress", "127.0.0.1"}, {"HTTPProxyPort", proxy.Port()},
        {"EnableRTSPProxy", true},        {"RTSPProxyAddress", "127.0.0.1"}, {"RTSPProxyPort", proxy.Port()},
    };
    const auto params = PropertyBag::Make({route.begin(), route.end()});
    // A page has two ways to set a property, the parameters of its object tag and its script. Load
    // succeeds and leaves the proxy settings out, while each assignment below is denied; the
    // values read afterwards must still be the defaults.
    ASSERT_EQ(page.As<IPersistPropertyBag>()->Load(params.get(), nullptr), S_OK);
    for (const auto& [name, value] : route)
        EXPECT_EQ(page.Invoke(name, DISPATCH_PROPERTYPUT, {value}), E_ACCESSDENIED) << name;
    EXPECT_EQ(page.Number("HTTPProxyType"), eHttpProxyIE);
    EXPECT_EQ(page.Text("HTTPProxyAddress"), "");
    EXPECT_EQ(page.Number("EnableRTSPProxy"), 0);
    EXPECT_EQ(page.Text("RTSPProxyAddress"), "");

    page.Activate();
    // Pictures and the command behind the login show that the direct way works, so an idle proxy
    // does not merely mean that nothing was sent.
    EXPECT_TRUE(page.ConnectAndAwaitVideo() && AwaitColor(page)) << testing::PrintToString(page.Log());
    EXPECT_EQ(Command(page, "/basic/ok"), 0);
    // gtest evaluates the streamed part on a failure only, when the list has a first element.
    EXPECT_TRUE(proxy.Requests().empty()) << proxy.Requests().front();
}

TEST_F(PageLogin, APageThatMovesTheControlElsewhereMakesItForgetALoginThatItWasNotGiven)
{
    const ScriptedServer elsewhere{kAsksForTheLogin};
    const std::string elsewhereUrl = LocalUrl(elsewhere.Port(), "/basic/ok");
    // Each case changes one property after the login was given. Two of them keep the login: the
    // one where the page gave it itself, and the last one, which sets the address to what it
    // already is.
    const struct {
        std::string property;
        Value value;
        bool pageGaveTheLogin = false;
    } cases[] = {
        {"HttpPort", elsewhere.Port()}, {"Url", elsewhereUrl},  {"RemoteIPAddr", "localhost"},
        {"ControlPort", 8554},          {"Url2", elsewhereUrl}, {"HttpPort", elsewhere.Port(), true},
        {"RemoteIPAddr", "127.0.0.1"}, // where it already was
    };
    for (const auto& [property, value, pageGaveTheLogin] : cases) {
        SCOPED_TRACE(property + " " + value.Text());
        ControlHost page{kPage};
        page.Put("AutoStartConnection", false);
        page.Put("AutoReconnect", false);
        if (pageGaveTheLogin) {
            UseServer(page, nginx.Port());
            LogIn(page);
        } else {
            AsTrusted(page, [&] {
                UseServer(page, nginx.Port());
                LogIn(page);
            });
        }
        // Marks the log, so that the check below looks at this case alone.
        const size_t logged = nginx.Log().size();
        page.Put(property, value);
        // False for the last case only: setting the same address again is no move.
        const bool moved = property != "RemoteIPAddr" || value.Text() != "127.0.0.1";
        const bool forgotten = moved && !pageGaveTheLogin;
        EXPECT_EQ(page.Text("UserName"), forgotten ? "" : kPeerUser);
        if (!forgotten)
            continue;
        // With the login forgotten, commands, the second URL, activation and a connection are all
        // tried, and none may bring it back.
        Command(page, "/basic/ok");
        Command(page, page.Text("Url2").empty() ? "/basic/ok" : page.Text("Url2"));
        page.Activate();
        page.Call("Connect");
        EXPECT_TRUE(page.WaitForEvent("OnConnectionBroken"));
        // Both servers are checked, because some cases still lead to nginx: "localhost" is the
        // same machine, and a new control port leaves the HTTP port as it was.
        EXPECT_THAT(nginx.Log().substr(logged), Not(HasSubstr(kPeerUser)));
        EXPECT_THAT(elsewhere.Requests(), testing::Each(Not(HasSubstr("Authorization"))));
    }
}

// The host named port P for HTTPS, and a plain listener there records every request. Whatever road a page takes to
// plain HTTP on P, the login that it was not given never goes out in the clear; over HTTPS it still serves the page.
TEST_F(PageLogin, ALoginGivenForHttpsNeverGoesOutOverPlainHttp)
{
    const ScriptedServer plain{kAsksForTheLogin};
    const struct {
        std::string road;
        std::function<void(ControlHost&)> take;
    } roads[] = {
        {"EnableSSL", [](ControlHost& page) { page.Put("EnableSSL", false); }},
        {"Url", [&](ControlHost& page) { page.Put("Url", LocalUrl(plain.Port(), "/video.mjpg")); }},
        {"HttpCommand", [&](ControlHost& page) { Command(page, LocalUrl(plain.Port(), "/cmd.cgi")); }},
    };
    for (const auto& [road, take] : roads) {
        SCOPED_TRACE(road);
        ControlHost page{kPage};
        page.Put("AutoStartConnection", false);
        page.Put("AutoReconnect", false);
        AsTrusted(page, [&] {
            UseServer(page, plain.Port());
            page.Put("EnableSSL", true);
            LogIn(page);
        });
        // The listener serves all three rounds. Comparing with this count proves that the present
        // road led to a request; the check for Authorization would pass on the earlier ones alone.
        const size_t asked = plain.Requests().size();
        take(page);
        // The first two roads move the control itself, which makes it forget the login, and then
        // need a connection to send anything. HttpCommand has already sent its request and changes
        // no property.
        if (road != "HttpCommand") {
            EXPECT_EQ(page.Text("UserName"), "");
            page.Activate();
            page.Call("Connect");
            EXPECT_TRUE(page.WaitForEvent("OnConnectionBroken"));
        }
        ASSERT_GT(plain.Requests().size(), asked);
        EXPECT_THAT(plain.Requests(), testing::Each(Not(HasSubstr("Authorization"))));
    }

    ControlHost page{kPage};
    AsTrusted(page, [&] {
        UseServer(page, nginx.TlsPort());
        page.Put("EnableSSL", true);
        LogIn(page);
    });
    // The page asks for a login, so 0 means that it was sent, first for a path and then for a full
    // https URL to the same port.
    EXPECT_EQ(Command(page, "/basic/ok"), 0);
    EXPECT_EQ(Command(page, LocalUrl(nginx.TlsPort(), "/basic/ok", "https")), 0);
}

// The control turns to the second URL by itself; a page that named it before the login was given is moving the login
// there too.
TEST_F(PageLogin, APageThatNamedTheSecondUrlBeforeTheLoginDoesNotReceiveIt)
{
    const ScriptedServer elsewhere{kAsksForTheLogin};
    ControlHost page{kPage};
    page.Put("DarwinConnection", true);
    page.Put("ConnectionProtocol", eProtHTTP);
    page.Put("MediaType", eMediaVideo);
    page.Put("AutoReconnect", false);
    page.Put("Url2", LocalUrl(elsewhere.Port(), "/live.sdp"));
    AsTrusted(page, [&] {
        page.Put("ServerModelType", esrv7KServer);
        // Nothing listens on this port, so the first URL fails and the control turns to the
        // second.
        page.Put("Url", LocalUrl(FreePort(), "/live.sdp"));
        LogIn(page);
    });
    page.Activate();
    // Where the login goes along, WinINet answers the challenge with it.
    ASSERT_TRUE(PumpUntil([&] { return !elsewhere.Requests().empty(); })) << testing::PrintToString(page.Log());
    // The first request would lack the login in either case. This gives a second one three seconds
    // to appear, and the result is not checked, because its absence is the good outcome.
    PumpUntil([&] { return elsewhere.Requests().size() > 1; }, std::chrono::seconds{3});
    page.Call("Disconnect");
    EXPECT_THAT(elsewhere.Requests(), testing::Each(Not(HasSubstr("Authorization"))));
}

TEST_F(PageLogin, APageReadsNoLoginThatTheHostGave)
{
    ControlHost page{kPage};
    const std::string url = Format("http://127.0.0.1:%u/video.mjpg", nginx.Port());
    const std::string withLogin =
        Format("http://%s:%s@127.0.0.1:%u/video.mjpg", kPeerUser, kPeerPassword, nginx.Port());
    AsTrusted(page, [&] {
        page.Put("RemoteIDStr", "ivrjre:f3perg");
        page.Put("Url", withLogin);
        page.Put("Url2", withLogin);
    });
    // The login is cut out of the URL, and the rest stays readable to the page.
    EXPECT_EQ(page.Text("Url"), url);
    EXPECT_EQ(page.Text("Url2"), url);
    EXPECT_EQ(page.Text("RemoteIDStr"), "");
    EXPECT_EQ(page.Text("Password"), "");
    // The trusted caller still reads the full values, so they were hidden from the page and not
    // erased.
    AsTrusted(page, [&] {
        EXPECT_EQ(page.Text("Url"), withLogin);
        EXPECT_EQ(page.Text("RemoteIDStr"), "ivrjre:f3perg");
    });
}

} // namespace
} // namespace korvane::test
