// The media store through the registered control.
#include "mediadb/store_reader.h"
#include "mediadb/test_store.h"
#include "support/camera/simulated_camera.h"
#include "support/host/control_host.h"

#include <gmock/gmock.h>

#include <numeric>

namespace korvane::test {
namespace {

// Most cases feed packets or a live stream to the control, then read its files back and compare
// them with what was sent and which events the host heard. The Recording fixture opens location
// cam1 and supplies pictures on a clock that only Play advances, and Spans turns the stored
// records into text such as "3000-5500 ". The cases outside the fixture bring their own source or
// surroundings: a simulated camera, ffmpeg streams, a small disk or a web page as host.
// ReadLocation is called only once recording has been stopped or the control destroyed.
const std::string kStarted = "OnRecordStatus(5,0)";
const std::string kStopped = "OnRecordStatus(6,0)";

std::string Jpeg()
{
    return Generated("store.jpg", "ffmpeg -v error -f lavfi -i testsrc2=s=64x48 -frames:v 1 -f mjpeg $OUT");
}

// Setting the path empties the location, so the path has to come first. A failed ASSERT leaves
// only this function, and the caller goes on without a store.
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
        // At two pictures a second, two seconds reach back four pictures: an event at 5000 starts
        // its record at 3000.
        host.Put("PreEventTime", 2);
        host.Put("PostEventTime", 1);
        OpenStore(host);
        // A constructor cannot use ASSERT, which returns from the function, so a failure here is
        // noted and the test still runs.
        EXPECT_EQ(host.Call("StartPacketInput", {eMediaVideo}), 0);
    }

    // The clock carries on from call to call, so pictures of successive calls are always 500 ms
    // apart, whatever real time has passed between them.
    void Play(uint32_t pictures, FrameSpec spec = {.codec = CodecId::Jpeg})
    {
        for (spec.payload = jpeg; pictures > 0; --pictures, ms += 500) {
            spec.ms = ms;
            const std::string packet = MakeFrame(spec);
            ASSERT_EQ(host.Call("InputMediaPacket", {packet.size(), Bytes{packet.begin(), packet.end()}}), 0);
        }
    }

    // The post-event time passes on the real clock. The next picture notices, and the one after it ends the record.
    void PlayUntilTheEventIsOver(FrameSpec spec = {.codec = CodecId::Jpeg})
    {
        // This is just longer than the post-event time of one second. After an event at 5000 the
        // pictures are 5500, 6000, 6500 and 7000: the first is still stored, the second ends the
        // record, and the last two show that it stays ended.
        PumpFor(1100ms);
        Play(4, spec);
        EXPECT_FALSE(host.Number("IsRecording"));
    }

    // Gives the first and last time of each record, each pair followed by a space, or an empty
    // string when nothing was stored. It stops recording first, so it belongs at the end of a
    // test.
    std::string Spans()
    {
        EXPECT_EQ(host.Call("StopMediaRecord"), 0);
        std::string text;
        // The loop binds to a member of the temporary, which keeps the whole result alive until
        // the loop ends. A record without frames would break front() and back().
        for (const StoredRecord& record : ReadLocation("db", "cam1").records)
            text += Format("%u-%u ", MillisecondsOf(record.frames.front()), MillisecondsOf(record.frames.back()));
        return text;
    }

    ControlHost host;
    const std::string jpeg = ReadText(Jpeg());
    // The time of the next picture, not of the last one played.
    uint32_t ms = 0;
};

