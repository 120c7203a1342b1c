// MP4 recording through the registered control.
#include "com/registry.h"
#include "support/camera/simulated_camera.h"
#include "support/host/box_watcher.h"
#include "support/host/control_host.h"
#include "support/recording/flash_and_beep.h"
#include "support/recording/judge.h"
#include "support/rtsp/rtsp_server.h"

#include <gmock/gmock.h>

#include <filesystem>

namespace korvane::test {
namespace {

using testing::ElementsAre;
using testing::Gt;
using testing::IsEmpty;
using testing::SizeIs;

// Events are matched with their arguments in the text. Ready is fired when media can be recorded
// and again when a recording ends or fails, so the tests tell the two apart by counting.
const std::string kReady = "OnMP4Status(1)";
const std::string kRecording = "OnMP4Status(2)";
const std::string kFailedText = "Warning: Recording failed!";
const std::string kDiskFullText = "Warning: Recording stopped because disk full or write fail";
constexpr wchar_t kSettingsKey[] = L"SOFTWARE\\Korvane\\Wdsdk0";

// An ASSERT in a helper leaves just the helper: the test itself goes on after a failed packet,
// though it is marked as failed.
void Input(ControlHost& host, const Packet& packet)
{
    ASSERT_EQ(host.Call("InputMediaPacket", {packet.bytes.size(), packet.bytes}), 0);
}

void InputPictures(ControlHost& host, uint32_t count, uint32_t stepMs = 100)
{
    // One picture is encoded once and sent again and again; the time stamp is all that changes.
    const Bytes jpeg =
        EncodeFrames("-f lavfi -i testsrc2=s=160x120 -c:v mjpeg -strict unofficial -pix_fmt yuv420p", 1)[0];
    // Time starts at 0 on each call: five pictures at the default step lie at 0, 100, 200, 300 and
    // 400 ms. A test that goes on after three pictures therefore runs its own loop from 300.
    for (uint32_t i = 0; i < count; ++i)
        Input(host, VideoPacket(CodecId::Jpeg, jpeg, true, i * stepMs));
}

// With the host as the camera. Not decoding keeps the engine's pace out of it.
void StartWithPackets(ControlHost& host)
{
    host.Put("MP4Path", "out");
    host.Put("DecodeAV", false);
    ASSERT_EQ(host.Call("StartPacketInput", {eMediaAV}), 0);
    // The recording is started before any packet is given, so the first picture can already be in
    // the file.
    ASSERT_EQ(host.Call("StartMP4Conversion"), 0);
}

void AwaitPictures(ControlHost& host, size_t count)
{
    // Counts from now on: the pictures already reported are added to the number to wait for.
    ASSERT_TRUE(host.WaitForEvent("OnNewVideo", host.Count("OnNewVideo") + count));
}

// Of each file, which must also be sound.
std::vector<int> PictureCounts(const std::string& folder = "out")
{
    // One number for each file in the folder, so a test checks with a single list how many files
    // there are and how the pictures are spread over them.
    std::vector<int> counts;
    for (const std::string& file : FilesIn(folder)) {
        EXPECT_EQ(Complaints(file), "") << file;
        counts.push_back(VideoFacts(file).packets);
    }
    return counts;
}

class Mp4 : public testing::Test {
protected:
    // Runs before each test. Some tests write names and limits under this key, and it is machine
    // wide, so they would otherwise carry over into the next one.
    Mp4() { com::RegKey::DeleteTree(HKEY_LOCAL_MACHINE, kSettingsKey); }
};

TEST_F(Mp4, DefaultSettingsRecordAnRtspStream)
{
    // Without MP4Path the file lands on the prefix's drive C and not in the test's own folder.
    // That is why each round removes its file below: the next one expects to find exactly one.
    const std::string folder = Output("echo -n $WINEPREFIX") + "/drive_c/Record";
    for (const auto& [audio, codec] :
         {std::pair{RtspAudio::Aac, "aac"}, {RtspAudio::Amr, "amr_nb"}, {RtspAudio::None, ""}}) {
        SCOPED_TRACE(codec);
        RtspServer server{{.audio = audio}};
        ControlHost host;
        host.Put("DarwinConnection", true);
        host.Put("Url", server.Url());
        EXPECT_EQ(host.Number("MP4Status"), eAVINone);
        ASSERT_TRUE(host.ConnectAndAwaitVideo() && host.WaitForEvent(kReady));
        EXPECT_EQ(host.Call("StartMP4Conversion"), 0);
        // Read without waiting, so the event must have been fired by the time the call returns.
        EXPECT_EQ(host.Count(kRecording), 1u);
        AwaitPictures(host, 45);
        EXPECT_EQ(host.Call("StopMP4Conversion"), 0);
        // The first came with the media, the second with the stop.
        EXPECT_EQ(host.Count(kReady), 2u);

        // Far fewer than the 45 pictures shown are asked for, because a file begins with a key
        // frame and not with the picture on show.
        ASSERT_THAT(PictureCounts(folder), ElementsAre(Gt(10)));
        const std::string file = FilesIn(folder)[0];
        EXPECT_THAT(file, testing::ContainsRegex("/CLIP_2\\d\\d\\d\\d\\d\\d\\d-\\d\\d\\d\\d\\d\\d\\.mp4$"));
        // The first sender report moves the stream's clock by however late the first packets were taken.
        const StreamFacts video = VideoFacts(file);
        // The server sends ten pictures a second, so the length must match the number of pictures.
        EXPECT_NEAR(video.seconds, video.packets / 10.0, 2.0);
        EXPECT_EQ(AudioFacts(file).codec, codec);
        Output("rm " + Quoted(file));
    }
}

// A server that plays a file counts from the file's start, not from 1970.
TEST_F(Mp4, AStreamOfAFileIsRecordedAtItsOwnPace)
{
    const RtspServer server{{.recording = true}};
    ControlHost host;
    host.Put("MP4Path", "out");
    host.Put("DarwinConnection", true);
    host.Put("Url", server.Url());
    ASSERT_TRUE(host.ConnectAndAwaitVideo() && host.WaitForEvent(kReady));
    EXPECT_EQ(host.Call("StartMP4Conversion"), 0);
    // Its name is taken at once, and the file begins with the next key frame.
    ASSERT_TRUE(PumpUntil([] { return !FilesIn("out").empty() && !ReadBytes(FilesIn("out")[0]).empty(); }));
    PumpFor(6s);
    EXPECT_EQ(host.Number("MP4Status"), eAVIRecord);
    EXPECT_EQ(host.Call("StopMP4Conversion"), 0);

    ASSERT_THAT(FilesIn("out"), SizeIs(1));
    const std::string file = FilesIn("out")[0];
    EXPECT_EQ(Complaints(file), "");
    EXPECT_NEAR(VideoFacts(file).seconds, 6, 0.6);
    EXPECT_NEAR(AudioFacts(file).seconds, 6, 0.6);
}

TEST_F(Mp4, AStartBeforeTheMediaRecordsAllOfItInStep)
{
    ControlHost host;
    StartWithPackets(host);
    // The packets are handed over as fast as the control takes them, so the length of the file can
    // come from their time stamps alone.
    for (const Packet& packet : FlashAndBeep(CodecId::Mpeg4))
        Input(host, packet);
    ASSERT_TRUE(host.WaitForEvent("OnConnectionOK"));
    // Gives the start of the media time to do harm, if it would, before the state is read.
    PumpFor(200ms);
    EXPECT_EQ(host.Number("MP4Status"), eAVIRecord) << "the start of the media leaves a running recording alone";
    host.Call("StopMP4Conversion");
    // All pictures of the clip, the very first included.
    ASSERT_THAT(PictureCounts(), ElementsAre(61));
    EXPECT_EQ(OutOfStep(FilesIn("out")[0]), "");
}

// The camera's clock is set ten minutes on, in the middle of six seconds that the host plays in time.
TEST_F(Mp4, AClockStepLeavesFilesAsLongAsTheTimeTheyCover)
{
    ControlHost host;
    StartWithPackets(host);
    const Bytes jpeg =
        EncodeFrames("-f lavfi -i testsrc2=s=160x120 -c:v mjpeg -strict unofficial -pix_fmt yuv420p", 1)[0];
    for (uint32_t i = 0; i < 60; ++i) {
        // Picture 29 is stamped 2900 and picture 30 is stamped 603000, though just 100 ms pass
        // between them. The jump must begin a second file, not stretch the first by ten minutes:
        // 30 pictures and about three seconds in each.
        Input(host, VideoPacket(CodecId::Jpeg, jpeg, true, i * 100 + (i < 30 ? 0 : 600000)));
        PumpFor(100ms);
    }
    host.Call("StopMP4Conversion");
    ASSERT_THAT(PictureCounts(), ElementsAre(30, 30));
    for (const std::string& file : FilesIn("out"))
        EXPECT_NEAR(VideoFacts(file).seconds, 3, 0.5) << file;
}

TEST_F(Mp4, EveryEndLeavesAFinishedFile)
{
    // In turn: the host disconnects, the camera's process dies, the host destroys the control, and
    // the host destroys it from within the control's own event.
    const std::function<void(ControlHost&, SimulatedCamera&)> ends[] = {
        [](ControlHost& host, SimulatedCamera&) {
            host.Call("Disconnect");
            EXPECT_TRUE(PumpUntil([&] { return host.Number("MP4Status") == eAVINone; }));
        },
        [](ControlHost& host, SimulatedCamera& camera) {
            camera.Process().Kill();
            EXPECT_TRUE(host.WaitForEvent(kReady, 2));
        },
        [](ControlHost& host, SimulatedCamera&) { host.Destroy(); },
        [](ControlHost& host, SimulatedCamera&) {
            // Set after the recording has begun, so the handler first runs for the state that the
            // disconnect brings. The control is then gone before its call to the handler has
            // returned.
            host.On("OnMP4Status", [&](const HostEvent&) { host.Destroy(); });
            host.Call("Disconnect");
            EXPECT_TRUE(host.WaitForEvent(kReady, 2));
        },
    };
    for (const auto& end : ends) {
        // The position in the array, 0 to 3, names the failing end in the message.
        SCOPED_TRACE(&end - ends);
        SimulatedCamera camera{"--family 2k --size 160x120 --fps 10"};
        ControlHost host;
        host.Put("MP4Path", "out");
        host.Put("ServerModelType", esrv2KServer);
        host.Put("Url", camera.Url("/video.mjpg"));
        ASSERT_TRUE(host.ConnectAndAwaitVideo() && host.WaitForEvent(kReady));
        host.Call("StartMP4Conversion");
        // Waits for more than 1000 bytes, so that there is something to finish when the end comes.
        ASSERT_TRUE(PumpUntil([] { return std::stoi(Output("cat out/* | wc -c")) > 1000; }));
        end(host, camera);
        EXPECT_THAT(PictureCounts(), ElementsAre(Gt(0)));
        // The next round counts the files in the same folder again.
        Output("rm out/*");
    }
}

TEST_F(Mp4, TheRegistrySetsNamesAndLimits)
{
    const com::RegKey key = com::RegKey::Create(HKEY_LOCAL_MACHINE, kSettingsKey);
    // Written before the control is made. With FileNameOfTime at 0 the name is the bare prefix,
    // and further files get a number behind it.
    ASSERT_TRUE(key.WriteNumber(L"FileNameOfTime", 0) && key.WriteNumber(L"MaxMp4FileTime", 4));
    Output("mkdir out; echo old >out/door.mp4");
    ControlHost host;
    host.Put("MP4Prefix", "door");
    StartWithPackets(host);
    // Seven pictures a second apart, at 0 to 6000 ms. They are spread as 0 to 2000, 3000 to 5000
    // and 6000, which gives the counts 3, 3 and 1 below. The old door.mp4 is replaced, or it would
    // not pass as a recording of three.
    InputPictures(host, 7, 1000);
    host.Call("StopMP4Conversion");
    EXPECT_THAT(FilesIn("out"), ElementsAre("out/door.mp4", "out/door01.mp4", "out/door02.mp4"));
    EXPECT_THAT(PictureCounts(), ElementsAre(3, 3, 1));
    // Going on to the next file is no new recording for the host.
    EXPECT_EQ(host.Count(kRecording), 1u);
}

TEST_F(Mp4, StartingAgainWhenTheMediaEndsKeepsTheFileJustFinished)
{
    const com::RegKey key = com::RegKey::Create(HKEY_LOCAL_MACHINE, kSettingsKey);
    ASSERT_TRUE(key.WriteNumber(L"FileNameOfTime", 0));
    ControlHost host;
    StartWithPackets(host);
    InputPictures(host, 5);
    bool startedAgain = false;
    host.On("OnMP4Status", [&](const HostEvent& event) {
        // exchange hands back the old value, so the recording is started again once, however many
        // ready events follow. Without it, each end would start another one.
        if (event.text == kReady && !std::exchange(startedAgain, true))
            host.Call("StartMP4Conversion");
    });
    host.Call("StopPacketInput");
    ASSERT_TRUE(host.WaitForEvent(kRecording, 2));
    PumpFor(200ms);
    EXPECT_EQ(host.Number("MP4Status"), eAVIRecord);
    host.Call("StopMP4Conversion");
    // The second recording gets no picture. With a fixed name it aims at the same file, and must
    // not empty or replace it while it has nothing to write.
    EXPECT_THAT(PictureCounts(), ElementsAre(5));
}

TEST_F(Mp4, AFullDiskStopsItAndWarns)
{
    // A file system of 200 KB in place of the folder fills up within the 60 pictures.
    Output("mkdir out; mount -t tmpfs -o size=200k tmpfs out");
    ControlHost host{{.warnings = true}};
    const BoxWatcher boxes;
    StartWithPackets(host);
    InputPictures(host, 60);
    ASSERT_TRUE(PumpUntil([] { return !BoxWatcher::seen.empty(); }));
    EXPECT_EQ(host.Count(kReady), 1u);
    // What was written before the disk was full must still be a file that plays, since
    // PictureCounts checks that too.
    EXPECT_THAT(PictureCounts(), ElementsAre(Gt(10)));

    // Takes up more of the space, so that the second recording fails as well. It must warn again,
    // and with the same text.
    Output("head -c 20000 /dev/zero >out/filler");
    host.Call("StartMP4Conversion");
    ASSERT_TRUE(PumpUntil([] { return BoxWatcher::seen.size() == 2; }));
    EXPECT_THAT(BoxWatcher::seen, ElementsAre(kDiskFullText, kDiskFullText));
    EXPECT_EQ(host.Number("MP4Status"), eAVIStop);
}

TEST_F(Mp4, WhatCannotBeRecordedWarnsAndLeavesNoFile)
{
    ControlHost host{{.warnings = true}};
    const BoxWatcher boxes;
    StartWithPackets(host);
    // Forty equal bytes that make no H.263 picture: the recording has begun and fails on its
    // content. The second failure, below, comes from the prefix, before any content.
    Input(host, VideoPacket(CodecId::H263, Bytes(40, 1)));
    ASSERT_TRUE(host.WaitForEvent(kReady));
    host.Put("MP4Prefix", "..\\escape");
    host.Call("StartMP4Conversion");
    ASSERT_TRUE(PumpUntil([] { return BoxWatcher::seen.size() == 2; }));
    EXPECT_THAT(BoxWatcher::seen, ElementsAre(kFailedText, kFailedText));
    EXPECT_EQ(host.Number("MP4Status"), eAVIStop);
    EXPECT_THAT(FilesIn("out"), IsEmpty());
    // The prefix climbs one folder up from out, so a file that got through would lie here.
    EXPECT_THAT(FilesIn("."), IsEmpty());
}

// The host hears of a start that fails as of one that fails later, and a host without boxes hears of it all the same.
TEST_F(Mp4, AStartThatCannotBeginSaysSoAndFiresTheStateThatStays)
{
    const struct {
        const char* name;
        const char* prepare;
        const char* path;
        const char* prefix;
        // False gives fixed names, which the last case needs: its folder is called exactly what
        // the file would be.
        bool timedNames = true;
    } cases[] = {
        {"read-only folder", "mkdir ro; mount -t tmpfs -o ro tmpfs ro", "ro", "CLIP"},
        {"path of a file", "echo old >taken", "taken", "CLIP"},
        {"prefix that leaves the folder", "mkdir out", "out", "..\\escaped"},
        {"fixed name of a folder", "mkdir -p fixed/CLIP.mp4", "fixed", "CLIP", false},
    };
    for (const auto& [name, prepare, path, prefix, timedNames] : cases) {
        SCOPED_TRACE(name);
        Output(prepare);
        com::RegKey::Create(HKEY_LOCAL_MACHINE, kSettingsKey).WriteNumber(L"FileNameOfTime", timedNames);
        // The code, the events and the state must be the same without and with boxes; the box
        // itself is the one difference.
        for (const bool boxes : {false, true}) {
            ControlHost host{{.warnings = boxes}};
            const BoxWatcher watcher;
            host.Put("DecodeAV", false);
            ASSERT_EQ(host.Call("StartPacketInput", {eMediaAV}), 0);
            // Here the media runs before the recording is asked for, so the first ready event
            // belongs to the media and the second to the failed start.
            InputPictures(host, 1);
            ASSERT_TRUE(host.WaitForEvent(kReady));
            host.Put("MP4Path", path);
            host.Put("MP4Prefix", prefix);
            EXPECT_EQ(host.Call("StartMP4Conversion"), 1003);
            EXPECT_EQ(host.Count(kReady), 2u);
            EXPECT_EQ(host.Count(kRecording), 0u);
            EXPECT_EQ(host.Number("MP4Status"), eAVIStop);
            // A box that should not come needs time to show itself, or the check for none would
            // prove nothing.
            PumpFor(500ms);
            EXPECT_EQ(BoxWatcher::seen, boxes ? std::vector{kFailedText} : std::vector<std::string>{});
        }
        // Limited to plain files, because the last case leaves a folder with such a name.
        EXPECT_EQ(Output("find . -name '*.mp4' -type f"), "");
    }
    EXPECT_EQ(ReadText("taken"), "old\n");
}

TEST_F(Mp4, ARecordFolderRemovedWhileRecordingStopsItAndWarns)
{
    ControlHost host{{.warnings = true}};
    const BoxWatcher boxes;
    StartWithPackets(host);
    InputPictures(host, 3);
    // The file must exist before its folder is taken away, or the test would be about a start that
    // fails.
    ASSERT_TRUE(PumpUntil([] { return !FilesIn("out").empty(); }));
    Output("rm -rf out");
    const Bytes jpeg =
        EncodeFrames("-f lavfi -i testsrc2=s=160x120 -c:v mjpeg -strict unofficial -pix_fmt yuv420p", 1)[0];
    // Goes on where the three pictures at 0, 100 and 200 ms ended, and stops as soon as the
    // failure is reported. The pause in the loop lets time pass as the stamps do.
    for (uint32_t ms = 300; ms < 2500 && host.Count(kReady) == 0; ms += 100) {
        Input(host, VideoPacket(CodecId::Jpeg, jpeg, true, ms));
        PumpFor(100ms);
    }
    EXPECT_EQ(host.Count(kReady), 1u);
    EXPECT_EQ(host.Number("MP4Status"), eAVIStop);
    ASSERT_TRUE(PumpUntil([] { return !BoxWatcher::seen.empty(); }));
    EXPECT_THAT(BoxWatcher::seen, ElementsAre(kDiskFullText));
}

// A host may change its current folder at any time, if only by showing a file dialog: a recording into a relative
// folder goes on into the file that it opened.
TEST_F(Mp4, ARecordingIntoARelativeFolderOutlivesAChangeOfTheHostsFolder)
{
    ControlHost host;
    StartWithPackets(host);
    InputPictures(host, 3);
    ASSERT_TRUE(PumpUntil([] { return !FilesIn("out").empty(); }));
    // Kept because the checks at the end look for the relative folder out, which is found from
    // here alone.
    const std::filesystem::path home = std::filesystem::current_path();
    std::filesystem::create_directory("elsewhere");
    std::filesystem::current_path("elsewhere");
    const Bytes jpeg =
        EncodeFrames("-f lavfi -i testsrc2=s=160x120 -c:v mjpeg -strict unofficial -pix_fmt yuv420p", 1)[0];
    // 22 more pictures, at 300 to 2400 ms. With the three before them that makes 25, of which more
    // than 20 must be in the file.
    for (uint32_t ms = 300; ms < 2500; ms += 100) {
        Input(host, VideoPacket(CodecId::Jpeg, jpeg, true, ms));
        PumpFor(100ms);
    }
    std::filesystem::current_path(home);
    EXPECT_EQ(host.Count(kReady), 0u);
    EXPECT_EQ(host.Number("MP4Status"), eAVIRecord);
    EXPECT_EQ(host.Call("StopMP4Conversion"), 0);
    EXPECT_THAT(PictureCounts(), ElementsAre(Gt(20)));
}

TEST_F(Mp4, AFailureDoesNotStopTheNextRecording)
{
    ControlHost host;
    StartWithPackets(host);
    Input(host, VideoPacket(CodecId::H263, Bytes(40, 1)));
    host.Call("StopMP4Conversion");
    host.Call("StartMP4Conversion");
    // Lets whatever the bad packet set off come to its end, so that it cannot fall on the new
    // recording unseen.
    PumpFor(300ms);
    InputPictures(host, 3);
    EXPECT_EQ(host.Number("MP4Status"), eAVIRecord);
    host.Call("StopMP4Conversion");
    EXPECT_THAT(PictureCounts(), ElementsAre(3));
}

TEST_F(Mp4, APageCannotRecordToANetworkOrDevicePath)
{
    // The same folder as out, which is accepted below, but written as a device path. So it is the
    // form of the path that is refused, not the place.
    const std::string path = "\\\\?\\" + PlatformPath(ScratchPath("out"));
    ControlHost host{{.pageUrl = "http://127.0.0.1/page.html"}};
    host.Put("MP4Path", path);
    host.Call("StartMP4Conversion");
    EXPECT_EQ(host.Number("MP4Status"), eAVINone);
    host.Put("MP4Path", "out");
    host.Call("StartMP4Conversion");
    // No media has come yet: the name is taken as soon as the recording starts.
    EXPECT_THAT(FilesIn("out"), SizeIs(1));
}

TEST_F(Mp4, APageReplacesNoFile)
{
    // A fixed name makes the page's recording meet the user's file; a name made from the time
    // would avoid it.
    com::RegKey::Create(HKEY_LOCAL_MACHINE, kSettingsKey).WriteNumber(L"FileNameOfTime", 0);
    Output("mkdir out");
    WriteText("out/CLIP.mp4", "the user's film");
    {
        ControlHost page{{.pageUrl = "http://127.0.0.1/page.html"}};
        page.Put("MP4Path", "out");
        page.Put("DecodeAV", false);
        ASSERT_EQ(page.Call("StartPacketInput", {eMediaAV}), 0);
        EXPECT_EQ(page.Call("StartMP4Conversion"), 1003) << "the name is taken";
        // Sent after the refused start, to show that no recording begins late and reaches the
        // file.
        InputPictures(page, 3);
        page.Call("StopMP4Conversion");
    }
    EXPECT_EQ(ReadText("out/CLIP.mp4"), "the user's film");
    EXPECT_THAT(FilesIn("out"), SizeIs(1));

    // A host without a page address, with the same setting and the same name, may replace the
    // file. The page's control is gone by now, as its block has ended.
    ControlHost host;
    StartWithPackets(host);
    InputPictures(host, 3);
    host.Call("StopMP4Conversion");
    EXPECT_THAT(PictureCounts(), ElementsAre(3)) << "the host's fixed name replaces the file";
}

} // namespace
} // namespace korvane::test
