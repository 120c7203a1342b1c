#include "foundation/file/file.h"
#include "foundation/netclient/netclient.h"
#include "foundation/os/os.h"
#include "serverconfig/server_config.h"
#include "support/files.h"
#include "support/peers/ftp_relay.h"
#include "support/peers/scripted_server.h"
#include "support/peers/servers.h"
#include "support/platform.h"
#include "support/sample_config.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace korvane::test {
namespace {

using Code = ServerConfigCode;
using Status = ServerConfigStatus;
using Report = std::pair<Code, Status>;

constexpr char kConfigPage[] = "cgi-bin/admin/configfile.cgi";
constexpr uint32_t kCaption = 101;

class ServerConfig : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(ServerConfig_Create(&manager_, 1, 0, kServerConfigVersion), kOk);
        ASSERT_EQ(ServerConfig_OpenSlot(manager_, &slot_), kOk);
    }

    void TearDown() override
    {
        IgnoreResult(ServerConfig_Release(&manager_));
        EXPECT_EQ(reports_.Count(), 0u);
        std::vector<FolderEntry> left;
        ASSERT_EQ(ListFolder(TemporaryFolder(), left), FileStatus::Ok);
        for (const FolderEntry& entry : left)
            EXPECT_EQ(entry.name.find(".tmp"), std::string::npos) << entry.name; // also a download's partial file
    }

    TServerConfigConn To(uint16_t httpPort, const char* password = kPeerPassword)
    {
        return {.host = "127.0.0.1",
                .user = kFtpUser,
                .password = password,
                .httpPort = httpPort,
                .callback =
                    [](HServerConfigSlot, void* self, Code code, Status status, Result) {
                        static_cast<ServerConfig*>(self)->reports_.Send({code, status});
                    },
                .context = this};
    }

    Report NextReport() { return reports_.Receive(kPatience.count()).value(); }

    std::string Caption()
    {
        std::string value;
        return ServerConfig_GetValue(slot_, &value, kCaption, 0) == kOk ? value : "?";
    }

    void ExpectBothFormsToLoad(uint16_t httpPort)
    {
        EXPECT_EQ(ServerConfig_Refresh(slot_, To(httpPort), false), kOk);
        EXPECT_EQ(Caption(), "Lobby (east)");

        ASSERT_EQ(ServerConfig_Refresh(slot_, To(httpPort), true), kOk);
        EXPECT_EQ(NextReport(), Report(Code::Refresh, Status::Ok));
        std::string version;
        EXPECT_EQ(ServerConfig_GetFirmwareVersion(slot_, &version), kOk);
        EXPECT_EQ(ServerConfig_CheckFirmwareVersion(slot_, version + "x"), kConfigErrMismatch);
        IgnoreResult(ServerConfig_CheckFirmwareVersion(slot_, version));
        EXPECT_EQ(Caption(), "Lobby (east)");
    }

    void ExpectBothFormsToFail(const TServerConfigConn& connection, Result result, Report report)
    {
        EXPECT_EQ(ServerConfig_Refresh(slot_, connection, false), result);
        ASSERT_EQ(ServerConfig_Refresh(slot_, connection, true), kOk);
        EXPECT_EQ(NextReport(), report);
        EXPECT_EQ(ServerConfig_Update(slot_, false), kConfigErrFile) << "a failed download must not be uploaded";
    }

    HServerConfig manager_ = nullptr;
    HServerConfigSlot slot_ = nullptr;
    MessageQueue<Report> reports_{16};
};

TEST_F(ServerConfig, LoadsFromEachOfTheThreeSources)
{
    const Nginx web;
    const Vsftpd ftp;
    ExpectBothFormsToFail(To(web.Port()), kConfigErrMismatch, {Code::Refresh, Status::RequestFailed});

    ftp.Put("config.ini", SampleConfig());
    web.Put("setup/parafile.html", "<p>no text area</p>");
    web.Put("setup/network.html", Format("<input name=\"ftpp\" value=\"%u\">", ftp.Port()));
    ExpectBothFormsToLoad(web.Port());
    ExpectBothFormsToFail(To(web.Port(), "wrong"), kConfigErrAuthentication, {Code::Refresh, Status::Refused});

    ftp.Put("config.ini", "");
    web.Put("setup/parafile.html", "<textarea name=p readonly>" + SampleConfig() + "</textarea>");
    ExpectBothFormsToLoad(web.Port());

    web.Put("setup/parafile.html", "");
    web.Put(kConfigPage, SampleConfig());
    ExpectBothFormsToLoad(web.Port());
}