TEST_F(Recording, MotionAndInputsGiveTheirSpans)
{
    ASSERT_EQ(host.Call("StartMediaRecordEx", {eMediaVideo, true}), 0);
    Play(10);
    // Waiting for an event already counts as MediaRecord, while IsRecording is true only when a
    // record is open.
    EXPECT_TRUE(host.Number("MediaRecord"));
    EXPECT_FALSE(host.Number("IsRecording"));
    // This picture has time 5000, so the record begins at 3000 and ends with the picture at 5500.
    Play(1, {.codec = CodecId::Jpeg, .motion = true});
    EXPECT_TRUE(host.Number("IsRecording"));
    PlayUntilTheEventIsOver();

    Play(5);
    // The input rises at 10000, and the pre-event time takes the record back to 8000.
    Play(1, {.codec = CodecId::Jpeg, .inputs = 1});
    // The input stays at 1 here, yet the record ends at 10500: a held input does not prolong the
    // event.
    PlayUntilTheEventIsOver({.codec = CodecId::Jpeg, .inputs = 1});

    host.Put("PreEventTime", 0);
    // The pictures from 12500 to 14500 still have the input at 1 and start nothing.
    Play(5, {.codec = CodecId::Jpeg, .inputs = 1});
    // The input falls to 0 at 15000, and this change is an event too. With no pre-event time the
    // record begins at that very picture.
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
    // Changing to event mode ends the first record at 1500. Of the pictures from 2000 on, only
    // those within the pre-event time will be stored.
    ASSERT_EQ(host.Call("StartMediaRecordEx", {eMediaAV, true}), 0);
    Play(10);
    Play(1, {.codec = CodecId::Jpeg, .motion = true});
    // The event at 7000 has opened a record from 5000. Back in continuous mode that same record
    // goes on to 9500, although the post-event time runs out in between.
    ASSERT_EQ(host.Call("StartMediaRecordEx", {eMediaAV, false}), 0);
    PumpFor(1100ms);
    Play(5);
    EXPECT_EQ(host.Call("StopMediaRecord"), 0);
    EXPECT_FALSE(host.Number("MediaRecord"));
    // The pictures at 10000 and 10500 come while recording is stopped and must appear in no span.
    Play(2);
    ASSERT_EQ(host.Call("StartMediaRecord", {eMediaVideo}), 0);
    Play(2);
    ASSERT_EQ(host.Call("StartMediaRecord", {eMediaAudio}), 0);
    // With only sound asked for, the picture at 12000 is not stored, so the third record ends at
    // 11500. The G.711 packets after it lead to the codec error instead of a record.
    Play(1);
    Play(2, {.codec = CodecId::G711U});
    EXPECT_TRUE(host.WaitForEvent("OnRecordStatus(6," + std::to_string(kMdbErrCodec) + ")"));
    EXPECT_EQ(Spans(), "0-1500 5000-9500 11000-11500 ");
}

// A record keeps H.264 only beside sound with a code: without it, the host hears that nothing is stored.
TEST_F(Recording, H264WithoutSoundStartsNoRecordAndIsReported)
{
    ASSERT_EQ(host.Call("StartMediaRecordEx", {eMediaVideo, true}), 0);
    Play(4, {.codec = CodecId::H264});
    Play(1, {.codec = CodecId::H264, .motion = true});
    Play(4, {.codec = CodecId::H264});
    EXPECT_TRUE(host.WaitForEvent("OnRecordStatus(6," + std::to_string(kMdbErrCodec) + ")"));
    EXPECT_FALSE(host.Number("IsRecording"));
    // The same holds without waiting for an event: continuous mode opens no record for these
    // pictures either.
    ASSERT_EQ(host.Call("StartMediaRecordEx", {eMediaVideo, false}), 0);
    Play(4, {.codec = CodecId::H264});
    EXPECT_FALSE(host.Number("IsRecording"));
    EXPECT_EQ(host.Count(kStarted), 0u);
    EXPECT_EQ(Spans(), "");
}

