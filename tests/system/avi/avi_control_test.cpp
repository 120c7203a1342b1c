// AVI recording through the registered control.
#include "codecs/audio/signals.h"
#include "com/registry.h"
#include "support/camera/simulated_camera.h"
#include "support/host/box_watcher.h"
#include "support/host/control_host.h"
#include "support/pitch.h"
#include "support/recording/flash_and_beep.h"
#include "support/recording/judge.h"
#include "support/rtsp/rtsp_server.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <map>
#include <thread>

namespace korvane::test {
namespace {

using testing::ElementsAre;

constexpr wchar_t kSettingsKey[] = L"SOFTWARE\\Korvane\\Wdsdk0";

class AviControl : public testing::Test {
protected:
    // The settings lie in the registry and outlive a test. GoogleTest constructs the fixture anew
    // for each test, so none sees what an earlier one stored.
    AviControl() { com::RegKey::DeleteTree(HKEY_LOCAL_MACHINE, kSettingsKey); }

    static void RecordInto(ControlHost& host, const std::string& folder = "clips")
    {
        host.Put("AVIPath", PlatformPath(ScratchPath(folder)));
    }

    // Shows one packet before the recording starts, because the control must first reach eAVIStop.
    // That first picture is therefore in no file, and as the events are cleared before the start,
    // the log of a test begins with the change to recording. A failed ASSERT leaves only this
    // helper, not the test that called it.
    static void StartWithPackets(ControlHost& host, const Packet& first, EMediaType media = eMediaVideo)
    {
        RecordInto(host);
        ASSERT_EQ(host.Call("StartPacketInput", {media}), 0);
        Show(host, first);
        ASSERT_TRUE(PumpUntil([&] { return host.Number("AVIStatus") == eAVIStop; }));
        host.ClearEvents();
        ASSERT_EQ(host.Call("StartAVIConversion"), 0);
    }

    static void Input(ControlHost& host, const Packet& packet)
    {
        ASSERT_EQ(host.Call("InputMediaPacket", {packet.bytes.size(), packet.bytes}), 0);
    }

    // With NotifyVideoData set, the event follows the recording of its picture.
    static void Show(ControlHost& host, const Packet& picture)
    {
        host.Put("NotifyVideoData", true);
        // Counted before the input, so that the wait is for the event of this picture and not
        // satisfied by an earlier one.
        const size_t before = host.Count("OnNewVideo");
        Input(host, picture);
        ASSERT_TRUE(host.WaitForEvent("OnNewVideo", before + 1));
    }

    static Packet Card(uint32_t ms, Size size = {160, 120})
    {
        const ByteSpan jpeg = Pictures(size).info.Payload();
        return VideoPacket(CodecId::Jpeg, {jpeg.begin(), jpeg.end()}, true, ms);
    }

    static Packet Mpeg4Card(uint32_t ms)
    {
        // One key frame serves for all times. It needs no picture before it, so a file can begin
        // with any of these packets.
        static const Packet key = Mpeg4Cards({160, 120}, 1)[0];
        const ByteSpan frame = key.info.Payload();
        return VideoPacket(CodecId::Mpeg4, {frame.begin(), frame.end()}, true, ms);
    }

    static const Packet& Pictures(Size size)
    {
        // The key is the width alone, so sizes that are used together must differ in it, as
        // 160x120 and 240x160 do. A map keeps its elements in place, so the returned references
        // stay valid when another size is added.
        static std::map<int, Packet> cards;
        return cards.try_emplace(size.width, JpegCard(size)).first->second;
    }

    static std::vector<std::string> States(const ControlHost& host)
    {
        std::vector<std::string> log = host.Log();
        std::erase_if(log, [](const std::string& event) { return !event.starts_with("OnAVIStatus"); });
        return log;
    }

