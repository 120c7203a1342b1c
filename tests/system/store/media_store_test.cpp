// The media store through the registered control.
#include "mediadb/store_reader.h"
#include "mediadb/test_store.h"
#include "support/camera/simulated_camera.h"
#include "support/host/control_host.h"

#include <gmock/gmock.h>

namespace korvane::test {
namespace {

const std::string kStarted = "OnRecordStatus(5,0)";
const std::string kStopped = "OnRecordStatus(6,0)";

std::string Jpeg()
{
    return Generated("store.jpg", "ffmpeg -v error -f lavfi -i testsrc2=s=64x48 -frames:v 1 -f mjpeg $OUT");
}

void OpenStore(ControlHost& host)
{
    ASSERT_EQ(host.Call("SetDatabasePath", {"db", true}), 0);
    ASSERT_EQ(host.Call("SetLocation", {"cam1", true}), 0);
}

// The test is the camera, with two pictures for each second of its own clock.
class Recording : public testing::Test {
protected:
    Recording()
    {
        host.Put("PreEventTime", 2);
        host.Put("PostEventTime", 1);
        OpenStore(host);
        EXPECT_EQ(host.Call("StartPacketInput", {eMediaVideo}), 0);
    }

    void Play(uint32_t pictures, FrameSpec spec = {.codec = kCodecJpeg})
    {
        for (spec.payload = jpeg; pictures > 0; --pictures, ms += 500) {
            spec.ms = ms;
            const std::string packet = MakeFrame(spec);
            ASSERT_EQ(host.Call("InputMediaPacket", {packet.size(), Bytes{packet.begin(), packet.end()}}), 0);
        }
    }

    // The post-event time passes on the real clock. The next picture notices, and the one after it ends the record.
    void PlayUntilTheEventIsOver(FrameSpec spec = {.codec = kCodecJpeg})
    {
        PumpFor(1100ms);
        Play(4, spec);
        EXPECT_FALSE(host.Number("IsRecording"));
    }

    std::string Spans()
    {
        EXPECT_EQ(host.Call("StopMediaRecord"), 0);
        std::string text;
        for (const StoredRecord& record : ReadLocation("db", "cam1").records)
            text += Format("%u-%u ", MillisecondsOf(record.frames.front()), MillisecondsOf(record.frames.back()));
        return text;
    }