TEST_F(Recording, AHeldLocationIsSafeFromAnotherProcessAndADamagedOneIsRepaired)
{
    host.Put("MaxLocationSize", 100);
    // A size below the minimum is raised to it and not refused: 100 reads back as 3072.
    EXPECT_EQ(host.Number("MaxLocationSize"), 3072);
    {
        // The script is a second process with a control of its own.
        TestStore holder;
        ASSERT_EQ(holder.Open(), kOk);
        ASSERT_EQ(holder.Write({.codec = CodecId::Jpeg, .payload = jpeg}), kOk);
        // This marker shows whether a repair touched the location: it must outlive the script's
        // attempt, and it later makes SetLocation fail until a repair has succeeded.
        WriteText("db/cam1/workarea/repairing.dsk", "");
        // RepairLocation returns before the work is done, so the script keeps asking while
        // SetDatabasePath answers 1118. Otherwise it would exit with the repair still under way.
        // The echoed "0 0" therefore only tells that the repair was accepted.
        WriteText("repair.vbs", "Set c = CreateObject(\"KorvaneDecoder.KorvaneCtrl\")\n"
                                "WScript.Echo c.SetDatabasePath(\"db\", False) & \" \" & c.RepairLocation(\"cam1\")\n"
                                "Do While c.SetDatabasePath(\"db\", False) = 1118\nLoop\n");
        EXPECT_THAT(Output("wine cscript //nologo repair.vbs"), testing::StartsWith("0 0"));
        EXPECT_EQ(ReadText("db/cam1/workarea/repairing.dsk"), "");
    }
    // The control refuses to repair the location it has open itself. Setting the database path
    // again lets go of it, which the empty Location shows.
    EXPECT_EQ(host.Call("RepairLocation", {"cam1"}), 1119);
    ASSERT_EQ(host.Call("SetDatabasePath", {"db", false}), 0);
    EXPECT_EQ(host.Text("Location"), "");
    // The marker is still there, so the location cannot be opened before the repair.
    EXPECT_EQ(host.Call("SetLocation", {"cam1", true}), 1107);
    ASSERT_EQ(host.Call("RepairLocation", {"cam1"}), 0);
    // The repair runs on after the call returns, so its event has to arrive before the location is
    // opened again.
    ASSERT_TRUE(host.WaitForEvent("OnRecordStatus(3,1)"));
    EXPECT_EQ(host.Call("SetLocation", {"cam1", false}), 0);
    // The one picture written by the holder survived the repair. As the only frame it is both
    // first and last.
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
    // There is no StopMediaRecord before this: destroying the control alone has to leave a store
    // that can be read.
    host.Destroy();
    // With nothing stored, at() throws and the test fails here.
    const std::string frame = ReadLocation("db", "cam1").Frames().at(0);
    WriteBytes("first.jpg", Parsed(frame).Payload());
    EXPECT_EQ(Output("ffprobe -v error -show_entries frame=width,height -of csv=p=0 first.jpg"), "64,48\n");
}

// Access units of an H.264 stream in Annex B: each begins at a sequence parameter set or at a picture without one.
std::vector<std::string> AccessUnits(const std::string& stream)
{
    // The length is needed because the text begins with zero bytes and would otherwise be taken as
    // empty.
    const std::string start{"\0\0\1", 3};
    std::vector<std::string> units;
    for (size_t nal = stream.find(start); nal != std::string::npos;) {
        const size_t next = stream.find(start, nal + 3);
        // A zero just before the next start code makes that a four-byte one, so it is left to the
        // next unit. The line for `begin` picks it up by the same test, and no byte is lost or
        // doubled.
        const size_t end = next == std::string::npos ? stream.size() : next - (stream[next - 1] == 0 ? 1 : 0);
        const int type = stream[nal + 3] & 0x1F;
        const size_t begin = nal > 0 && stream[nal - 1] == 0 ? nal - 1 : nal;
        // Type 7 is a sequence parameter set and type 1 a slice of a picture that is not a key
        // frame. Other types, such as picture parameters (8) and key slices (5), join the unit
        // already begun. This relies on one slice for each picture, since a second slice of type 1
        // would be split off. The check for an empty list gives a stream with another beginning
        // its first unit.
        if (type == 7 || type == 1 || units.empty())
            units.emplace_back();
        units.back() += stream.substr(begin, end - begin);
        nal = next;
    }
    return units;
}