TEST_F(ServerConfig, ABadAnswerLoadsNothing)
{
    const std::string ok = "HTTP/1.0 200 OK\r\n";
    const ScriptedServer refusing{
        "HTTP/1.0 401 No\r\nWWW-Authenticate: Basic realm=\"c\"\r\nContent-Length: 0\r\n\r\n"};
    ExpectBothFormsToFail(To(refusing.Port()), kConfigErrAuthentication, {Code::Refresh, Status::Refused});
    for (const std::string& request : refusing.Requests())
        EXPECT_NE(request.find("configfile.cgi"), std::string::npos);

    const ScriptedServer cut{ok + "Content-Length: 99999\r\n\r\n" + SampleConfig()};
    ExpectBothFormsToFail(To(cut.Port()), kNetErrRequestFailed, {Code::Refresh, Status::ReadFailed});
    const ScriptedServer huge{ok + "\r\n" + SampleConfig() + std::string(1 << 20, '\n')};
    ExpectBothFormsToFail(To(huge.Port()), kNetErrRequestFailed, {Code::Refresh, Status::ReadFailed});

    const ScriptedServer silent{[](const ScriptedServer::Client& client) { client.StaySilent(); }};
    TServerConfigConn impatient = To(silent.Port());
    impatient.timeoutMs = 300;
    ExpectBothFormsToFail(impatient, kNetErrTimeout, {Code::TimedOut, Status::RequestFailed});

    const Nginx withoutPages;
    TServerConfigConn toSilentFtp = To(withoutPages.Port());
    toSilentFtp.ftpPort = silent.Port();
    toSilentFtp.timeoutMs = 300;
    ExpectBothFormsToFail(toSilentFtp, kConfigErrFtpTimeout, {Code::TimedOut, Status::RequestFailed});

    const Vsftpd ftp;
    Output("truncate -s 4G " + Quoted(ftp.File("config.ini")));
    TServerConfigConn toEndlessFtp = To(withoutPages.Port());
    toEndlessFtp.ftpPort = ftp.Port();
    ExpectBothFormsToFail(toEndlessFtp, kNetErrRequestFailed, {Code::Refresh, Status::DownloadFailed});
}

TEST_F(ServerConfig, EachRefusalHasItsCode)
{
    HServerConfig other = nullptr;
    for (const uint32_t version : {kServerConfigVersion + 0x100, kServerConfigVersion + 0x10000})
        EXPECT_EQ(ServerConfig_Create(&other, 1, 0, version), kErrBadVersion);
    EXPECT_EQ(ServerConfig_Create(nullptr, 1, 0, kServerConfigVersion), kErrBadArgument);
    EXPECT_EQ(ServerConfig_Create(&other, 0, 0, kServerConfigVersion), kErrBadArgument);
    std::string value;
    EXPECT_EQ(ServerConfig_GetValue(nullptr, &value, kCaption, 0), kErrNullArgument);
    EXPECT_EQ(ServerConfig_GetValue(slot_, &value, kCaption, 0), kConfigErrNoSuchEntry) << "no model is known yet";
    EXPECT_EQ(ServerConfig_ReadEntry(slot_, &value, "VIDEO", "caption text", 0), kConfigErrFile);
    EXPECT_EQ(ServerConfig_WriteEntry(slot_, "Yard", "VIDEO", "caption text", 0), kConfigErrFile);
    EXPECT_EQ(ServerConfig_Update(slot_, false), kConfigErrFile);

    // The configuration is kept, but a refresh without the firmware version or the FTP port has failed.
    const Nginx web;
    const std::string config = SampleConfig();
    for (const char* missing : {"<software version>", "<ftp port>"}) {
        web.Put(kConfigPage, Replaced(config, missing, "<other>"));
        EXPECT_EQ(ServerConfig_Refresh(slot_, To(web.Port()), false), kConfigErrNotFound) << missing;
        EXPECT_EQ(ServerConfig_ReadEntry(slot_, &value, "VIDEO", "caption text", 0), kOk);
        EXPECT_EQ(value, "Lobby (east)");
    }
    EXPECT_EQ(ServerConfig_GetFirmwareVersion(slot_, &value), kOk);
    constexpr uint32_t kSerialNumber = 2, kSecondPanTiltSwitch = 9;
    EXPECT_EQ(ServerConfig_GetValue(slot_, &value, kSerialNumber, 0), kConfigErrNotFound);
    EXPECT_EQ(ServerConfig_GetValue(slot_, &value, kSecondPanTiltSwitch, 0), kConfigErrNoSuchEntry);
    std::string section, key;
    EXPECT_EQ(ServerConfig_GetEntryName(slot_, kSecondPanTiltSwitch, &section, &key), kConfigErrNoSuchEntry);
}