    ControlHost host;
    const std::string jpeg = ReadText(Jpeg());
    uint32_t ms = 0;
};

TEST_F(Recording, MotionAndInputsGiveTheirSpans)
{
    ASSERT_EQ(host.Call("StartMediaRecordEx", {eMediaVideo, true}), 0);
    Play(10);
    EXPECT_TRUE(host.Number("MediaRecord"));
    EXPECT_FALSE(host.Number("IsRecording"));
    Play(1, {.codec = kCodecJpeg, .motion = true});
    EXPECT_TRUE(host.Number("IsRecording"));
    PlayUntilTheEventIsOver();

    Play(5);
    Play(1, {.codec = kCodecJpeg, .inputs = 1});
    PlayUntilTheEventIsOver({.codec = kCodecJpeg, .inputs = 1});

    host.Put("PreEventTime", 0);
    Play(5, {.codec = kCodecJpeg, .inputs = 1});
    Play(1);
    PlayUntilTheEventIsOver();
    EXPECT_EQ(Spans(), "3000-5500 8000-10500 15000-15500 ");
    EXPECT_TRUE(host.WaitForEvent(kStopped, 3));
    EXPECT_EQ(host.Count(kStarted), 3u);
    EXPECT_TRUE(Exists("db/cam1/0001/200911/0400/cam100012009110400000.hgd"));
}

TEST_F(Recording, BothSwitchesOfModeAndAStartAfterAStop)
{
    ASSERT_EQ(host.Call("StartMediaRecord", {eMediaAV}), 0);
    Play(4);
    ASSERT_EQ(host.Call("StartMediaRecordEx", {eMediaAV, true}), 0);
    Play(10);
    Play(1, {.codec = kCodecJpeg, .motion = true});
    ASSERT_EQ(host.Call("StartMediaRecordEx", {eMediaAV, false}), 0);
    PumpFor(1100ms);
    Play(5);
    EXPECT_EQ(host.Call("StopMediaRecord"), 0);
    EXPECT_FALSE(host.Number("MediaRecord"));
    Play(2);
    ASSERT_EQ(host.Call("StartMediaRecord", {eMediaVideo}), 0);
    Play(2);
    Play(2, {.codec = kCodecH264});
    EXPECT_TRUE(host.WaitForEvent("OnRecordStatus(6," + std::to_string(kMdbErrCodec) + ")"));
    EXPECT_EQ(Spans(), "0-1500 5000-9500 11000-11500 ");
}

TEST_F(Recording, AHeldLocationIsSafeFromAnotherProcessAndADamagedOneIsRepaired)
{
    host.Put("MaxLocationSize", 100);
    EXPECT_EQ(host.Number("MaxLocationSize"), 3072);
    {
        // The script is a second process with a control of its own.
        TestStore holder;
        ASSERT_EQ(holder.Open(), kOk);
        ASSERT_EQ(holder.Write({.codec = kCodecJpeg, .payload = jpeg}), kOk);
        WriteText("db/cam1/workarea/repairing.dsk", "");
        WriteText("repair.vbs", "Set c = CreateObject(\"KorvaneDecoder.KorvaneCtrl\")\n"
                                "WScript.Echo c.SetDatabasePath(\"db\", False) & \" \" & c.RepairLocation(\"cam1\")\n"
                                "Do While c.SetDatabasePath(\"db\", False) = 1118\nLoop\n");
        EXPECT_THAT(Output("wine cscript //nologo repair.vbs"), testing::StartsWith("0 0"));
        EXPECT_EQ(ReadText("db/cam1/workarea/repairing.dsk"), "");
    }
    EXPECT_EQ(host.Call("RepairLocation", {"cam1"}), 1119);
    ASSERT_EQ(host.Call("SetDatabasePath", {"db", false}), 0);
    EXPECT_EQ(host.Text("Location"), "");
    EXPECT_EQ(host.Call("SetLocation", {"cam1", true}), 1107);
    ASSERT_EQ(host.Call("RepairLocation", {"cam1"}), 0);
    ASSERT_TRUE(host.WaitForEvent("OnRecordStatus(3,1)"));
    EXPECT_EQ(host.Call("SetLocation", {"cam1", false}), 0);
    EXPECT_EQ(Spans(), "0-0 ");
}

TEST(MediaStore, RecordsALiveCameraUntilTheControlIsDestroyed)
{
    SimulatedCamera camera{"--family 2k --fps 5 --jpeg " + Jpeg()};
    ControlHost host;
    OpenStore(host);
    host.Put("ServerModelType", esrv2KServer);
    host.Put("Url", camera.Url("/video.mjpg"));
    ASSERT_EQ(host.Call("StartMediaRecord", {eMediaVideo}), 0);
    ASSERT_TRUE(host.ConnectAndAwaitVideo());
    ASSERT_TRUE(host.WaitForEvent(kStarted));
    host.Destroy();
    const std::string frame = ReadLocation("db", "cam1").Frames().at(0);
    WriteBytes("first.jpg", Parsed(frame).Payload());
    EXPECT_EQ(Output("ffprobe -v error -show_entries frame=width,height -of csv=p=0 first.jpg"), "64,48\n");
}

TEST(MediaStore, APageCannotNameAShareAndTheSettingsAreExported)
{
    ControlHost host{{.pageUrl = "http://127.0.0.1/page.html"}};
    const std::string share = "\\\\?\\" + PlatformPath(ScratchPath("db"));
    EXPECT_EQ(host.Call("SetDatabasePath", {share, true}), 1101);
    EXPECT_EQ(host.Call("RepairDatabase", {share}), 1101);
    EXPECT_FALSE(Exists("db"));

    const HMODULE module = GetModuleHandleA(ControlPath().c_str());
    const auto setHierarchy = reinterpret_cast<decltype(&MediaDB_HiddenSetHierarchyType)>(
        reinterpret_cast<void*>(GetProcAddress(module, "MediaDB_HiddenSetHierarchyType")));
    ASSERT_TRUE(setHierarchy);
    EXPECT_EQ(setHierarchy(2), kErrBadArgument);
    EXPECT_TRUE(GetProcAddress(module, "MediaDB_HiddenSetPrebufferMemorySize"));
}

} // namespace
} // namespace korvane::test