    // The pictures in each file of the folder, all of which must be valid and finished.
    static std::vector<int> PicturesInFiles(const std::string& folder = "clips")
    {
        std::vector<int> counts;
        for (const std::string& file : FilesIn(folder)) {
            EXPECT_EQ(Complaints(file), "") << file;
            // The index "idx1" follows the pictures in an AVI file, so its presence shows that the
            // file was closed properly. EXPECT is used because ASSERT cannot stand in a function
            // that returns a value.
            EXPECT_NE(ReadText(file).rfind("idx1"), std::string::npos) << file;
            counts.push_back(VideoFacts(file).packets);
        }
        return counts;
    }
};

TEST_F(AviControl, DefaultSettingsRecordAnRtspStreamUntilTheDisconnect)
{
    const RtspServer server;
    ControlHost host;
    RecordInto(host, "clips/made/on/demand");
    host.Put("DarwinConnection", true);
    host.Put("Url", server.Url());
    host.Put("TitleBarColor", RGB(0, 0, 160));
    // There is no connection yet, but the start is accepted and takes effect once the stream is
    // there. That is why the expected states go from 1 to 2 without a second call.
    EXPECT_EQ(host.Call("StartAVIConversion"), 0);
    ASSERT_TRUE(host.ConnectAndAwaitVideo());
    ASSERT_TRUE(host.WaitForEvent("OnAVIStatus(2)"));
    ASSERT_TRUE(host.WaitForEvent("OnNewVideo", host.Count("OnNewVideo") + 30));
    host.Call("Disconnect");
    // The expected states end with 1, so the further change to eAVINone brings no event and has to
    // be polled.
    ASSERT_TRUE(PumpUntil([&] { return host.Number("AVIStatus") == eAVINone; }));
    EXPECT_THAT(States(host), ElementsAre("OnAVIStatus(1)", "OnAVIStatus(2)", "OnAVIStatus(1)"));

    ASSERT_THAT(PicturesInFiles("clips/made/on/demand"), ElementsAre(testing::Ge(10)));
    const std::string file = FilesIn("clips/made/on/demand")[0];
    EXPECT_THAT(file, testing::ContainsRegex("/CLIP_20\\d\\d\\d\\d\\d\\d-\\d\\d\\d\\d\\d\\d\\.avi$"));
    EXPECT_NEAR(PitchOf("ffmpeg -v error -i " + file + " -ar 8000 -f wav -"), 440, 10);
    Output("ffmpeg -v error -ss 1 -i " + file + " -frames:v 1 frame.png");
    const Picture frame = Picture::OfFile("frame.png");
    ASSERT_EQ(frame.width, 176);
    // The title bar must be part of the recorded picture: of the 176 x 16 = 2816 pixels in the top
    // rows, more than 1000 must count as the colour set above.
    EXPECT_GT(frame.Cropped({0, 0, 176, 16}).CountOf(RGB(0, 0, 160)), 1000u);
}

TEST_F(AviControl, AStreamOfAFileIsRecordedAtItsOwnPace)
{
    // With `recording` set, the server's pipeline has no live source, so the stream has a range
    // like a file. The recording must still take as long as the six seconds that it ran.
    const RtspServer server{{.recording = true}};
    ControlHost host;
    RecordInto(host);
    host.Put("DarwinConnection", true);
    host.Put("Url", server.Url());
    ASSERT_TRUE(host.ConnectAndAwaitVideo() && PumpUntil([&] { return host.Number("AVIStatus") == eAVIStop; }));
    EXPECT_EQ(host.Call("StartAVIConversion"), 0);
    PumpFor(6s);
    EXPECT_EQ(host.Call("StopAVIConversion"), 0);

    ASSERT_THAT(FilesIn("clips"), testing::SizeIs(1));
    const std::string file = FilesIn("clips")[0];
    EXPECT_EQ(Complaints(file), "");
    EXPECT_NEAR(VideoFacts(file).seconds, 6, 0.6);
    // Samples divided by the rate give seconds: 96000 samples at 16000 Hz are 6 s.
    EXPECT_NEAR(static_cast<double>(SoundOf(file).size()) / AudioFacts(file).sampleRate, 6, 0.6);
}

TEST_F(AviControl, FlashesAndBeepsStayInStep)
{
    const std::vector<Packet> packets = FlashAndBeep(CodecId::Jpeg);
    ControlHost host;
    host.Put("PlayMute", true); // a speaker would refuse sound that comes faster than it plays
    StartWithPackets(host, Card(0), eMediaAV);
    for (const Packet& packet : packets)
        Input(host, packet);
    const auto pictures = std::ranges::count_if(packets, [](const Packet& p) { return IsVideoCodec(p.info.codec); });
    // The packets went in without a wait for each picture, so the stop has to wait until all are
    // through. StartWithPackets cleared the events, so the count starts at zero, and its Show left
    // NotifyVideoData on, so each event comes after its picture was recorded.
    ASSERT_TRUE(host.WaitForEvent("OnNewVideo", pictures));
    EXPECT_EQ(host.Call("StopAVIConversion"), 0);

    ASSERT_THAT(PicturesInFiles(), ElementsAre(pictures));
    EXPECT_EQ(OutOfStep(FilesIn("clips")[0]), "");
}

// The camera's clock is set on in the middle of six seconds that the host plays in time. A step past a minute also
// begins a file.
TEST_F(AviControl, AClockStepLeavesFilesAsLongAsTheTimeTheyCover)
{
    for (const auto& [stepMs, files] : {std::pair{30000u, 1u}, {600000u, 2u}}) {
        SCOPED_TRACE(stepMs);
        // Both rounds use the same folder, and the files of the first would be counted in the
        // second.
        Output("rm -rf clips");
        ControlHost host;
        StartWithPackets(host, Card(0));
        for (uint32_t i = 1; i < 60; ++i) {
            PumpFor(100ms);
            // With the step of 30000, the stamps go from 2900 at picture 29 to 33000 at picture
            // 30, though only 100 ms pass. Taken literally they would make about 36 s of film,
            // where 6 s are expected.
            Show(host, Card(i * 100 + (i < 30 ? 0 : stepMs)));
        }
        EXPECT_EQ(host.Call("StopAVIConversion"), 0);
        ASSERT_EQ(PicturesInFiles().size(), files);
        double seconds = 0;
        for (const std::string& file : FilesIn("clips"))
            seconds += VideoFacts(file).seconds;
        EXPECT_NEAR(seconds, 6, 0.5);
    }
}

TEST_F(AviControl, LimitsANewSizeAndAClockStepEachBeginAFileAndReplaceNone)
{
    const com::RegKey settings = com::RegKey::Create(HKEY_LOCAL_MACHINE, kSettingsKey);
    // Turns off names made from the time, so that the files get the predictable names CLIP.avi,
    // CLIP01.avi and so on.
    settings.WriteNumber(L"FileNameOfTime", 0);
    // The host's AVIPath holds for every file, not only the first.
    const std::string stored = PlatformPath(ScratchPath("stored"));
    settings.WriteText(L"AVIPath", {stored.begin(), stored.end()});
    ControlHost host;
    host.Put("AutoAVISettings", false);
    host.Put("AVIVideoFrameRate", 1);
    host.Put("AVIMaxFileSize", -1);
    host.Put("AVIMaxFileTimeLength", 2);
    StartWithPackets(host, Card(0), eMediaAV); // and no sound comes
    const auto show = [&](uint32_t fromSecond, uint32_t count, Size size = {160, 120}) {
        for (uint32_t second = fromSecond; second < fromSecond + count; ++second)
            Show(host, Card(1000 * second, size));
    };
    show(100, 8);
    show(50, 3);
    host.Put("AVIMaxFileTimeLength", 0);
    host.Put("AVIMaxFileSize", 100000);
    show(53, 7, {240, 160});
    EXPECT_EQ(host.Call("StopAVIConversion"), 0);

    EXPECT_THAT(FilesIn("clips"), ElementsAre("clips/CLIP.avi", "clips/CLIP01.avi", "clips/CLIP02.avi",
                                              "clips/CLIP03.avi", "clips/CLIP04.avi"));
    // No picture is lost at a change of file: 6 + 2 are the eight from second 100 on, 3 are those
    // from second 50 on, and 5 + 2 are the seven of the new size.
    EXPECT_THAT(PicturesInFiles(), ElementsAre(6, 2, 3, 5, 2));
    EXPECT_THAT(FilesIn("stored"), testing::IsEmpty());
    EXPECT_EQ(VideoFacts("clips/CLIP03.avi").width, 240);
    // Of the four changes of file, only one shows as a stop and a new start. The others pass
    // without an event.
    EXPECT_THAT(States(host), ElementsAre("OnAVIStatus(2)", "OnAVIStatus(1)", "OnAVIStatus(2)", "OnAVIStatus(1)"));
}

// Five pictures a second.
TEST_F(AviControl, ACodecOrAClockChangeBeginsAFileButAFlappingCameraNotOneForEachPicture)
{
    com::RegKey::Create(HKEY_LOCAL_MACHINE, kSettingsKey).WriteNumber(L"FileNameOfTime", 0);
    ControlHost host;
    host.Put("AutoAVISettings", false);
    host.Put("AVIVideoFrameRate", 5);
    StartWithPackets(host, Card(0));
    uint32_t ms = 1000;
    // The callbacks read `ms` by reference when each picture is made, and it moves on by 200 after
    // each. The stamps therefore continue from one call to the next.
    const auto show = [&](int count, auto picture) {
        for (int index = 0; index < count; ++index, ms += 200)
            Show(host, picture(index));
    };
    show(10, [&](int) { return Card(ms); });
    show(10, [&](int) { return Mpeg4Card(ms); });
    ms += 3600000; // without a time limit
    show(10, [&](int) { return Mpeg4Card(ms); });
    show(15, [&](int index) { return index % 2 ? Mpeg4Card(ms) : Card(ms); });
    show(10, [&](int index) { return Card(index % 2 ? ms - 3600000 : ms); });
    EXPECT_EQ(host.Call("StopAVIConversion"), 0);

    // The three steady runs fill a file of 10 each. The 25 pictures after them alternate in codec
    // or in clock, yet they give five files and not one for each change.
    EXPECT_THAT(PicturesInFiles(), ElementsAre(10, 10, 10, 5, 5, 6, 5, 4));
    EXPECT_EQ(VideoFacts("clips/CLIP01.avi").width, 160);
    EXPECT_THAT(States(host), ElementsAre("OnAVIStatus(2)", "OnAVIStatus(1)"));
}

// Sound at 16000 Hz, in blocks of 16 AAC frames or of one G.722.1 frame.
TEST_F(AviControl, PicturesMayPauseWhileTheSoundGoesOnButANewSoundCodecBeginsAFile)
{
    const std::vector<Bytes> aac = AacTone(440, 16000, 1, 1);
    // A G.722.1 frame at 24 kbit/s takes 60 bytes for 20 ms, which is why the stamps below advance
    // by 20.
    const std::vector<Bytes> g7221 = SplitEvery(Vector("g7221-24k.bit"), 60);
    ControlHost host;
    host.Put("PlayMute", true);
    host.Put("AutoAVISettings", false);
    host.Put("AVIVideoFrameRate", 5);
    StartWithPackets(host, Card(0), eMediaAV);
    Show(host, Card(200));
    // A block is 16 x 1024 samples, or 1.024 s at 16000 Hz, so 70 blocks reach 71.68 s. The next
    // picture comes at 72 s, after a gap of more than a minute that must not begin a file.
    for (uint32_t ms = 0; ms < 70 * 1024; ms += 1024)
        Input(host, AudioPacket(CodecId::Aac, 16000, {aac.begin(), aac.begin() + 16}, ms));
    Show(host, Card(72000));
    for (uint32_t frame = 0; frame < 50; ++frame)
        Input(host, AudioPacket(CodecId::G7221, 16000, {g7221[frame]}, 72000 + 20 * frame));
    Show(host, Card(73000));
    EXPECT_EQ(host.Call("StopAVIConversion"), 0);

    // The first file has the pictures of 200 and 72000 ms and lasts until 73 s, past the change of
    // codec at 72 s. The second has the picture of 73000 ms alone, and no sound.
    ASSERT_THAT(PicturesInFiles(), ElementsAre(2, 1));
    const std::vector<std::string> files = FilesIn("clips");
    EXPECT_NEAR(static_cast<double>(SoundOf(files[0]).size()) / AudioFacts(files[0]).sampleRate, 73, 0.3);
    EXPECT_NEAR(VideoFacts(files[0]).seconds, 73, 0.3);
    EXPECT_EQ(AudioFacts(files[1]).codec, "");
}

// Sound in blocks of 1.024 s, and a time limit of 5 s.
TEST_F(AviControl, SoundKeepsTheFilesWithinTheirLimitsWhenThePicturesStayAway)
{
    com::RegKey::Create(HKEY_LOCAL_MACHINE, kSettingsKey).WriteNumber(L"FileNameOfTime", 0);
    const std::vector<Bytes> aac = AacTone(440, 16000, 1, 1);
    ControlHost host;
    host.Put("PlayMute", true);
    host.Put("AutoAVISettings", false);
    host.Put("AVIVideoFrameRate", 5);
    host.Put("AVIMaxFileTimeLength", 5);
    StartWithPackets(host, Card(0), eMediaAV);
    Show(host, Card(200));
    for (uint32_t ms = 0; ms < 40 * 1024; ms += 1024)
        Input(host, AudioPacket(CodecId::Aac, 16000, {aac.begin(), aac.begin() + 16}, ms));
    PumpFor(std::chrono::milliseconds{500});
    EXPECT_EQ(host.Call("StopAVIConversion"), 0);

    // The pictures are given 10 s to come back. Sound from before the first picture is not recorded.
    const std::vector<std::string> files = FilesIn("clips");
    double total = 0;
    for (const std::string& file : files) {
        // Only the first file has a picture. The later ones hold nothing but sound and need the
        // check made for such files.
        EXPECT_EQ(file == files[0] ? Complaints(file) : SoundAviComplaints(file), "") << file;
        const double seconds = static_cast<double>(SoundOf(file).size()) / AudioFacts(file).sampleRate;
        EXPECT_LT(seconds, file == files[0] ? 10.1 : 5.1) << file;
        total += seconds;
    }
    EXPECT_GE(files.size(), 7u);
    // 40 blocks of 1.024 s are 40.96 s, less the 0.2 s before the first picture. The sum shows
    // that no sound is lost or doubled between the files.
    EXPECT_NEAR(total, 40.76, 0.2);
}

TEST_F(AviControl, TheHostNamesItsFilesButAPageOnlyAsAvi)
{
    const std::vector<Bytes> tone = AacTone(440, 16000, 1, 1);
    Output("mkdir named");
    WriteText("named/taken.avi", "the user's film");
    // A new name with the right ending is accepted. One with another ending and one that already
    // exists must both be refused, which shows as a second change to status 1.
    for (const std::string name : {"door.avi", "start.bat", "taken.avi"}) {
        ControlHost host{{.pageUrl = "http://127.0.0.1/index.html"}};
        host.On("OnRequestAVIFileName",
                [&](const HostEvent&) { host.Put("AVIFilePathName", PlatformPath(ScratchPath("named/" + name))); });
        host.Put("AVIManualNaming", true);
        host.Put("PlayMute", true);
        ASSERT_EQ(host.Call("StartPacketInput", {eMediaAudio}), 0);
        Input(host, AudioPacket(CodecId::Aac, 16000, {tone[0]}));
        ASSERT_TRUE(host.WaitForEvent("OnAVIStatus(1)"));
        host.Call("StartAVIConversion");
        // The packet shown before the start covers 1024 samples, or 64 ms at 16000 Hz, so this one
        // follows it without a gap.
        Input(host, AudioPacket(CodecId::Aac, 16000, tone, 64));
        EXPECT_EQ(host.Count("OnRequestAVIFileName([2023,11,14,22,13,20])"), 1u);
        if (name != "door.avi") {
            EXPECT_TRUE(host.WaitForEvent("OnAVIStatus(1)", 2));
        }
    }
    // The hosts are gone by now, and with the end of its host the recording into door.avi was
    // finished too, although nothing stopped it.
    ASSERT_THAT(FilesIn("named"), ElementsAre("named/door.avi", "named/taken.avi"));
    EXPECT_EQ(ReadText("named/taken.avi"), "the user's film");
    EXPECT_EQ(SoundAviComplaints("named/door.avi"), "");
    EXPECT_EQ(SoundOf("named/door.avi").size(), 1024 * tone.size());
}

TEST_F(AviControl, TheHostMayDestroyTheWindowWhenAskedForAName)
{
    const std::vector<Bytes> tone = AacTone(440, 16000, 1, 1);
    // Once a picture and once sound is the input that makes the control ask for a name. In both
    // cases the window goes away inside the event handler, while the control is still busy with
    // that input.
    for (const Packet& packet : {Card(1000), AudioPacket(CodecId::Aac, 16000, {tone[0]}, 1000)}) {
        ControlHost host;
        host.Put("AVIManualNaming", true);
        host.On("OnRequestAVIFileName", [&](const HostEvent&) { host.Destroy(); });
        StartWithPackets(host, Card(0), eMediaAV);
        Input(host, packet);
        EXPECT_TRUE(host.WaitForEvent("OnRequestAVIFileName"));
    }
}

TEST_F(AviControl, TheTimeOutAndTheEndOfTheWindowFinishTheFile)
{
    SimulatedCamera camera{"--family 2k --fps 5"};
    ControlHost host;
    RecordInto(host);
    host.Put("ServerModelType", esrv2KServer);
    host.Put("Url", camera.Url("/video.mjpg"));
    host.Put("AVIRecordTimeout", 1);
    // Nobody answers, so the names are automatic.
    host.Put("AVIManualNaming", true);
    ASSERT_TRUE(host.ConnectAndAwaitVideo());
    ASSERT_TRUE(host.WaitForEvent("OnAVIStatus(1)"));
    host.Call("StartAVIConversion");
    // The first status 1 came with the connection. The second can only come from the time-out, as
    // nobody calls for a stop.
    ASSERT_TRUE(host.WaitForEvent("OnAVIStatus(1)", 2));

    host.Put("AVIRecordTimeout", 0);
    host.Call("StartAVIConversion");
    // Ten pictures at 5 fps take about 2 s, longer than the earlier limit of 1 s, so a recording
    // that still runs shows that 0 means no limit.
    ASSERT_TRUE(host.WaitForEvent("OnNewVideo", host.Count("OnNewVideo") + 10));
    EXPECT_EQ(host.Number("AVIStatus"), eAVIRecord);
    EXPECT_EQ(host.Count("OnRequestAVIFileName"), 2u);
    host.Destroy();
    EXPECT_THAT(PicturesInFiles(), ElementsAre(testing::Ge(1), testing::Ge(1)));
}

TEST_F(AviControl, AFullDiskStopsTheRecordingAndLeavesItPlayable)
{
    // A small file system mounted over the folder fills up after a few pictures. It needs the
    // right to mount, and it must be unmounted only after the files have been read.
    Output("mkdir clips && mount -t tmpfs -o size=200k none clips");
    ControlHost host{{.warnings = true}};
    const BoxWatcher boxes;
    StartWithPackets(host, Card(0));
    for (uint32_t second = 1; second <= 5; ++second)
        Show(host, Card(1000 * second));
    EXPECT_TRUE(host.WaitForEvent("OnAVIStatus(1)"));
    EXPECT_THAT(PicturesInFiles(), ElementsAre(3));
    // The host is told, once.
    ASSERT_TRUE(PumpUntil([] { return !BoxWatcher::seen.empty(); }));
    // Gives a second box time to appear, which the exact comparison below would then catch.
    PumpFor(std::chrono::milliseconds{500});
    EXPECT_THAT(BoxWatcher::seen, ElementsAre("Warning: Recording failed!"));
    Output("umount clips");
}

// The start says so when no file can be made, and makes the folder of a name that the host gives.
TEST_F(AviControl, AStartThatCannotNameAFileSaysSoAndAHostsFolderIsMade)
{
    const com::RegKey settings = com::RegKey::Create(HKEY_LOCAL_MACHINE, kSettingsKey);
    // Prepares both failures: no folder can be made below "taken", which is a file, and the fixed
    // name CLIP.avi cannot be opened in "fixed", where a folder bears it.
    Output("echo old >taken; mkdir -p fixed/CLIP.avi");
    for (const auto& [name, folder, timedNames] :
         {std::tuple{"folder below a file", "taken/clips", true}, {"fixed name of a folder", "fixed", false}}) {
        SCOPED_TRACE(name);
        settings.WriteNumber(L"FileNameOfTime", timedNames);
        ControlHost host{{.warnings = true}};
        const BoxWatcher boxes;
        RecordInto(host, folder);
        ASSERT_EQ(host.Call("StartPacketInput", {eMediaVideo}), 0);
        Show(host, Card(0));
        ASSERT_TRUE(PumpUntil([&] { return host.Number("AVIStatus") == eAVIStop; }));
        host.ClearEvents();
        EXPECT_EQ(host.Call("StartAVIConversion"), 1003);
        // The failed start reports status 1 although 2 never came, so a host that follows the
        // events alone learns of it.
        EXPECT_THAT(States(host), ElementsAre("OnAVIStatus(1)"));
        EXPECT_EQ(host.Number("AVIStatus"), eAVIStop);
        ASSERT_TRUE(PumpUntil([] { return !BoxWatcher::seen.empty(); }));
        EXPECT_THAT(BoxWatcher::seen, ElementsAre("Warning: Recording failed!"));
    }
    // Neither failure may leave traces: the file in the way keeps its text, and no file lies below
    // "fixed".
    EXPECT_EQ(ReadText("taken"), "old\n");
    EXPECT_EQ(Output("find fixed -type f"), "");

    ControlHost host;
    host.Put("AVIManualNaming", true);
    host.On("OnRequestAVIFileName",
            [&](const HostEvent&) { host.Put("AVIFilePathName", PlatformPath(ScratchPath("made/here/door.avi"))); });
    StartWithPackets(host, Card(0));
    Show(host, Card(1000));
    Show(host, Card(2000));
    EXPECT_EQ(host.Call("StopAVIConversion"), 0);
    EXPECT_THAT(States(host), ElementsAre("OnAVIStatus(2)", "OnAVIStatus(1)"));
    EXPECT_THAT(PicturesInFiles("made/here"), ElementsAre(2));
}

TEST_F(AviControl, ARecordFolderRemovedWhileRecordingStopsItAndWarns)
{
    ControlHost host{{.warnings = true}};
    const BoxWatcher boxes;
    StartWithPackets(host, Card(0));
    Show(host, Card(1000));
    ASSERT_THAT(FilesIn("clips"), testing::SizeIs(1));
    // On a Unix file system an open file outlives the removal of its name, and writes to it still
    // succeed. The stop therefore cannot rely on a write that fails.
    Output("rm -rf clips");
    // Allows the control up to six rounds of 300 ms and a picture each to notice, and ends as soon
    // as it has.
    for (uint32_t second = 2; second < 8 && host.Number("AVIStatus") == eAVIRecord; ++second) {
        PumpFor(std::chrono::milliseconds{300});
        Show(host, Card(1000 * second));
    }
    EXPECT_THAT(States(host), ElementsAre("OnAVIStatus(2)", "OnAVIStatus(1)"));
    ASSERT_TRUE(PumpUntil([] { return !BoxWatcher::seen.empty(); }));
    EXPECT_THAT(BoxWatcher::seen, ElementsAre("Warning: Recording failed!"));
}

// A host may change its current folder at any time, if only by showing a file dialog: a recording into a relative
// folder goes on into the file that it opened.
TEST_F(AviControl, ARecordingIntoARelativeFolderOutlivesAChangeOfTheHostsFolder)
{
    ControlHost host;
    // The relative path is the point here, so the steps of StartWithPackets are repeated with it
    // instead of the absolute path that RecordInto sets.
    host.Put("AVIPath", "clips");
    ASSERT_EQ(host.Call("StartPacketInput", {eMediaVideo}), 0);
    Show(host, Card(0));
    ASSERT_TRUE(PumpUntil([&] { return host.Number("AVIStatus") == eAVIStop; }));
    host.ClearEvents();
    ASSERT_EQ(host.Call("StartAVIConversion"), 0);
    Show(host, Card(1000));
    const std::filesystem::path home = std::filesystem::current_path();
    std::filesystem::create_directory("elsewhere");
    // The current folder belongs to the whole process, so this moves it for the control as well.
    // It has to be set back before the files are looked up, since "clips" is relative for the test
    // too.
    std::filesystem::current_path("elsewhere");
    for (uint32_t second = 2; second < 6; ++second) {
        PumpFor(std::chrono::milliseconds{300});
        Show(host, Card(1000 * second));
    }
    std::filesystem::current_path(home);
    EXPECT_EQ(host.Number("AVIStatus"), eAVIRecord);
    EXPECT_EQ(host.Call("StopAVIConversion"), 0);
    EXPECT_THAT(States(host), ElementsAre("OnAVIStatus(2)", "OnAVIStatus(1)"));
    EXPECT_THAT(PicturesInFiles(), ElementsAre(testing::Ge(5)));
}

// Presses a button of the dialog that shows one, once it is there.
std::jthread Answer(int button)
{
    // The chooser does not return while its dialog is open, so the button has to be pressed from
    // another thread.
    return std::jthread{[=] {
        WaitUntil([=] {
            // Passing the last window found continues the search behind it, so all top-level
            // windows of the standard dialog class "#32770" are tried until one shows the button.
            // When none does, WaitUntil tries again.
            for (HWND dialog = nullptr; (dialog = FindWindowExA(nullptr, dialog, "#32770", nullptr));) {
                if (IsWindowVisible(GetDlgItem(dialog, button)))
                    return PostMessageA(dialog, WM_COMMAND, button, 0) != FALSE;
            }
            return false;
        });
    }};
}

TEST_F(AviControl, TheChoosersSaveAChoiceUnlessCancelled)
{
    const auto stored = [](const wchar_t* child, const wchar_t* value) {
        const auto key = com::RegKey::Open(HKEY_LOCAL_MACHINE, kSettingsKey + std::wstring{L"\\"} + child);
        // A missing value counts as zero, so "nothing stored" and "stored as zero" are the same
        // here.
        return key.ReadNumber(value).value_or(0) != 0;
    };
    ControlHost host{{.window = false}};
    // The control has no window yet, and the chooser refuses with 1212 instead of opening a
    // dialog. After Activate the same call works.
    EXPECT_EQ(host.Call("ChooseAVIVideoCompressor", {"Pick one"}), 1212);
    host.Activate();
    for (const auto& [method, key, value] : {std::tuple{"ChooseAVIVideoCompressor", L"VideoCompressor", L"fccType"},
                                             {"ChooseAVIAudioCompressor", L"AudioCompressor", L"FormatTag"}}) {
        // Cancel has to come first: after an OK the value would be in the registry already, and
        // the check that a cancelled dialog stores nothing would fail.
        for (const int button : {IDCANCEL, IDOK}) {
            // Must start before the call, which blocks until the button is pressed. The jthread
            // joins at the end of each round, so no late press can hit the next dialog.
            const std::jthread user = Answer(button);
            EXPECT_EQ(host.Call(method, {"Pick one"}), 0);
            EXPECT_EQ(stored(key, value), button == IDOK) << method;
        }
    }
}

} // namespace
} // namespace korvane::test