TEST_F(ServerConfig, AnUploadSucceedsOnlyWhenTheWholeFileHasArrived)
{
    const Nginx web;
    const Vsftpd ftp;
    const std::string config = SampleConfig("KV3100", ftp.Port());
    web.Put(kConfigPage, config);
    ASSERT_EQ(ServerConfig_Refresh(slot_, To(web.Port()), false), kOk);
    EXPECT_EQ(ServerConfig_SetValue(slot_, "a\r\n<reset system>", kCaption, 0), kErrBadArgument);
    EXPECT_EQ(ServerConfig_SetValue(slot_, "Yard", kCaption, 0), kOk);
    ASSERT_EQ(ServerConfig_Update(slot_, true), kOk);
    EXPECT_EQ(NextReport(), Report(Code::Update, Status::Ok));
    EXPECT_EQ(ReadText(ftp.File("config.ini")), Replaced(config, "Lobby (east)", "Yard"));

    const Vsftpd readOnly{"cmds_denied=STOR\n"};
    web.Put(kConfigPage, SampleConfig("KV3100", readOnly.Port()));
    ASSERT_EQ(ServerConfig_Refresh(slot_, To(web.Port()), false), kOk);
    EXPECT_TRUE(Failed(ServerConfig_Update(slot_, false)));
    ASSERT_EQ(ServerConfig_Update(slot_, true), kOk);
    EXPECT_EQ(NextReport(), Report(Code::Update, Status::RequestFailed));
    EXPECT_FALSE(Exists(readOnly.File("config.ini")));
}

// The camera's own FTP server, behind a relay that cuts the upload once: at each command, before the server has it or
// after it has answered, and at points of the file. However the upload ends, the server keeps a whole config.ini, the
// old one or the new. A whole upload leaves nothing beside it, not even what a cut one had left.
TEST_F(ServerConfig, AnUploadThatIsCutLeavesTheServerAWholeFile)
{
    using enum FtpRelay::Cut::Where;
    const Nginx web;
    const std::pair<const char*, std::function<std::unique_ptr<Server>()>> servers[] = {
        {"proftpd", [] { return std::make_unique<Proftpd>("AllowOverwrite on\n"); }},
        {"proftpd that renames onto no name that is taken", [] { return std::make_unique<Proftpd>(); }},
        {"pure-ftpd", [] { return std::make_unique<PureFtpd>(); }},
    };
    for (const auto& [name, make] : servers) {
        SCOPED_TRACE(name);
        const std::unique_ptr<Server> server = make();
        const Server& ftp = *server;
        const auto upload = [&](FtpRelay::Cut cut, const std::vector<std::string>& left = {}) {
            const FtpRelay relay{ftp.Port(), cut};
            const std::string config = SampleConfig("KV3100", relay.Port());
            web.Put(kConfigPage, config);
            Output("rm -f " + Quoted(ftp.File("")) + "*");
            ftp.Put("config.ini", config);
            for (const std::string& name : left)
                ftp.Put(name, "what a cut upload left");
            EXPECT_EQ(ServerConfig_Refresh(slot_, To(web.Port()), false), kOk);
            EXPECT_EQ(ServerConfig_SetValue(slot_, "Yard", kCaption, 0), kOk);
            const Result result = ServerConfig_Update(slot_, false);
            const std::string updated = Replaced(config, "Lobby (east)", "Yard");
            const std::string now = Exists(ftp.File("config.ini")) ? ReadText(ftp.File("config.ini")) : "(none)";
            EXPECT_TRUE(now == updated || (Failed(result) && now == config)) << "result " << result;
            EXPECT_EQ(relay.HasCut(), cut.where != Nowhere);
            EXPECT_TRUE(cut.where != Nowhere || result == kOk) << "result " << result;
            return relay.Commands().size();
        };
        upload({}, {"config.ini.new", "config.ini.old"});
        EXPECT_EQ(Output("ls " + Quoted(ftp.File(""))), "config.ini\n");
        const size_t commands = upload({});
        for (size_t command = 0; command < commands; ++command) {
            SCOPED_TRACE(command);
            for (const auto where : {BeforeCommand, AfterAnswer})
                upload({where, command});
        }
        // Every port that the tests hand out has five digits.
        const size_t size = Replaced(SampleConfig("KV3100", 10000), "Lobby (east)", "Yard").size();
        for (const size_t bytes : {size_t{0}, size_t{1}, size_t{8192}, size / 2, size - 1}) {
            SCOPED_TRACE(bytes);
            upload({AfterUploadBytes, bytes});
        }
    }
}

