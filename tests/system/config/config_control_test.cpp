#include "foundation/file/file.h"
#include "support/host/control_host.h"
#include "support/leftover_copies.h"
#include "support/peers/ftp_peer.h"
#include "support/peers/scripted_server.h"
#include "support/peers/servers.h"
#include "support/platform.h"
#include "support/sample_config.h"

#include <gmock/gmock.h>

#include <algorithm>

namespace korvane::test {
namespace {

class ControlConfig : public testing::Test {
protected:
    ControlConfig()
    {
        web_.Put("cgi-bin/admin/configfile.cgi", config_);
        ftp_.Put("config.ini", config_);
        host_.Put("RemoteIPAddr", "127.0.0.1");
        host_.Put("HttpPort", web_.Port());
        host_.Put("UserName", kFtpUser);
        host_.Put("Password", kPeerPassword);
    }

    long SetCaption(const Value& text) { return host_.Call("SetServerConfig", {eCfgVideoCaptionText, 0, text}); }

    const Nginx web_;
    const Vsftpd ftp_;
    const std::string config_ = SampleConfig("KV3100", ftp_.Port());
    ControlHost host_;
};

TEST_F(ControlConfig, AnUploadChangesOnlyTheEditedEntryAndTheResetEntry)
{
    EXPECT_EQ(host_.Call("UpdateServerConfig"), 1417);
    EXPECT_EQ(host_.Get("ServerConfig", {1, 0}).Text(), "Gate [2]");
    EXPECT_EQ(host_.Get("ServerConfigSection", {eCfgVideoCaptionText}).Text(), "VIDEO");
    EXPECT_EQ(host_.Get("ServerConfigEntry", {eCfgVideoCaptionText}).Text(), "caption text");

    EXPECT_EQ(SetCaption("Yard <north> (2)"), 0);
    for (const std::string& refused :
         {std::string{"a\r\n<reset system>"}, std::string(260, 'x'), std::string{"\u6771"}})
        EXPECT_EQ(SetCaption(refused), 3001);
    EXPECT_EQ(host_.Call("UpdateServerConfig"), 0);
    EXPECT_EQ(ReadText(ftp_.File("config.ini")),
              Replaced(Replaced(config_, "Lobby (east)", "Yard <north> (2)"), "\nyes", "\nno"));
}

TEST_F(ControlConfig, EachFailureHasItsCodeAndLeavesTheServerAlone)
{
    ASSERT_EQ(host_.Call("RefreshServerConfig"), 0);
    for (const char* time : {"01:00:00 PM", "", "\u6771"})
        EXPECT_EQ(host_.Call("SetServerDateTime", {"2010/01/31", time}), 1411) << time;
    EXPECT_EQ(host_.Call("SetServerDateTime", {"2010/01/31", "13:00:00"}), 1003) << "the page is missing";

    host_.Put("Password", "wrong");
    ASSERT_EQ(host_.Call("RefreshServerConfig"), 0);
    EXPECT_EQ(host_.Call("UpdateServerConfig"), 1003);

    web_.Put("cgi-bin/admin/configfile.cgi", SampleConfig("XX9100", ftp_.Port()));
    EXPECT_EQ(host_.Call("RefreshServerConfig"), 1003) << "the reset entry of an unknown family cannot be cleared";

    host_.Put("RemoteIPAddr", "");
    EXPECT_EQ(host_.Call("RefreshServerConfig"), 1415);
    host_.Put("ServerModelType", esrv7KDualStream);
    EXPECT_EQ(host_.Call("RefreshServerConfig"), 3002);
    EXPECT_EQ(host_.Call("UpdateServerConfig"), 3002);
    EXPECT_EQ(ReadText(ftp_.File("config.ini")), config_);
}

TEST_F(ControlConfig, AFailedUploadKeepsTheEditsForTheNextTry)
{
    ASSERT_EQ(host_.Call("RefreshServerConfig"), 0);
    EXPECT_EQ(SetCaption("Yard"), 0);
    const std::string passwords = "../passwords"; // of vsftpd's anonymous login, read at each login
    ftp_.Put(passwords, "other\n");
    EXPECT_EQ(host_.Call("UpdateServerConfig"), 1003);
    EXPECT_EQ(host_.Get("ServerConfig", {eCfgVideoCaptionText, 0}).Text(), "Yard");
    EXPECT_EQ(host_.Call("UpdateServerConfig"), 1003);
    EXPECT_EQ(ReadText(ftp_.File("config.ini")), config_);

    ftp_.Put(passwords, std::string{kPeerPassword} + "\n");
    EXPECT_EQ(host_.Call("UpdateServerConfig"), 0);
    EXPECT_EQ(ReadText(ftp_.File("config.ini")), Replaced(Replaced(config_, "Lobby (east)", "Yard"), "\nyes", "\nno"));
}

TEST_F(ControlConfig, RefreshesAndSetsTheClockThroughTheControlsOwnProxy)
{
    const Tinyproxy proxy{false};
    web_.Put("setup/system.cgi", "ok");
    host_.Put("HTTPProxyType", eHttpProxySet);
    host_.Put("HTTPProxyAddress", "127.0.0.1");
    host_.Put("HTTPProxyPort", proxy.Port());
    ASSERT_EQ(host_.Call("RefreshServerConfig"), 0);
    EXPECT_TRUE(proxy.Logged("/cgi-bin/admin/configfile.cgi"));
    EXPECT_EQ(host_.Call("SetServerDateTime", {"2010/01/31", "13:00:00"}), 0);
    EXPECT_TRUE(web_.Logged("body=method=menu&date=2010/01/31&time=13:00:00"));
}

// The host named HTTPS: the configuration's pages, the clock's form and the model's description travel over it, and
// the login never goes out in the clear to that port, as a listener there that asks for it records.
TEST_F(ControlConfig, ALoginGivenForHttpsReachesTheServerOverHttpsOnly)
{
    const ScriptedServer plain{
        "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"camera\"\r\nContent-Length: 0\r\n\r\n"};
    host_.Put("HttpPort", plain.Port());
    host_.Put("EnableSSL", true);
    host_.Put("ConnectionTimeout", 2000); // the listener waits for a header that TLS never sends
    EXPECT_EQ(host_.Call("RefreshServerConfig"), 1003);
    EXPECT_THAT(plain.Requests(), testing::Each(testing::Not(testing::HasSubstr("Authorization"))));

    // A model that the control does not know yet is asked for its description.
    web_.Put("cgi-bin/admin/configfile.cgi", SampleConfig("KV3199", ftp_.Port()));
    web_.Put("setup/system.cgi", "ok");
    host_.Put("HttpPort", web_.TlsPort());
    ASSERT_EQ(host_.Call("RefreshServerConfig"), 0);
    EXPECT_EQ(host_.Call("SetServerDateTime", {"2010/01/31", "13:00:00"}), 0);
    EXPECT_TRUE(web_.Logged("POST /setup/system.cgi HTTP/1.1 200"));
    EXPECT_TRUE(web_.Logged("GET /cgi-bin/sysinfo.cgi HTTP/1.1 404")) << web_.Log();
}

// A page may have the configuration loaded with the host's login and change its entries, but it reads none of the
// passwords and keys in it, and cannot have the file itself fetched, however it spells the page.
TEST_F(ControlConfig, APageReadsNoPasswordOfTheServer)
{
    const struct {
        long entry;
        std::string key;
        std::string value;
        bool secret;
    } entries[] = {
        {eCfgSystemUserName, "[SYSTEM]user name", "admin", false},
        {eCfgSystemUserPwssword, "[SYSTEM]user password", "admin-pass", true},
        {454, "[SYSTEM]user password", "admin-pass", true},
        {49, "[NETWORK]smtp account name", "mailer", false},
        {50, "[NETWORK]smtp password", "mail-pass", true},
        {54, "[NETWORK]backup smtp pass", "mail-pass-2", true},
        {60, "[NETWORK]ftp password", "ftp-pass", true},
        {66, "[NETWORK]backup ftp password", "ftp-pass-2", true},
        {161, "[WIRELESS]key 1", "wep-1", true},
        {164, "[WIRELESS]key 4", "wep-4", true},
        {166, "[WIRELESS]pre shared key", "wpa-psk", true},
        {195, "[DDNS]password/key", "ddns-pass", true},
    };
    std::string config = SampleConfig("KV3100", ftp_.Port(), 0);
    for (const auto& [entry, key, value, secret] : entries) {
        const std::string section = key.substr(0, key.find(']') + 1);
        const std::string line = "<" + key.substr(section.size()) + ">\r\n" + value + "\r\n";
        if (const size_t at = config.find(section); at != config.npos)
            config.insert(at + section.size() + 2, line);
        else
            config += section + "\r\n" + line;
    }
    web_.Put("cgi-bin/admin/configfile.cgi", config);
    web_.Put("setup/parafile.html", "<textarea name=config readonly>" + config + "</textarea>");

    // The configuration's manager comes with the window.
    ControlHost page{{.pageUrl = "http://site.test/"}};
    AsTrusted(page, [&] {
        page.Put("RemoteIPAddr", "127.0.0.1");
        page.Put("HttpPort", web_.Port());
        page.Put("UserName", kFtpUser);
        page.Put("Password", kPeerPassword);
    });
    ASSERT_EQ(page.Call("RefreshServerConfig"), 0);
    for (const auto& [entry, key, value, secret] : entries) {
        EXPECT_EQ(page.Get("ServerConfig", {entry, 0}).Text(), secret ? "" : value) << key;
        AsTrusted(page, [&] { EXPECT_EQ(page.Get("ServerConfig", {entry, 0}).Text(), value) << key; });
    }
    EXPECT_EQ(page.Call("SetServerConfig", {60, 0, "new-ftp-pass"}), 0);
    EXPECT_EQ(page.Call("UpdateServerConfig"), 0);
    EXPECT_THAT(ReadText(ftp_.File("config.ini")), testing::HasSubstr("<ftp password>\r\nnew-ftp-pass\r\n"));

    const std::string port = std::to_string(web_.Port());
    const size_t logged = web_.Log().size();
    Value out;
    for (const std::string& spelling : std::initializer_list<std::string>{
             "/cgi-bin/admin/configfile.cgi", "/CGI-BIN/Admin/ConfigFile.CGI", "//cgi-bin/admin//configfile.cgi",
             "/cgi-bin/./x/../admin/configfile.cgi", "/cgi-bin/admin/%63onfigfile.cgi?a#b",
             "/cgi-bin\\admin\\configfile.cgi", "/cgi-bin/admin/configfile.cgi/more", "/setup/parafile.html",
             "http://127.0.0.1:" + port + "/setup/%2E/parafile.html"}) {
        for (const bool post : {false, true})
            EXPECT_EQ(page.Call("HttpCommand", {spelling, post, true, &out}), 1411) << spelling;
    }
    // Nor does the picture poller fetch it, whose frames a page may read. It fetches the next URL it is given.
    page.Put("ServerModelType", esrv2KServer);
    page.Put("StreamingOption", eStOpSingleJpeg);
    page.Put("JpegSecsPerFrame", 1);
    page.Put("ReconnectionWait", 300);
    page.Put("JpegURL", "/setup/parafile.html");
    page.Call("Connect");
    PumpFor(2500ms);
    page.Put("JpegURL", "/picture.jpg");
    EXPECT_TRUE(PumpUntil([&] { return web_.Log().find("GET /picture.jpg ") != std::string::npos; }));
    page.Call("Disconnect");
    EXPECT_THAT(web_.Log().substr(logged), testing::Not(testing::HasSubstr("file")));
    EXPECT_EQ(page.Call("HttpCommand", {"/cgi-bin/admin/configfile.cgi.txt", false, true, &out}), 1002);
    AsTrusted(page, [&] { EXPECT_EQ(page.Call("HttpCommand", {"/setup/parafile.html", false, true, &out}), 0); });
    EXPECT_THAT(out.Text(), testing::HasSubstr("admin-pass"));
}

// A camera's own page that redirects to the configuration file does not hand it to a page either.
TEST_F(ControlConfig, APageIsNotRedirectedToTheConfigurationFile)
{
    const Nginx camera{"location = /setup/old.html { return 302 /cgi-bin/admin/configfile.cgi; }"};
    camera.Put("cgi-bin/admin/configfile.cgi", SampleConfig());
    ControlHost page{{.window = false, .pageUrl = "http://site.test/"}};
    AsTrusted(page, [&] {
        page.Put("RemoteIPAddr", "127.0.0.1");
        page.Put("HttpPort", camera.Port());
        page.Put("UserName", kFtpUser);
        page.Put("Password", kPeerPassword);
    });
    Value out;
    EXPECT_NE(page.Call("HttpCommand", {"/setup/old.html", false, true, &out}), 0);
    EXPECT_THAT(out.Text(), testing::Not(testing::HasSubstr("Lobby")));
    EXPECT_FALSE(camera.Logged("GET /cgi-bin/admin/configfile.cgi")) << camera.Log();
}

// The names of the configurations' copies in the user's folder for temporary files.
std::vector<std::string> ConfigCopies()
{
    std::vector<FolderEntry> entries;
    EXPECT_EQ(ListFolder(TemporaryFolder(), entries), FileStatus::Ok);
    std::vector<std::string> names;
    for (const FolderEntry& entry : entries) {
        if (entry.name.starts_with("kvcfg-") && entry.name.find("-cfg") != std::string::npos)
            names.push_back(entry.name);
    }
    std::ranges::sort(names);
    return names;
}

TEST_F(ControlConfig, TheCopyIsTheUsersAloneAndACrashLeavesNoneOfItBehind)
{
    // Other tests may run beside this one, with temporary files of their own.
    const std::vector<std::string> before = ConfigCopies();
    ASSERT_EQ(host_.Call("RefreshServerConfig"), 0);
    std::vector<std::string> copies;
    std::ranges::set_difference(ConfigCopies(), before, std::back_inserter(copies));
    ASSERT_FALSE(copies.empty());
    const std::string folder = TemporaryFolder();
    for (const std::string& name : copies)
        EXPECT_FALSE(OthersMayOpen(folder + name)) << name;
    WriteText("plain.txt", "");
    EXPECT_TRUE(OthersMayOpen("plain.txt")) << "as any other file";

    // What processes that ended left, beside what one that still runs holds.
    const LeftoverCopies leftovers;
    const ControlHost next;
    leftovers.ExpectOnlyTheStaleOnesGone();
    for (const std::string& name : copies)
        EXPECT_TRUE(Exists(folder + name)) << name;
}

// Against a camera whose own FTP server may die in a transfer, withhold the reply that ends it, or have no rename.
class ControlConfigByFtp : public testing::Test {
protected:
    void Aim(const FtpPeer& ftp)
    {
        host_.Put("RemoteIPAddr", "127.0.0.1");
        host_.Put("HttpPort", web_.Port());
        host_.Put("UserName", kFtpUser);
        host_.Put("Password", kPeerPassword);
        host_.Put("ConnectionTimeout", 3000);
        config_ = SampleConfig("KV3100", ftp.Port());
    }

