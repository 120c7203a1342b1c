#include "foundation/sysinfo/sysinfo.h"

#include "foundation/base/text.h"
#include "support/files.h"
#include "support/process.h"

#include <gtest/gtest.h>

#include <thread>

namespace korvane::test {
namespace {

TSysInfo Parsed(const std::string& answer)
{
    TSysInfo info;
    EXPECT_EQ(SysInfo_ParseSysInfo(answer, &info), kOk) << answer;
    return info;
}

TServerDesc Entry(const std::string& name)
{
    TServerDesc desc;
    IgnoreResult(SysInfo_LookupServerDesc("KV6400", &desc));
    desc.ServerName = name;
    return desc;
}

TEST(SysInfo, ReadsAnAnswer)
{
    const TSysInfo info = Parsed("Location3 = Gate\r\nLocation=ignored\nModel=KV2100\nModel=KV7400-QNMR-0123456X\r\n"
                                 "Preset2-5=Door\nPreset2-15=ignored\nPTZEnabledF=1\nHostNameX=ignored\nEvent=1a\n"
                                 "CapVersion=0102\nCapVersion=10203\nRTSPPort=554\nRTSPPort=99999999999\n"
                                 "VideoCodec=JPEG, MP4V,JPEG\nStreamingProtocol=RTSP_RTP_UDP,NEW\nAudioCodec=GAMR\n"
                                 "HostName=" +
                                 std::string(40, 'h') + "\nRTSPAccessName=" + std::string(300, 'x'));
    EXPECT_EQ(info.Model, "KV7400-QNMR-0123456X");
    EXPECT_EQ(info.Location[0] + info.Location[3] + info.Preset[2][5] + info.Preset[2][15], "GateDoor");
    EXPECT_EQ(info.HostName + info.RTSPAccessName, std::string(32, 'h'));
    EXPECT_EQ(std::tuple(info.PTZEnabled[0], info.PTZEnabled[15], info.Event, info.CapVersion, info.RTSPPort),
              std::tuple(kSysInfoAbsent, 1u, kSysInfoAbsent, 0x10002u, 554u));
    EXPECT_EQ(std::tuple(info.VideoCodec.Wire(), info.AudioCodec.Wire(), info.StreamingProtocol, info.CameraNumber),
              std::tuple(5u, 0x800u, 0x100u, 1u));

    const TSysInfo single = Parsed("Model=korvcam71-QNMR\nLocation=Hall\nLocation1=ignored\nPreset7=Desk");
    EXPECT_EQ(single.Model + single.Location[0] + single.Location[1] + single.Preset[0][7], "KV7100-QNMRHallDesk");

    TSysInfo refused;
    for (const char* answer : {"", "Model=", "Model=KV7X00", "HostName=a", "<html>Model: KV7100</html>"})
        EXPECT_EQ(SysInfo_ParseSysInfo(answer, &refused), kFailed) << answer;
}

TEST(SysInfo, KnowsTheModelsAndTheFamilyNames)
{
    const std::tuple<const char*, char, uint32_t, bool, const char*> cases[] = {
        {"QM-D04-QNMR", '2', 1, false, "/cgi-bin/video.jpg"},
        {"QM-B02-QNMR", '3', 2, true, "/cgi-bin/video.vam"},
        {"KV3110-QNMR", '3', 2, false, "/cgi-bin/video.263"},
        {"QM-C03-QNMR", '6', 4, true, "/cgi-bin/control.cgi"},
        {"QM-A0x", '7', 4, true, "/live.sdp"},
        {"QM-A01", '7', 4, true, "/live.sdp"},
        {"QM-E0x-KESH", '7', 4, true, "/live.sdp"},
        {"qk5102-QNMR-0100a", '5', 4, true, "/live.sdp"},
    };
    for (const auto& [name, digit, video, audio, url] : cases) {
        TServerDesc desc;
        EXPECT_EQ(SysInfo_FamilyDigit(name), digit) << name;
        EXPECT_EQ(SysInfo_LookupServerDesc(name, &desc), kOk) << name;
        EXPECT_EQ(std::tuple(desc.ServerName, desc.VideoCodec.Wire(), !desc.AudioCodec.Empty(), desc.VideoUrl),
                  std::tuple(name, video, audio, url));
    }
    const std::pair<const char*, const char*> normalised[] = {{"KV7100-QNMR-0100a", "KV7100-QNMR"},
                                                              {"KORVSRV24-QNMR-02", "KV2400-QNMR"},
                                                              {"QM-A0x", ""},
                                                              {"KV7999-QNMR", ""}};
    for (const auto& [model, name] : normalised) {
        TServerDesc desc;
        EXPECT_EQ(SysInfo_GetServerDesc(model, &desc), *name ? kOk : kFailed) << model;
        EXPECT_EQ(desc.ServerName, name);
    }
}

TEST(SysInfo, DescribesAnUnknownModelByItsFamily)
{
    const TSysInfo info = Parsed("Model=KV7299-QNMR\nRTSPAccessName=cam.sdp\nCameraNumber=2\nDINumber=0\nDONumber=3");
    TServerDesc desc;
    ASSERT_EQ(SysInfo_DescFromSysInfo(info, &desc, kSysInfoAllFields & ~kSysInfoDoNumber), kOk);
    EXPECT_EQ(std::tuple(desc.ServerName, desc.VideoUrl, desc.CamNum, desc.DiNum, desc.DoNum),
              std::tuple("KV7299", "/cam.sdp", 2u, 1u, 1u));
    ASSERT_EQ(SysInfo_DescFromSysInfo(Parsed("Model=QM-C77"), &desc, kSysInfoAllFields), kOk);
    EXPECT_EQ(desc.RxUrl, "/cgi-bin/downstream.cgi");
    EXPECT_EQ(SysInfo_DescFromSysInfo(Parsed("Model=KV9100"), &desc, kSysInfoAllFields), kFailed);
}

TEST(SysInfoCache, KeepsThirteenEntriesFromConcurrentWriters)
{
    TServerDesc first = Entry("KV7A00-QNMR"), found;
    first.VideoUrl = "/a<b>&c";
    EXPECT_EQ(SysInfo_FindInCache("KV7A00", &found), kFailed);
    ASSERT_EQ(SysInfo_StoreInCache(first), kOk);
    EXPECT_TRUE(
        ReadText("Data.xml")
            .starts_with("<sysinfodat "
                         "schemaversion=\"1.0\">\r\n<KV7A00>\r\n<ServerName>KV7A00</ServerName>\r\n<AudioCodec>3840<"));
    EXPECT_TRUE(ReadText("Data.xml").ends_with("</RxUrl>\r\n</KV7A00>\r\n</sysinfodat>\r\n"));
    {
        std::vector<std::jthread> writers;
        for (int i = 0; i < 16; ++i)
            writers.emplace_back([i] { EXPECT_EQ(SysInfo_StoreInCache(Entry(Format("KV7B%02d", i))), kOk); });
    }
    EXPECT_EQ(Output("xmllint --xpath 'concat(count(/*/*), \" \", count(/*/*/*), /*/KV7A00/VideoUrl)' Data.xml; ls"),
              "13 299/a<b>&c\nData.xml\n");
    EXPECT_EQ(SysInfo_FindInCache("KV7A00-OTHER", &found), kOk);
    first.ServerName = "KV7A00";
    EXPECT_EQ(found, first);
    for (const char* model : {"KV7A01", "KV7A0", ""})
        EXPECT_EQ(SysInfo_FindInCache(model, &found), kSysInfoNotCached) << model;
}

TEST(SysInfoCache, TouchesOnlyItsOwnFileAndOnlyForASoundNewEntry)
{
    for (const std::string foreign : {"<accounts><KV7A00/></accounts>", "not XML", "<sysinfodata><broken>"}) {
        WriteText("Data.xml", foreign);
        TServerDesc found;
        EXPECT_EQ(SysInfo_StoreInCache(Entry("KV7A00")), kOk);
        EXPECT_EQ(SysInfo_FindInCache("KV7A00", &found), kFailed);
        EXPECT_EQ(ReadText("Data.xml"), foreign);
    }
    for (const std::string ours : {"", "<sysinfodat schemaversion=\"1.0\"><KV7"}) {
        WriteText("Data.xml", ours);
        EXPECT_EQ(SysInfo_StoreInCache(Entry("KV7A00")), kOk);
        EXPECT_EQ(Output("xmllint --xpath 'name(/sysinfodat/*)' Data.xml"), "KV7A00\n");
    }
    const std::string before = ReadText("Data.xml");
    TServerDesc changed = Entry("KV7A00"), binary = Entry("KV7A01");
    changed.CamNum = 9;
    binary.VideoUrl = "/\xFF\x01";
    for (const TServerDesc& desc : {changed, binary, Entry("7V><00"), Entry("")})
        EXPECT_EQ(SysInfo_StoreInCache(desc), kOk);
    EXPECT_EQ(ReadText("Data.xml"), before);
}

} // namespace
} // namespace korvane::test