// A slot that is closed while the server's file waits under another name puts it back first.
TEST_F(ServerConfig, ClosingTheSlotInTheMiddleOfAnUploadLeavesTheServerItsFile)
{
    const Nginx web;
    const Proftpd ftp; // renames onto no name that is taken
    // Where the new file is to take the name that the old one has just left.
    const auto takingTheName = [](const std::vector<std::string>& commands) {
        const auto aside = std::ranges::find(commands, std::string{"RNTO config.ini.old"});
        return static_cast<size_t>(std::find(aside, commands.end(), std::string{"RNFR config.ini.new"}) -
                                   commands.begin());
    };
    size_t at = 0;
    for (const bool learning : {true, false}) {
        const FtpRelay relay{ftp.Port(),
                             {learning ? FtpRelay::Cut::Where::Nowhere : FtpRelay::Cut::Where::HoldCommand, at}};
        const std::string config = SampleConfig("KV3100", relay.Port());
        web.Put(kConfigPage, config);
        ftp.Put("config.ini", config);
        ASSERT_EQ(ServerConfig_Refresh(slot_, To(web.Port()), false), kOk);
        EXPECT_EQ(ServerConfig_SetValue(slot_, "Yard", kCaption, 0), kOk);
        if (learning) {
            ASSERT_EQ(ServerConfig_Update(slot_, false), kOk);
            at = takingTheName(relay.Commands());
            continue;
        }
        ASSERT_EQ(ServerConfig_Update(slot_, true), kOk);
        ASSERT_TRUE(WaitUntil([&] { return relay.HasCut(); }));
        EXPECT_EQ(ServerConfig_CloseSlot(slot_), kOk);
        EXPECT_EQ(NextReport(), Report(Code::Update, Status::Cancelled));
        EXPECT_EQ(Output("ls " + Quoted(ftp.File(""))), "config.ini\n");
        EXPECT_TRUE(ReadText(ftp.File("config.ini")) == config);
    }
}

// Only a server that renames nothing gets the file in place, and the result says so.
TEST_F(ServerConfig, AnUploadGoesInPlaceOnlyWhereTheServerLeavesNoOtherWay)
{
    const Nginx web;
    const PureFtpd ftp{"-G"};
    const std::string config = SampleConfig("KV3100", ftp.Port());
    web.Put(kConfigPage, config);
    ftp.Put("config.ini", config);
    Output("chmod 666 " + Quoted(ftp.File("config.ini"))); // for its user
    ASSERT_EQ(ServerConfig_Refresh(slot_, To(web.Port()), false), kOk);
    EXPECT_EQ(ServerConfig_SetValue(slot_, "Yard", kCaption, 0), kOk);
    EXPECT_EQ(ServerConfig_Update(slot_, false), kConfigWrittenInPlace);
    EXPECT_EQ(Output("ls " + Quoted(ftp.File(""))), "config.ini\n");
    EXPECT_TRUE(ReadText(ftp.File("config.ini")) == Replaced(config, "Lobby (east)", "Yard"));
}

// A server whose disk fills while the new file comes refuses it; the file that it had stays, alone.
TEST_F(ServerConfig, AnUploadThatTheServerCannotStoreLeavesItsFileAlone)
{
    const Nginx web;
    const Proftpd ftp{"AllowOverwrite off\n"};
    const std::string config = SampleConfig("KV3100", ftp.Port());
    web.Put(kConfigPage, config);
    ASSERT_EQ(ServerConfig_Refresh(slot_, To(web.Port()), false), kOk);
    Output("mount -t tmpfs -o size=" + std::to_string(config.size() * 3 / 2) + " tmpfs " + Quoted(ftp.File("")));
    ftp.Put("config.ini", config);
    EXPECT_TRUE(Failed(ServerConfig_Update(slot_, false)));
    EXPECT_EQ(Output("ls " + Quoted(ftp.File(""))), "config.ini\n");
    EXPECT_EQ(ReadText(ftp.File("config.ini")), config);
    Output("umount " + Quoted(ftp.File("")));
}