    const Nginx web_;
    ControlHost host_;
    std::string config_;
};

// The camera has no configuration page, so the download goes by FTP, whose port its network page gives.
TEST_F(ControlConfigByFtp, ADownloadThatTheServerDoesNotConfirmLoadsNothing)
{
    using enum FtpPeer::Ending;
    for (const FtpPeer::Ending ending : {Complete, DiesMidTransfer, WithholdsFinalReply}) {
        SCOPED_TRACE(static_cast<int>(ending));
        FtpPeer ftp{{.ending = ending}};
        Aim(ftp);
        ftp.Put("config.ini", config_);
        web_.Put("setup/network.html", "<input name=\"ftpport\" value=\"" + std::to_string(ftp.Port()) + "\">");
        const bool whole = ending == Complete;
        EXPECT_EQ(host_.Call("RefreshServerConfig"), whole ? 0 : 1003);
        EXPECT_EQ(host_.Call("UpdateServerConfig"), whole ? 0 : 1417);
        EXPECT_EQ(ftp.File("config.ini"), whole ? Replaced(config_, "\nyes", "\nno") : config_);
    }
}

// The configuration comes from its page; the upload goes by FTP, under another name first where the server allows, so
// that only a server without rename ever has its file written in place.
TEST_F(ControlConfigByFtp, AnUploadIsWholeOrLeavesTheServersFileAsItWas)
{
    using enum FtpPeer::Ending;
    const struct {
        const char* name;
        FtpPeer::Options options;
        bool uploaded;
        bool inPlace = false;
    } cases[] = {
        {"renaming", {}, true},
        {"without rename", {.renames = false}, true, true},
        {"that writes only config.ini", {.writable = {"config.ini"}}, true, true},
        {"that renames onto no file", {.renamesOntoAFile = false}, true},
        {"that says 125 and 250", {.opening = "125 transfer starting", .completion = "250 done"}, true},
        {"that says more",
         {.opening = "150-opening\r\n150 now", .completion = "226-complete\r\n 12 bytes\r\n226 bye"},
         true},
        {"that dies", {.ending = DiesMidTransfer}, false},
        {"that does not confirm", {.ending = WithholdsFinalReply}, false},
    };
    for (const auto& [name, options, uploaded, inPlace] : cases) {
        SCOPED_TRACE(name);
        FtpPeer ftp{options};
        Aim(ftp);
        ftp.Put("config.ini", config_);
        web_.Put("cgi-bin/admin/configfile.cgi", config_);
        ASSERT_EQ(host_.Call("RefreshServerConfig"), 0);
        EXPECT_EQ(host_.Call("UpdateServerConfig"), uploaded ? 0 : 1003);
        EXPECT_EQ(ftp.File("config.ini"), uploaded ? Replaced(config_, "\nyes", "\nno") : config_);
        if (uploaded) {
            EXPECT_EQ(ftp.File("config.ini.new"), std::nullopt);
            EXPECT_EQ(std::ranges::count(ftp.Commands(), std::string{"STOR config.ini"}), inPlace ? 1 : 0);
        }
    }
}

} // namespace
} // namespace korvane::test