// The control as an H.264 camera with AAC sound would drive it, with both made by ffmpeg.
TEST(MediaStore, AnH264CameraRecordsItsKeyFramesAndItsSound)
{
    // Six seconds at ten pictures make 60, and a group length of 10 puts key frames at 0, 10 and
    // so on up to 50. Repeated headers let each key frame be decoded on its own, and without
    // B-frames the pictures arrive in display order.
    const std::vector<std::string> pictures = AccessUnits(ReadText(Generated(
        "store.h264", "ffmpeg -v error -f lavfi -i testsrc2=s=160x120:r=10:d=6 -c:v libx264 -threads 1 -g 10 -bf 0 "
                      "-x264-params repeat-headers=1 -f h264 $OUT")));
    std::string adts = ReadText(
        Generated("store.aac", "ffmpeg -v error -f lavfi -i sine=440:r=16000:d=6 -c:a aac -b:a 32k -f adts $OUT"));
    ASSERT_EQ(pictures.size(), 60u);

    ControlHost host;
    // Small enough that the stream is spread over several records, so the comparison below also
    // covers the joins between them.
    host.Put("MaxFileSize", 10000);
    OpenStore(host);
    ASSERT_EQ(host.Call("StartPacketInput", {eMediaAV}), 0);
    ASSERT_EQ(host.Call("StartMediaRecord", {eMediaAV}), 0);
    const auto input = [&](const FrameSpec& spec) {
        const std::string packet = MakeFrame(spec);
        EXPECT_EQ(host.Call("InputMediaPacket", {packet.size(), Bytes{packet.begin(), packet.end()}}), 0);
        return packet;
    };
    std::vector<std::string> keyFrames, sound;
    size_t trackIndexesSeen = 0;
    for (uint32_t i = 0, soundMs = 0; i < pictures.size(); ++i) {
        // 0x65 is the header byte of a key slice, type 5 with the highest reference priority.
        const bool key = pictures[i].find(std::string{"\0\0\1\x65", 4}) != std::string::npos;
        input({.codec = CodecId::H264, .ms = i * 100, .key = key, .payload = pictures[i]});
        if (key)
            keyFrames.push_back(pictures[i]);
        // 1024 samples at 16 kHz.
        for (; soundMs < (i + 1) * 100 && adts.size() > 7; soundMs += 64) {
            // The ADTS frame length has 13 bits: two in byte 3, eight in byte 4 and three at the
            // top of byte 5. Values 0, 12 and 4 give 96 + 4 = 100. It counts the seven-byte
            // header, so the sound itself is 93 bytes. The casts keep bytes above 127 from turning
            // negative.
            const size_t length = (static_cast<uint8_t>(adts[3]) & 3) << 11 | static_cast<uint8_t>(adts[4]) << 3 |
                                  static_cast<uint8_t>(adts[5]) >> 5;
            sound.push_back(adts.substr(7, length - 7));
            input({.codec = CodecId::Aac, .ms = soundMs, .payload = sound.back()});
            adts.erase(0, length);
        }
        // Read at picture 30, in the middle of recording: the indexes have to be on disk before
        // the record is closed.
        if (i == pictures.size() / 2)
            trackIndexesSeen = ReadEveryTrackIndex("db");
    }
    EXPECT_GT(trackIndexesSeen, 0u);
    ASSERT_EQ(host.Call("StopMediaRecord"), 0);

    std::vector<std::string> storedKeyFrames, storedSound;
    const StoredLocation stored = ReadLocation("db", "cam1");
    for (const StoredRecord& record : stored.records) {
        // The key frames are in these records, but the records are marked as having sound only.
        EXPECT_TRUE(record.hasAudio && !record.hasVideo);
        for (const std::string& frame : record.frames) {
            const TDataPacketInfo info = Parsed(frame);
            (info.codec == CodecId::H264 ? storedKeyFrames : storedSound).emplace_back(frame.substr(info.headerLength));
        }
    }
    EXPECT_GT(stored.records.size(), 2u);
    EXPECT_EQ(storedKeyFrames.size(), 6u);
    // Compared as a plain truth value, so a failure does not print the binary frames.
    EXPECT_TRUE(storedKeyFrames == keyFrames);
    EXPECT_EQ(storedSound.size(), sound.size());
    EXPECT_TRUE(storedSound == sound);
    WriteText("keys.h264", std::accumulate(storedKeyFrames.begin(), storedKeyFrames.end(), std::string{}));
    // Each decoded picture gives one line beginning with the stream number 0, so six lines mean
    // that every key frame decoded.
    EXPECT_EQ(Output("ffmpeg -v error -xerror -f h264 -i keys.h264 -f framecrc - | grep -c '^0,'"), "6\n");
}