TEST_F(ServerConfig, PostsDateTimeAndPasswordInEachFamilysForm)
{
    const Nginx web;
    const TServerDateTime dateAndTime{.date = "2010/01/31", .time = "12:00:00"};
    const struct {
        const char* model;
        TServerDateTime request;
        std::vector<std::pair<std::string, std::string>> posts;
    } cases[] = {
        {"KV7100", dateAndTime, {{"cgi-bin/admin/setparam.cgi", "System_date=2010/01/31&System_time=12:00:00"}}},
        {"KV3100", dateAndTime, {{"setup/system.cgi", "method=menu&date=2010/01/31&time=12:00:00"}}},
        {"KV2100",
         {true, true, "a&b c", "", "12:00:00", "p=w"},
         {{"cgi-bin/system.cgi", "host=a%26b%20c&method=menu&time=12:00:00"},
          {"cgi-bin/security.cgi", "rootpass=p%3dw"}}},
    };
    for (const auto& [model, request, posts] : cases) {
        web.Put(kConfigPage, SampleConfig(model) + "[network]\r\n<localftpport>\r\n21\r\n");
        ASSERT_NE(ServerConfig_Refresh(slot_, To(web.Port()), false), kConfigErrFile);
        EXPECT_EQ(ServerConfig_SetDateTime(slot_, &request, false), kNetErrNotFound);
        for (const auto& [path, body] : posts)
            web.Put(path, "ok");
        ASSERT_EQ(ServerConfig_SetDateTime(slot_, &request, true), kOk);
        EXPECT_EQ(NextReport(), Report(Code::DateTime, Status::Ok));
        for (const auto& [path, body] : posts) {
            EXPECT_TRUE(web.Logged("POST /" + path + " HTTP/1.1 200 user=- proxy-login=- via=- body=" + body + "\n"))
                << web.Log();
        }
    }
    const TServerDateTime nothing;
    EXPECT_EQ(ServerConfig_SetDateTime(slot_, &nothing, false), kErrBadArgument);
}

// Its worker, which calls back, comes with the first asynchronous job.
TEST_F(ServerConfig, RunsNoThreadBeforeItIsAskedForAJob)
{
    const int threads = ThreadCount();
    HServerConfig other = nullptr;
    HServerConfigSlot slot = nullptr;
    ASSERT_EQ(ServerConfig_Create(&other, 1, 0, kServerConfigVersion), kOk);
    ASSERT_EQ(ServerConfig_OpenSlot(other, &slot), kOk);
    EXPECT_EQ(ThreadCount(), threads);
    EXPECT_EQ(ServerConfig_Release(&other), kOk);
}

TEST_F(ServerConfig, ClosingASlotCancelsEachJobWithOneCallback)
{
    const ScriptedServer silent{[](const ScriptedServer::Client& client) { client.StaySilent(); }};
    TServerConfigConn connection = To(silent.Port());
    connection.model = "KV7100";
    connection.timeoutMs = 10000; // the close also waits for WinINet, which Wine does not interrupt
    const TServerDateTime request{.time = "12:00:00"};
    ASSERT_EQ(ServerConfig_Refresh(slot_, connection, true), kOk);
    ASSERT_EQ(ServerConfig_SetDateTime(slot_, &request, true), kOk);
    EXPECT_EQ(ServerConfig_Refresh(slot_, connection, true), kConfigErrBusy);
    EXPECT_EQ(ServerConfig_Update(slot_, false), kConfigErrBusy);
    HServerConfigSlot second = nullptr;
    EXPECT_EQ(ServerConfig_OpenSlot(manager_, &second), kConfigErrNoFreeSlot);
    ASSERT_TRUE(WaitUntil([&] { return !silent.Requests().empty(); }));

    EXPECT_EQ(ServerConfig_CloseSlot(slot_), kOk);
    ASSERT_EQ(reports_.Count(), 2u);
    EXPECT_EQ((std::set{NextReport(), NextReport()}),
              (std::set<Report>{{Code::Refresh, Status::Cancelled}, {Code::DateTime, Status::Cancelled}}));
    EXPECT_EQ(ServerConfig_CloseSlot(slot_), kErrBadArgument);
    EXPECT_EQ(ServerConfig_OpenSlot(manager_, &slot_), kOk);
}

} // namespace
} // namespace korvane::test
