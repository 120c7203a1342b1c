// This program has a folder of its own, because it puts libraries beside itself.
#include "avsync/support/desktop_win32.h"

#include <gtest/gtest.h>

namespace korvane::test {
namespace {

constexpr Size kSize{64, 48};

struct Libraries : testing::Test {
    Libraries() { RemoveAll(); }
    ~Libraries() override { RemoveAll(); }

    static void RemoveAll() { Output("rm -f " + Quoted(BinPath("")) + "/*{Ipp,Lib}.dll"); }
    static void Install(const std::string& name, const std::string& standIn = "stand_in.dll")
    {
        WriteBytes(BinPath(name), ReadBytes(BinPath(standIn)));
    }

    struct Playback {
        explicit Playback(HWND host) : engine{MakeWindowsPlatform(), host, kAvSyncGdi} { channel.Start(); }

        // Whether the picture is a stand-in's, blue all over, rather than the test card.
        bool DecodedByStandIn(const Packet& packet)
        {
            Must(channel.Decode(packet));
            return FirstByte(AvSyncImageFormat::Rgb24) > 200;
        }
        int FirstByte(AvSyncImageFormat format) { return channel.Snapshot(AvSyncSnapshotMode(format))[0]; }

        Engine engine;
        Channel channel{engine};
    };

    TestWindow window{{0, 0, 64, 48}, nullptr, false};
    const Packet jpeg = JpegCard(kSize);
    const Packet mpeg4 = Mpeg4Cards(kSize, 1)[0];
    const Packet h264 =
        VideoPacket(CodecId::H264, EncodeFrames(CardSource(kSize) + " -c:v libx264 -profile:v baseline", 1)[0]);
};

int BlocksFromStandIn()
{
    const auto count = reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("QuenmarIpp.dll"), "StandIn_Blocks"));
    return count ? reinterpret_cast<int(__stdcall*)()>(count)() : 0;
}

TEST_F(Libraries, ServeOneEngineAndLeaveTheNextItsBuiltInRows)
{
    for (const char* name :
         {"QuenmarIpp.dll", "JpegDecLib.dll", "Mp4DecIpp.dll", "H264DecLib.dll", "DeinterlaceIpp.dll"})
        Install(name);
    {
        Playback playback{window.handle};
        AvSync_RegisterAll(); // as a second control does
        for (const Packet& packet : {jpeg, mpeg4, h264})
            EXPECT_TRUE(playback.DecodedByStandIn(packet));
        playback.channel.Set(set::Deinterlace{true});
        Must(playback.channel.Decode(jpeg));
        EXPECT_EQ(playback.FirstByte(AvSyncImageFormat::Iyuv), 0xD1);
        EXPECT_GT(BlocksFromStandIn(), 0);
    }
    EXPECT_EQ(GetModuleHandleA("JpegDecLib.dll"), nullptr);
    RemoveAll();
    Playback second{window.handle};
    EXPECT_FALSE(second.DecodedByStandIn(jpeg));
    EXPECT_EQ(second.channel.Decode(h264), kAvSyncErrNoDecoder);
}

TEST_F(Libraries, AreNeverTakenFromTheWorkingDirectory)
{
    for (const char* name : {"QuenmarIpp.dll", "Mp4DecIpp.dll"})
        WriteBytes(name, ReadBytes(BinPath("stand_in.dll")));
    Install("JpegDecLib.dll");
    EXPECT_FALSE(Playback{window.handle}.DecodedByStandIn(jpeg)); // nothing is bound without QuenmarIpp.dll
    Install("QuenmarIpp.dll");
    Playback playback{window.handle};
    EXPECT_TRUE(playback.DecodedByStandIn(jpeg));
    EXPECT_FALSE(playback.DecodedByStandIn(mpeg4));
}

TEST_F(Libraries, AreBoundOnlyWithAllTheirExports)
{
    Install("QuenmarIpp.dll", "incomplete_stand_in.dll");
    Install("JpegDecLib.dll", "incomplete_stand_in.dll");
    EXPECT_FALSE(Playback{window.handle}.DecodedByStandIn(jpeg));
    Install("ImgProcessIpp.dll");
    Playback playback{window.handle};
    Must(playback.channel.Decode(jpeg));
    EXPECT_EQ(playback.FirstByte(AvSyncImageFormat::Rgb24), 0x1C);
    EXPECT_EQ(BlocksFromStandIn(), 0);
}

} // namespace
} // namespace korvane::test