// A disk of the test's own, whose room another program takes for a while. Until then everything is one record.
TEST(MediaStore, AFullDiskEndsTheRecordAndRecordingGoesOnOnceThereIsRoom)
{
    Output("mkdir db; mount -t tmpfs -o size=4m tmpfs db");
    ControlHost host;
    // Far above the roughly 2 MB sent in all, so the size limit never splits a record and each
    // break comes from the disk.
    host.Put("MaxFileSize", 10000000);
    OpenStore(host);
    ASSERT_EQ(host.Call("StartPacketInput", {eMediaVideo}), 0);
    ASSERT_EQ(host.Call("StartMediaRecord", {eMediaVideo}), 0);
    // Ten pictures a second, padded behind their end to 25 KB, with a key frame each second.
    uint32_t ms = 0;
    // The time is shared by reference and goes on from call to call, while the picture is a copy
    // owned by the lambda.
    const auto play = [&, picture = ReadText(Jpeg())](uint32_t seconds) {
        for (const uint32_t end = ms + seconds * 1000; ms < end; ms += 100) {
            const std::string packet =
                MakeFrame({.codec = CodecId::Jpeg, .ms = ms, .payload = picture + std::string(25000, '\0')});
            ASSERT_EQ(host.Call("InputMediaPacket", {packet.size(), Bytes{packet.begin(), packet.end()}}), 0);
        }
    };
    // Joins the status events in order, so a repeated or additional one fails the comparison as
    // well.
    const auto told = [&] {
        std::string text;
        for (const HostEvent& event : host.Events())
            text += event.text.starts_with("OnRecordStatus") ? event.text + " " : "";
        return text;
    };
    const std::string full = "OnRecordStatus(6," + std::to_string(kMdbErrWrite) + ")";

    play(2);
    // The copy fails once the disk is full, and the final `true` keeps that from becoming the
    // result of the command.
    Output("cat /dev/zero >db/filler 2>/dev/null; true");
    play(3);
    EXPECT_TRUE(host.WaitForEvent(full));
    EXPECT_FALSE(host.Number("IsRecording"));
    Output("rm db/filler");
    play(3);
    EXPECT_TRUE(host.WaitForEvent(kStarted, 2));
    EXPECT_TRUE(host.Number("IsRecording"));
    EXPECT_EQ(host.Call("StopMediaRecord"), 0);
    EXPECT_TRUE(host.WaitForEvent(kStopped));
    // Gives a late event time to arrive before the whole sequence is compared.
    PumpFor(200ms);
    EXPECT_EQ(told(), kStarted + " " + full + " " + kStarted + " " + kStopped + " ");

    // What came while the disk was full waited in memory, and nothing is lost.
    const StoredLocation stored = ReadLocation("db", "cam1");
    std::string spans;
    for (const StoredRecord& record : stored.records)
        spans += Format("%u-%u ", MillisecondsOf(record.frames.front()), MillisecondsOf(record.frames.back()));
    // The first record holds the 20 pictures sent before the disk filled up. The second begins at
    // 2000, not at 5000 where room returned, and holds the other 60.
    EXPECT_EQ(spans, "0-1900 2000-7900 ");
    EXPECT_EQ(stored.Frames().size(), 80u);
}

TEST(MediaStore, APageCannotNameAShareAndTheSettingsAreExported)
{
    ControlHost host{{.pageUrl = "http://127.0.0.1/page.html"}};
    const std::string share = "\\\\?\\" + PlatformPath(ScratchPath("db"));
    EXPECT_EQ(host.Call("SetDatabasePath", {share, true}), 1101);
    EXPECT_EQ(host.Call("RepairDatabase", {share}), 1101);
    EXPECT_FALSE(Exists("db"));

    // This only finds a module that is already loaded, so the host has to exist first. The
    // function type comes from the declaration, the address from the module.
    const HMODULE module = GetModuleHandleA(ControlPath().c_str());
    const auto setHierarchy = reinterpret_cast<decltype(&MediaDB_HiddenSetHierarchyType)>(
        reinterpret_cast<void*>(GetProcAddress(module, "MediaDB_HiddenSetHierarchyType")));
    ASSERT_TRUE(setHierarchy);
    EXPECT_EQ(setHierarchy(2), kErrBadArgument);
    EXPECT_TRUE(GetProcAddress(module, "MediaDB_HiddenSetPrebufferMemorySize"));
}

} // namespace
} // namespace korvane::test
