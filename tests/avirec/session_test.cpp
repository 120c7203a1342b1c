/*
 * Records pictures and sound through AviRec sessions and judges the finished files from outside,
 * by running ffmpeg and ffprobe on them or by reading their bytes. A test typically sets its
 * options, calls Start, feeds media with capture times in milliseconds and calls Stop before it
 * looks at the file, since the file is complete only then. The clock test steers the session's
 * host clock through the global hostMs. The tests of failing disks put a fault or a hook in place
 * for the length of a scope and record inside it.
 */
#include "avirec/recorder.h"
#include "support/file_faults.h"
#include "support/pitch.h"
#include "support/recording/judge.h"

#include <gmock/gmock.h>

#include <filesystem>

namespace korvane::test {
namespace {

using testing::ElementsAre;

// Returns the first colour byte of each picture's top left pixel, each followed by a space:
// pictures of grey 10 and 11 give "10 11 ". Passthrough keeps ffmpeg from repeating or dropping
// pictures to even out the rate, and od needs -v because it would otherwise fold equal rows into
// one asterisk, which would hide repeated pictures.
std::string GreyLevels(const std::string& path)
{
    return Output("ffmpeg -v quiet -i " + Quoted(path) +
                  " -an -vf crop=1:1:0:0 -fps_mode passthrough -pix_fmt rgb24 -f rawvideo - | od -An -v -tu1 -w3 | "
                  "awk '{ printf \"%s \", $1 }'");
}

TEST(AviSession, RowsOfAnyWidthAndBmpFilesKeepTheirPixels)
{
    // A row of 33 pixels takes 99 bytes, which is no multiple of four, so BMP pads it to 100. A
    // mix-up of packed and padded rows would slant the picture.
    Output("ffmpeg -v error -f lavfi -i testsrc=s=33x20 -frames:v 1 card.bmp");
    const std::string expected = Output("ffmpeg -v error -i card.bmp -pix_fmt bgr24 -f rawvideo -");
    // Flipped, so that the bottom row comes first as in a BMP file, but without its header and
    // without padding.
    std::string packed = Output("ffmpeg -v error -i card.bmp -vf vflip -pix_fmt bgr24 -f rawvideo -");
    Recorder recorder;
    ASSERT_EQ(recorder.Start(StartParam("card.avi")), kOk);
    EXPECT_EQ(recorder.Picture(0, 33, 20, ReadBytes("card.bmp")), kOk);
    EXPECT_EQ(recorder.Picture(100, 33, 20, AsBytes(packed)), kOk);
    // Raw pixels may happen to begin with the two letters that open a BMP file; they must still be
    // taken as pixels. The replacement changes packed itself, which is not used again.
    EXPECT_EQ(recorder.Picture(200, 33, 20, AsBytes(packed.replace(0, 2, "BM"))), kOk);
    ASSERT_EQ(recorder.Stop(), kOk);

    EXPECT_EQ(Complaints("card.avi"), "");
    EXPECT_EQ(AudioFacts("card.avi").codec, "");
    // The changed bytes open the bottom row, which the decoded picture has last: they stand at 19
    // * 33 * 3 = 1881.
    EXPECT_TRUE(Output("ffmpeg -v error -i card.avi -pix_fmt bgr24 -f rawvideo -") ==
                expected + expected + std::string{expected}.replace(19 * 33 * 3, 2, "BM"));
}

// The host's clock of the sessions that the test below makes.
uint64_t hostMs = 0;

// The camera's clock is set once, 20.55 s into a recording of 40 s by the host's clock (or 30.55 s, after the network
// held back 15 s and then delivered it at once); the file lasts those 40 s. A shorter stall of the network, from 10 s
// to 13 s, after which the media comes at once, is no step either.
TEST(AviSession, AClockStepLeavesTheFileAsLongAsTheTimeItCovers)
{
    constexpr int64_t kMinute = 60000, kStart = int64_t{kRecordingStart} * 1000;
    const struct {
        const char* what;
        int64_t beforeMs; // what the camera's clock reads at the start
        int64_t afterMs;  // and once it was set
        bool stalled = false;
    } cases[] = {
        {"forward 30 s", kStart, kStart + 30000},
        {"forward 10 min", kStart, kStart + 10 * kMinute},
        {"forward 29 min", kStart, kStart + 29 * kMinute},
        {"back 2 s", kStart, kStart - 2000},
        {"back 5 h", kStart, kStart - 300 * kMinute},
        {"from 1970 to 2 s ahead", 1000000, kStart + 2000},
        {"from 1970 to 30 s ahead", 1000000, kStart + 30000},
        {"forward 30 s after a stall", kStart, kStart + 30000, true},
    };
    const std::vector<int16_t> block = Tone(440, 8000, 160);
    const Bytes grey(32 * 24 * 3, 128);
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        // The lambda captures nothing and reads the global, so the loop below moves the session's
        // host clock by assigning hostMs.
        Recorder recorder{{.tickMs = [] { return hostMs; }}};
        ASSERT_EQ(recorder.Start(StartParam("step.avi")), kOk);
        for (uint32_t ms = 0; ms < 40000; ms += 20) {
            // Media captured during a stall arrives at the moment the stall ends, but keeps its
            // own capture time. At ms 12000 the host's clock reads 3613000 in the short stall and
            // 3625000 in the long one.
            hostMs = 3600000 + (test.stalled && ms >= 10000 && ms < 25000    ? 25000
                                : !test.stalled && ms >= 10000 && ms < 13000 ? 13000
                                                                             : ms);
            // Stamps media by the time of its capture, not of its arrival. Pictures run 300 ms
            // behind, so the two streams cross the step at different moments: at ms 20600 the
            // sound already has the new clock, while the picture, captured at 20300, still has the
            // old one.
            const auto at = [&](uint32_t captured) {
                const int64_t stamp =
                    (captured < (test.stalled ? 30550 : 20550) ? test.beforeMs : test.afterMs) + captured;
                return AviRecMedia{.seconds = static_cast<uint32_t>(stamp / 1000),
                                   .milliseconds = static_cast<uint32_t>(stamp % 1000)};
            };
            AviRecMedia sound = at(ms);
            // The data is given in bytes: 160 samples make 320 bytes, or 20 ms at 8000 Hz, which
            // is the step of the loop, so the sound has no gaps of its own.
            sound.data = {reinterpret_cast<const uint8_t*>(block.data()), block.size() * 2};
            sound.codec = CodecId::Aac;
            sound.sampleRate = 8000;
            sound.channels = 1;
            ASSERT_EQ(AviRec_InputPicture(recorder.session, AviRecKind::Audio, &sound), kOk);
            // Pictures arrive a little after their sound.
            if (ms % 100 == 0 && ms >= 300) {
                AviRecMedia picture = at(ms - 300);
                picture.data = grey;
                picture.width = 32;
                picture.height = 24;
                ASSERT_EQ(AviRec_InputPicture(recorder.session, AviRecKind::Picture, &picture), kOk);
            }
        }
        ASSERT_EQ(recorder.Stop(), kOk);
        EXPECT_EQ(Complaints("step.avi"), "");
        // A step taken at its word would make the case "forward 10 min" last about 640 s. The
        // tolerance is one second, here and for the sound.
        EXPECT_NEAR(VideoFacts("step.avi").seconds, 40, 1);
        // ffprobe gives no duration for sound in AVI; ffmpeg decodes it.
        EXPECT_NEAR(static_cast<double>(SoundOf("step.avi").size()), 40 * 8000, 8000);
    }
}

TEST(AviSession, SoundOfChangingShapeIsResampledWithoutClicks)
{
    Recorder recorder;
    TAviRecStartParam start = StartParam("tone.avi");
    start.flags = kAviRecSizeFromPicture;
    // The file's sound is mono at 16000 Hz, while the three tones below come in at other rates or
    // with two channels.
    start.audio = {1, 16000};
    ASSERT_EQ(recorder.Start(start), kOk);
    EXPECT_EQ(recorder.PlayTone(0, 1000, 8000), kOk);
    EXPECT_EQ(recorder.PlayTone(1000, 1000, 16000, 2), kOk);
    EXPECT_EQ(recorder.PlayTone(2000, 1000, 48000, 2), kOk);
    ASSERT_EQ(recorder.Stop(), kOk);

    EXPECT_EQ(SoundAviComplaints("tone.avi"), "");
    EXPECT_EQ(VideoFacts("tone.avi").codec, "");
    EXPECT_NEAR(PitchOf("ffmpeg -v error -i tone.avi -f wav -"), 440, 5);
    const std::vector<int16_t> sound = SoundOf("tone.avi");
    // Three tones of one second at 16000 Hz: nothing may be lost or added where the shape changes.
    ASSERT_EQ(sound.size(), 48000u);
    // Looks at each second by itself, from its sample 4 to its sample 15993, which leaves out the
    // joins between the tones.
    for (const size_t from : {0, 16000, 32000})
        EXPECT_LT(WorstKink(std::span{sound}.subspan(from + 4, 15990), 440, 16000), 600) << from;
}

TEST(AviSession, LimitsSplitIntoNumberedFilesAndReplaceNone)
{
    // The dot in the directory's name must not be taken for the start of a file extension when the
    // numbered names are made from "a.b/rec".
    Output("mkdir a.b");
    // Takes the first numbered name beforehand. The recording has to skip to (2) and leave this
    // text as it is.
    WriteText("a.b/rec(1).avi", "evidence");
    Recorder recorder;
    EXPECT_EQ(kOk, AviRec_SetOption(recorder.session, avirec_option::TimeLimit{1, true}));
    ASSERT_EQ(recorder.Start(StartParam("a.b/rec", 1)), kOk);
    for (uint32_t ms = 0; ms < 130000; ms += 1000) {
        ASSERT_EQ(recorder.Sound(ms, Tone(440, 8000, 8000)), kOk);
        ASSERT_EQ(recorder.Grey(ms), kOk);
    }
    AviRecFileSize size;
    ASSERT_EQ(AviRec_GetFileSize(recorder.session, &size), kOk);
    // The files are split every 60 s, so after 130 s the current one, the third, covers 10 s.
    EXPECT_EQ(size.milliseconds, 10000);
    ASSERT_EQ(recorder.Stop(), kOk);
    ASSERT_EQ(AviRec_GetFileSize(recorder.session, &size), kOk);
    EXPECT_EQ(size.bytes, 0u);
    EXPECT_EQ(ReadText("a.b/rec(1).avi"), "evidence");
    for (const auto& [name, seconds] : {std::pair{"a.b/rec", 60}, {"a.b/rec(2).avi", 60}, {"a.b/rec(3).avi", 10}}) {
        EXPECT_EQ(Complaints(name), "");
        // One picture comes each second, so the count of pictures equals the seconds that the file
        // covers.
        EXPECT_EQ(VideoFacts(name).packets, seconds);
        EXPECT_EQ(SoundOf(name).size(), 8000u * seconds);
    }

    Output("mkdir sized");
    EXPECT_EQ(kOk, AviRec_SetOption(recorder.session, avirec_option::SizeLimit{1000}));
    ASSERT_EQ(recorder.Start(StartParam("sized/rec.avi")), kOk);
    for (uint32_t index = 0; index < 50; ++index)
        ASSERT_EQ(recorder.Grey(100 * index), kOk);
    ASSERT_EQ(recorder.Stop(), kOk);
    // The bracket sorts before the dot, so the file that was written first is listed last.
    ASSERT_THAT(FilesIn("sized"), ElementsAre("sized/rec(1).avi", "sized/rec(2).avi", "sized/rec.avi"));
    int pictures = 0;
    for (const std::string& name : FilesIn("sized")) {
        EXPECT_LE(ReadBytes(name).size(), 51200u);
        pictures += VideoFacts(name).packets;
    }
    // Splitting loses no picture and writes none twice: the three files together hold the 50 that
    // were accepted.
    EXPECT_EQ(pictures, 50);
}

TEST(AviSession, SoundAloneSplitsAtTheTimeLimitAndALimitOfNothingIsNone)
{
    Output("mkdir sound");
    Recorder recorder;
    EXPECT_EQ(kOk, AviRec_SetOption(recorder.session, avirec_option::TimeLimit{1, true}));
    TAviRecStartParam start = StartParam("sound/rec.avi");
    // With no pictures at all, the sound by itself has to bring on the split.
    start.videoEnabled = false;
    ASSERT_EQ(recorder.Start(start), kOk);
    for (uint32_t ms = 0; ms < 130000; ms += 1000)
        ASSERT_EQ(recorder.Sound(ms, Tone(440, 8000, 8000)), kOk);
    ASSERT_EQ(recorder.Stop(), kOk);
    ASSERT_THAT(FilesIn("sound"), ElementsAre("sound/rec(1).avi", "sound/rec(2).avi", "sound/rec.avi"));
    for (const auto& [name, seconds] :
         {std::pair{"sound/rec.avi", 60}, {"sound/rec(1).avi", 60}, {"sound/rec(2).avi", 10}})
        EXPECT_EQ(SoundOf(name).size(), 8000u * seconds) << name;

    Output("mkdir unlimited");
    EXPECT_EQ(kOk, AviRec_SetOption(recorder.session, avirec_option::SizeLimit{1000}));
    // Zero takes back the limit set just before, and the next line does the same for the minute
    // set at the top. The 50 pictures that make three files under a size limit of 1000 then stay
    // in one.
    EXPECT_EQ(kOk, AviRec_SetOption(recorder.session, avirec_option::SizeLimit{0}));
    EXPECT_EQ(kOk, AviRec_SetOption(recorder.session, avirec_option::TimeLimit{0, true}));
    ASSERT_EQ(recorder.Start(StartParam("unlimited/rec.avi")), kOk);
    for (uint32_t index = 0; index < 50; ++index)
        ASSERT_EQ(recorder.Grey(100 * index), kOk);
    ASSERT_EQ(recorder.Stop(), kOk);
    EXPECT_THAT(FilesIn("unlimited"), ElementsAre("unlimited/rec.avi"));
}

TEST(AviSession, ANewFileBeginsBeforeTwoGigabytes)
{
    // One picture is 6220800 bytes, so 360 of them come to 2239488000, just past 2 GiB
    // (2147483648), and a second file is needed.
    const Bytes picture(1920 * 1080 * 3);
    const HollowWrites hollow{picture.size()};
    Recorder recorder;
    ASSERT_EQ(recorder.Start(StartParam("big.avi")), kOk);
    for (uint32_t index = 0; index < 360; ++index)
        ASSERT_EQ(recorder.Picture(100 * index, 1920, 1080, picture), kOk);
    ASSERT_EQ(recorder.Stop(), kOk);

    EXPECT_GT(hollow.BytesWritten(), uint64_t{1} << 31);
    EXPECT_THAT(std::filesystem::file_size("big.avi"),
                testing::AllOf(testing::Gt(2000u << 20), testing::Lt(2048u << 20)));
    const auto frames = [](const std::string& name) {
        // The error stream is joined to the output, so a warning printed ahead of the count makes
        // stoi throw and the test fail.
        return std::stoi(
            Output("ffprobe -v warning -show_entries stream=nb_frames -of csv=p=0 " + Quoted(name) + " 2>&1"));
    };
    EXPECT_EQ(frames("big.avi") + frames("big(1).avi"), 360);
}

// Returns the pictures that were accepted before the first failure, which must be reported.
int RecordUntilFailure(const std::string& name, Result& failure)
{
    Recorder recorder;
    failure = recorder.Start(StartParam(name));
    int accepted = 0;
    for (uint32_t index = 0; index < 4 && failure == kOk; ++index) {
        // Each picture gets a grey level of its own, from 10 to 13, by which the caller tells
        // which pictures survived.
        failure = recorder.Grey(100 * index, static_cast<uint8_t>(10 + index));
        accepted += failure == kOk;
        // A picture counts as accepted even if the sound that follows it fails.
        if (failure == kOk)
            failure = recorder.Sound(100 * index, Tone(440, 8000, 800));
    }
    // Stop runs whether or not something failed before, but its result counts only if nothing did,
    // so that the first failure is the one returned.
    if (const Result stopped = recorder.Stop(); failure == kOk)
        failure = stopped;
    return accepted;
}

TEST(AviSession, WhicheverOperationFailsWhatWasRecordedStaysPlayable)
{
    for (const FileFaultKind kind : {FileFaultKind::FailOnce, FileFaultKind::FailFromThenOn}) {
        // Moves the fault one file operation further in each round. The loop ends when a whole
        // recording is done before the fault strikes, so that each of its operations has failed
        // once.
        for (int index = 0;; ++index) {
            SCOPED_TRACE(index);
            const std::string name = std::to_string(static_cast<int>(kind)) + "-" + std::to_string(index) + ".avi";
            // Has to stand before the recording starts and live until Struck is asked.
            const FileFault fault{index, kind};
            Result failure = kOk;
            const int accepted = RecordUntilFailure(name, failure);
            if (!fault.Struck())
                break;
            // The first operation is the one that opens the file, so a fault there gives the code
            // for opening; any later one counts as a failed write.
            EXPECT_EQ(failure, index == 0 ? kAviRecErrOpen : kAviRecErrWrite);
            const bool diskStillWorks = kind == FileFaultKind::FailOnce;
            if (accepted == 0) {
                // If no picture was accepted and the disk works again, no file may stay behind. A
                // disk that goes on failing may also refuse the removal.
                EXPECT_FALSE(diskStillWorks && Exists(name));
                continue;
            }
            // The index may have taken the place of the last picture.
            const int kept = std::max(accepted - diskStillWorks, 1);
            // Each level takes three characters: with 3 pictures accepted and a disk that works
            // again, kept is 2 and the list has to begin with "10 11 ". More pictures may follow.
            EXPECT_THAT(GreyLevels(name), testing::StartsWith(std::string{"10 11 12 13 "}.substr(0, 3 * kept)));
            if (diskStillWorks) {
                EXPECT_EQ(Complaints(name), "");
            }
        }
    }
}

TEST(AviSession, OnAFullDiskTheIndexTakesThePlaceOfTheLastPictures)
{
    constexpr uint64_t kDiskBytes = 1000000;
    Recorder recorder;
    uint32_t accepted = 0;
    {
        // Refuses a write that would end beyond byte 1000000 and lets everything else through, so
        // that the index can still be written over pictures further forward.
        const ScopedFileHook disk{[](const FileCall& call) {
            return call.operation == FileOperation::Write && call.offset + call.size > kDiskBytes ? FileStatus::DiskFull
                                                                                                  : FileStatus::Ok;
        }};
        ASSERT_EQ(recorder.Start(StartParam("full.avi")), kOk);
        Result result = kOk;
        while ((result = recorder.Grey(100 * accepted)) == kOk)
            ++accepted;
        EXPECT_EQ(result, kAviRecErrWrite);
        // The failed write has ended the file, so the next picture finds none to go to.
        EXPECT_EQ(recorder.Grey(100 * accepted), kAviRecErrNoFile);
    }
    EXPECT_EQ(Complaints("full.avi"), "");
    EXPECT_NE(ReadText("full.avi").find("idx1"), std::string::npos);
    const StreamFacts video = VideoFacts("full.avi");
    EXPECT_EQ(video.frames, video.packets);
    // At most four of the accepted pictures may be given up for the index.
    EXPECT_GE(video.frames + 4u, accepted);
}

TEST(AviSession, BadInputGivesItsCodeAndTheFileGoesOn)
{
    Recorder recorder;
    EXPECT_EQ(recorder.Start(StartParam("")), kAviRecErrNoFileName);
    EXPECT_EQ(recorder.Start(StartParam("rec.avi", 0)), kErrBadArgument);
    EXPECT_EQ(recorder.Start({.frameRate = 10, .videoEnabled = true, .fileName = "rec.avi"}), kErrBadArgument);
    EXPECT_EQ(recorder.Start(StartParam("missing/rec.avi")), kAviRecErrOpen);
    const AviAudioFormat tooLong{.tag = 2, .extraSize = 81};
    EXPECT_EQ(AviRec_SetAudioFormat(recorder.session, &tooLong), kFailed);

    ASSERT_EQ(recorder.Start(StartParam("rec.avi")), kOk);
    ASSERT_EQ(recorder.Stop(), kOk);
    // A recording that was given no media leaves no file.
    EXPECT_FALSE(Exists("rec.avi"));

    ASSERT_EQ(recorder.Start(StartParam("rec.avi")), kOk);
    const std::vector<int16_t> block(160);
    EXPECT_EQ(recorder.Sound(0, block, 0), kAviRecErrAudioInput);
    EXPECT_EQ(recorder.Sound(0, block, 8000, 0), kAviRecErrAudioInput);
    EXPECT_EQ(recorder.Sound(0, block, 8000, 1, CodecId::DummyAudio), kAviRecErrAudioInput);
    // A picture of 32 x 24 needs 32 * 24 * 3 = 2304 bytes.
    EXPECT_EQ(recorder.Picture(0, 32, 24, Bytes(100)), kErrBadArgument);
    // The product of these sides is 2 to the power of 32, which wraps to 0 in 32 bits; the empty
    // data would then seem to have the right size.
    EXPECT_EQ(recorder.Picture(0, 0x10000, 0x10000, {}), kErrBadArgument);
    EXPECT_EQ(recorder.Grey(0, 7), kOk);
    // Released without a Stop: the file must be finished all the same and hold the one picture
    // that was accepted.
    IgnoreResult(AviRec_Release(&recorder.session));
    EXPECT_EQ(Complaints("rec.avi"), "");
    EXPECT_EQ(GreyLevels("rec.avi"), "7 ");
}

} // namespace
} // namespace korvane::test
