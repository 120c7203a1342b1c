// Received frames into MP4 files, as ffmpeg reads them.
#include "control/mp4_recording/mp4_recorder.h"

#include "codecs/audio/signals.h"
#include "support/file_faults.h"
#include "support/process.h"
#include "support/recording/flash_and_beep.h"
#include "support/recording/judge.h"

#include <gmock/gmock.h>

#include <map>
#include <numeric>

namespace korvane::test {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using Stream = std::multimap<uint32_t, Packet>;

// A key frame begins every ten pictures.
Stream Pictures(CodecId codec, uint32_t count, uint32_t startMs = 0, const std::string& size = "96x64",
                double rate = 10, const std::string& options = "")
{
    const std::string encoder = codec == CodecId::Jpeg    ? "mjpeg -strict unofficial -pix_fmt yuv420p"
                                : codec == CodecId::Mpeg4 ? "mpeg4 -g 10 -sc_threshold 1000000000"
                                                          : "libx264 -g 10 -bf 0 -sc_threshold 0 -slices 2";
    const std::vector<Bytes> frames =
        EncodeFrames("-f lavfi -i testsrc2=s=" + size + " -c:v " + encoder + " " + options, 10);
    Stream stream;
    for (uint32_t i = 0; i < count; ++i) {
        const auto ms = startMs + static_cast<uint32_t>(i * 1000 / rate);
        stream.emplace(ms, VideoPacket(codec, frames[i % 10], codec == CodecId::Jpeg || i % 10 == 0, ms));
    }
    return stream;
}

struct Sound {
    CodecId codec = CodecId::None;
    uint32_t rate = 8000;
    std::vector<Bytes> frames;
    uint32_t frameSamples = 1024;
    uint32_t framesPerPacket = 1;
    uint8_t statedChannels = 0;

    // The whole packets that fit.
    Stream Packets(uint32_t lengthMs, uint32_t startMs = 0) const
    {
        Stream stream;
        const auto timeOf = [&](size_t frame) { return static_cast<uint32_t>(frame * frameSamples * 1000 / rate); };
        for (size_t at = 0; !frames.empty() && timeOf(at + framesPerPacket) <= lengthMs; at += framesPerPacket) {
            std::vector<Bytes> some;
            for (size_t i = at; i < at + framesPerPacket; ++i)
                some.push_back(frames[i % frames.size()]);
            Packet packet = AudioPacket(codec, rate, some, startMs + timeOf(at));
            packet.info.channels = statedChannels;
            stream.emplace(startMs + timeOf(at), packet);
        }
        return stream;
    }
};

Sound Aac(uint32_t rate, uint32_t channels, uint32_t framesPerPacket = 1)
{
    return {CodecId::Aac, rate, AacTone(440, rate, channels, 1), 1024, framesPerPacket};
}

// With RTP's "more frames follow" in each header, as servers send it.
Sound Amr(uint32_t framesPerPacket)
{
    std::vector<Bytes> frames = SplitAmrFile(ReadBytes(AmrFile(7)));
    std::erase_if(frames, [](const Bytes& frame) { return frame[0] != 0x3C; });
    for (Bytes& frame : frames)
        frame[0] |= 0x80;
    return {CodecId::Samr, 8000, frames, 160, framesPerPacket};
}

Sound G711(CodecId codec)
{
    const std::string law = codec == CodecId::G711U ? "mulaw" : "alaw";
    const std::string tone = Output("ffmpeg -v error -f lavfi -i sine=f=400:r=8000:d=1 -f " + law + " -");
    return {codec, 8000, SplitEvery(AsBytes(tone), 160), 160, 2};
}

Stream operator+(Stream one, Stream other)
{
    one.merge(other);
    return one;
}

// The camera's clock is set by `stepMs` at that time of the host's; a stream's keys are the host's milliseconds.
Stream ClockSet(Stream stream, uint32_t atMs, int64_t stepMs)
{
    for (auto& [ms, packet] : stream) {
        if (ms < atMs)
            continue;
        const int64_t stamp = int64_t{packet.info.seconds} * 1000 + packet.info.milliseconds + stepMs;
        packet.info.seconds = static_cast<uint32_t>(stamp / 1000);
        packet.info.milliseconds = static_cast<uint16_t>(stamp % 1000);
    }
    return stream;
}

// The network holds back what the camera sends from `fromMs` and delivers it all at `untilMs`, as TCP does.
Stream Stalled(const Stream& stream, uint32_t fromMs, uint32_t untilMs)
{
    Stream stalled;
    for (const auto& [ms, packet] : stream)
        stalled.emplace(ms >= fromMs && ms < untilMs ? untilMs : ms, packet);
    return stalled;
}

class Mp4Recording : public testing::Test {
protected:
    // Plays the streams one after the other, whatever their times.
    Mp4Failure Record(const std::vector<Stream>& streams, bool hasVideo = true)
    {
        Output("rm -rf out/*");
        return RecordMore(streams, hasVideo);
    }

    // Leaves the files of earlier recordings.
    Mp4Failure RecordMore(const std::vector<Stream>& streams, bool hasVideo = true)
    {
        // The host's clocks follow the streams' keys, and its calendar starts with the camera's.
        uint64_t nowMs = 0;
        Mp4Recorder recorder{[this] { return settings; }, [&] { return nowMs; },
                             [&] { return uint64_t{kStreamSeconds} * 1000 + nowMs; }};
        recorder.Start();
        for (const Stream& stream : streams) {
            for (const auto& [ms, packet] : stream) {
                nowMs = std::max<uint64_t>(nowMs, ms);
                recorder.Write(MediaFrameOf(packet.info), hasVideo);
            }
        }
        return recorder.Stop();
    }

    // Of each file, oldest first, which must also be sound.
    static std::vector<int> PictureCounts()
    {
        std::vector<int> counts;
        for (const std::string& file : FilesIn("out")) {
            EXPECT_EQ(Complaints(file), "") << file;
            counts.push_back(VideoFacts(file).packets);
        }
        return counts;
    }

    const std::string file = "out/CLIP.mp4";
    Mp4Settings settings{L"out", L"CLIP", false, false, 600 << 20, 1800};
};

TEST_F(Mp4Recording, EveryCodecPlaysWithExactCountsAndDurations)
{
    const Sound adts{CodecId::Aac, 44100, SplitAdts(ReadBytes(AacFile(44100, 2, ""))), 1024, 2};
    Sound stated = Aac(32000, 2, 3);
    stated.statedChannels = 2;
    const struct {
        CodecId video;
        Sound sound;
        std::string codecs;
        int channels;
    } cases[] = {
        {CodecId::Mpeg4, stated, "mpeg4 aac", 2},
        {CodecId::Mpeg4, Aac(24000, 1, 4), "mpeg4 aac", 1},
        {CodecId::Mpeg4, adts, "mpeg4 aac", 2},
        {CodecId::Mpeg4, Amr(4), "mpeg4 amr_nb", 1},
        {CodecId::Mpeg4, G711(CodecId::G711U), "mpeg4 pcm_mulaw", 1},
        {CodecId::Jpeg, G711(CodecId::G711A), "mjpeg pcm_alaw", 1},
        {CodecId::H264, Aac(8000, 2), "h264 aac", 2},
        {CodecId::None, Aac(16000, 1), " aac", 1},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(&test - cases);
        constexpr double kRate = 29.97;
        const int pictures = test.video == CodecId::None ? 0 : 89;
        const Stream sound = test.sound.Packets(3000);
        ASSERT_EQ(
            Record({Pictures(pictures ? test.video : CodecId::Jpeg, pictures, 0, "96x64", kRate) + sound}, pictures),
            Mp4Failure::None);
        EXPECT_EQ(Complaints(file), "");
        const StreamFacts video = VideoFacts(file), audio = AudioFacts(file);
        EXPECT_EQ(video.codec + " " + audio.codec, test.codecs);
        EXPECT_EQ(video.packets, pictures);
        EXPECT_NEAR(video.seconds, pictures / kRate, 1 / kRate);

        const size_t samples = sound.size() * test.sound.framesPerPacket * test.sound.frameSamples;
        const double rate = test.sound.rate;
        EXPECT_EQ(audio.sampleRate, rate);
        EXPECT_EQ(audio.channels, test.channels);
        EXPECT_EQ(SoundOf(file).size(), samples);
        EXPECT_NEAR(audio.seconds, samples / rate, test.sound.frameSamples / rate);
    }
}

TEST_F(Mp4Recording, KeepsPictureAndSoundInStep)
{
    for (const CodecId codec : {CodecId::Mpeg4, CodecId::Jpeg}) {
        Stream stream;
        for (const Packet& packet : FlashAndBeep(codec))
            stream.emplace(TimeOf(packet), packet);
        ASSERT_EQ(Record({stream}), Mp4Failure::None);
        EXPECT_EQ(Complaints(file), "");
        EXPECT_EQ(OutOfStep(file), "");
    }
}

TEST_F(Mp4Recording, RotatesIntoValidFilesAndOverwritesNone)
{
    constexpr uint32_t kHour = 3600000;
    const auto mpeg4 = [](uint32_t count, uint32_t ms) { return Pictures(CodecId::Mpeg4, count, ms); };
    const auto both = [&](uint32_t ms) { return mpeg4(20, ms) + Aac(16000, 1).Packets(2000, ms); };
    // The clock is set in the middle of a group of pictures.
    const auto stepped = [&](int64_t stepMs) { return std::vector{ClockSet(mpeg4(30, 0), 1500, stepMs)}; };
    const struct {
        const char* what;
        std::vector<Stream> streams;
        std::vector<int> pictures;
        uint32_t maxSeconds = 1800;
    } cases[] = {
        {"time limit", {mpeg4(100, 0)}, {40, 40, 20}, 5},
        {"picture size", {mpeg4(15, 0), Pictures(CodecId::Mpeg4, 10, 1500, "128x96")}, {15, 10}},
        {"codec", {mpeg4(15, 0), Pictures(CodecId::H264, 10, 1500), Pictures(CodecId::Jpeg, 5, 2500)}, {15, 10, 5}},
        {"MPEG-4 configuration",
         {mpeg4(15, 0), Pictures(CodecId::Mpeg4, 10, 1500, "96x64", 10, "-flags +qpel")},
         {15, 10}},
        {"H.264 parameters",
         {Pictures(CodecId::H264, 15, 0), Pictures(CodecId::H264, 10, 1500, "96x64", 10, "-profile:v baseline")},
         {15, 10}},
        // The new sound waits for the key frame at 3 s, and no picture is lost.
        {"channels", {both(0), mpeg4(20, 2000) + Aac(16000, 2).Packets(2000, 2010)}, {30, 10}},
        {"clock back", stepped(-int64_t{kHour}), {20, 10}},
        {"clock forward", stepped(kHour), {20, 10}},
        {"clock back with sound", {both(kHour), both(0)}, {20, 20}},
        {"sound on another clock", {mpeg4(20, kHour), Aac(16000, 1).Packets(500), mpeg4(10, kHour + 2000)}, {30}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        settings.maxFileSeconds = test.maxSeconds;
        ASSERT_EQ(Record(test.streams), Mp4Failure::None);
        ASSERT_EQ(PictureCounts(), test.pictures);
        EXPECT_NEAR(VideoFacts(file).seconds, test.pictures[0] / 10.0, 0.1);
    }
}

// As when the host starts again in the event that a recording has stopped because the connection ended.
TEST_F(Mp4Recording, AFixedNameIsReplacedOnlyByARecordingThatHasMedia)
{
    ASSERT_EQ(Record({Pictures(CodecId::Jpeg, 5)}), Mp4Failure::None);
    ASSERT_EQ(RecordMore({}), Mp4Failure::None);
    EXPECT_THAT(PictureCounts(), ElementsAre(5));
    ASSERT_EQ(RecordMore({Pictures(CodecId::Jpeg, 3)}), Mp4Failure::None);
    EXPECT_THAT(PictureCounts(), ElementsAre(3));
}

// Ten seconds of a camera that changes its picture size or its clock with every frame.
TEST_F(Mp4Recording, AFlappingCameraGetsNoFileForEachFrame)
{
    const Stream small = Pictures(CodecId::Jpeg, 50, 0, "96x64", 5),
                 large = Pictures(CodecId::Jpeg, 50, 100, "128x96", 5);
    Stream clockFlaps = Aac(16000, 1).Packets(10000);
    for (auto& [ms, packet] : clockFlaps)
        packet.info.seconds += ms / 64 % 2 * 3600;
    for (const auto& [stream, hasVideo] : {std::pair{small + large, true}, {clockFlaps, false}}) {
        ASSERT_EQ(Record({stream}, hasVideo), Mp4Failure::None);
        const std::vector<std::string> files = FilesIn("out");
        EXPECT_GT(files.size(), 5u);
        EXPECT_LE(files.size(), 1 + 4 + 10u);
        int pictures = 0, sounds = 0;
        for (const std::string& name : files) {
            EXPECT_EQ(Complaints(name), "") << name;
            pictures += VideoFacts(name).packets;
            sounds += AudioFacts(name).packets;
        }
        EXPECT_EQ(pictures + sounds, static_cast<int>(stream.size())) << "nothing of one codec is lost";
    }
}

TEST_F(Mp4Recording, RotatesBelowTheSizeLimit)
{
    settings.maxFileSize = 512000;
    settings.timedNames = true;
    ASSERT_EQ(Record({Pictures(CodecId::Jpeg, 500)}), Mp4Failure::None);
    const std::vector<int> counts = PictureCounts();
    EXPECT_GT(counts.size(), 2u);
    EXPECT_EQ(std::accumulate(counts.begin(), counts.end(), 0), 500);
    for (const std::string& name : FilesIn("out"))
        EXPECT_LT(ReadBytes(name).size(), 512000u);
}

TEST_F(Mp4Recording, RotatesAtOnceWhenADurationWouldOverflow)
{
    settings.maxFileSeconds = UINT32_MAX;
    const Sound sound = Aac(48000, 1);
    ASSERT_EQ(Record({sound.Packets(1000), sound.Packets(1000, 13 * 3600000)}, false), Mp4Failure::None);
    EXPECT_THAT(PictureCounts(), ElementsAre(0, 0));
    EXPECT_EQ(AudioFacts("out/CLIP01.mp4").packets, 46);
}

TEST_F(Mp4Recording, PassesOverWhatCannotStartAFile)
{
    Stream pictures = Pictures(CodecId::Mpeg4, 30);
    pictures.erase(pictures.begin());
    // A key frame without the stream's headers cannot set up the track.
    const auto keyFrame = pictures.find(1000);
    const auto payload = keyFrame->second.info.Payload();
    const Packet headless = VideoPacket(
        CodecId::Mpeg4, {std::ranges::search(payload, FromHex("000001B6")).begin(), payload.end()}, true, 1000);
    pictures.erase(keyFrame);
    pictures.emplace(1000, headless);
    const Sound g729{CodecId::G729A, 8000, {Bytes(11, 1)}, 80};
    ASSERT_EQ(Record({pictures + Aac(16000, 1).Packets(1900) + g729.Packets(500, 2000)}), Mp4Failure::None);
    EXPECT_THAT(PictureCounts(), ElementsAre(10));
    EXPECT_EQ(AudioFacts(file).codec, "");

    EXPECT_EQ(Record({}), Mp4Failure::None);
    EXPECT_THAT(FilesIn("out"), IsEmpty());
    EXPECT_EQ(Record({g729.Packets(100)}, false), Mp4Failure::Other);
    EXPECT_EQ(Record({{{0, VideoPacket(CodecId::H263, Bytes(20, 1))}}}), Mp4Failure::Other);
    settings.prefix = L"..\\CLIP";
    EXPECT_EQ(Record({pictures}), Mp4Failure::Naming);
    EXPECT_THAT(FilesIn("out"), IsEmpty());
}

// As from a server that plays a file or a stored recording.
TEST_F(Mp4Recording, AStreamThatCountsFromItsStartKeepsItsPace)
{
    Stream stream = Pictures(CodecId::Mpeg4, 30, 0) + Aac(16000, 1).Packets(3000);
    for (auto& [ms, packet] : stream)
        packet.info.seconds -= kStreamSeconds;
    ASSERT_EQ(Record({stream}), Mp4Failure::None);
    EXPECT_THAT(PictureCounts(), ElementsAre(30));
    EXPECT_NEAR(VideoFacts(file).seconds, 3, 0.1);
    EXPECT_NEAR(AudioFacts(file).seconds, 3, 0.1);
}

// Wherever the camera's clock is set, each file lasts as long as the host's time that it covers. Pictures come ten a
// second by the host's clock, so that is a tenth of their number.
TEST_F(Mp4Recording, AClockStepLeavesFilesAsLongAsTheTimeTheyCover)
{
    constexpr int64_t kMinute = 60000;
    const Stream wall = Pictures(CodecId::Mpeg4, 400) + Aac(16000, 1).Packets(40000);
    // Until the camera's clock is set it counts from 1970, and is moved onto the host's calendar.
    const auto from1970 = [&](int64_t aheadMs) {
        const int64_t early = 1000000 - int64_t{kStreamSeconds} * 1000;
        return ClockSet(ClockSet(wall, 0, early), 20550, aheadMs - early);
    };
    const struct {
        const char* what;
        Stream stream;
    } cases[] = {
        {"forward 30 s", ClockSet(wall, 20550, 30000)},
        {"forward 10 min", ClockSet(wall, 20550, 10 * kMinute)},
        {"forward 29 min", ClockSet(wall, 20550, 29 * kMinute)},
        {"back 2 s", ClockSet(wall, 20550, -2000)},
        {"back 5 h", ClockSet(wall, 20550, -300 * kMinute)},
        {"from 1970 to 2 s ahead", from1970(2000)},
        {"from 1970 to 30 s ahead", from1970(30000)},
        {"forward 30 s after a stall of 15 s", Stalled(ClockSet(wall, 30550, 30000), 10000, 25000)},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        ASSERT_EQ(Record({test.stream}), Mp4Failure::None);
        const std::vector<int> pictures = PictureCounts();
        EXPECT_EQ(std::accumulate(pictures.begin(), pictures.end(), 0), 400);
        for (const std::string& name : FilesIn("out")) {
            const double covered = VideoFacts(name).packets / 10.0;
            EXPECT_NEAR(VideoFacts(name).seconds, covered, 1) << name;
            EXPECT_NEAR(AudioFacts(name).seconds, covered, 1) << name;
        }
    }
    // A pause of the stream, by the host's clock too, stays in the file, and is no step after a stall of the network
    // that the frames catch up on, or from a host that plays stored media faster than it was made.
    Stream stalled, fast;
    for (const auto& [ms, packet] : Pictures(CodecId::Mpeg4, 100) + Pictures(CodecId::Mpeg4, 100, 40000))
        stalled.emplace(ms >= 2000 && ms < 5000 ? 5000 : ms, packet);
    for (const auto& [ms, packet] : Pictures(CodecId::Mpeg4, 30) + Pictures(CodecId::Mpeg4, 30, 8000))
        fast.emplace(0, packet);
    for (const auto& [stream, seconds] : {std::pair{stalled, 50}, {fast, 11}}) {
        ASSERT_EQ(Record({stream}), Mp4Failure::None);
        EXPECT_THAT(PictureCounts(), ElementsAre(stream.size()));
        EXPECT_NEAR(VideoFacts(file).seconds, seconds, 0.2);
    }
    // One longer than a file may last is not: the next file begins after it.
    settings.maxFileSeconds = 60;
    ASSERT_EQ(Record({Pictures(CodecId::Mpeg4, 100), Pictures(CodecId::Mpeg4, 100, 300000)}), Mp4Failure::None);
    EXPECT_THAT(PictureCounts(), ElementsAre(100, 100));
    for (const std::string& name : FilesIn("out"))
        EXPECT_NEAR(VideoFacts(name).seconds, 10, 0.2) << name;
    // Sound that ends a file just after a pause lasts as long as a frame, not as long as the pause.
    const Sound sound = Aac(16000, 1);
    ASSERT_EQ(Record({sound.Packets(50000), sound.Packets(10000, 70000)}, false), Mp4Failure::None);
    EXPECT_EQ(FilesIn("out").size(), 2u);
    EXPECT_NEAR(AudioFacts(file).seconds, 70, 0.2);
}

// Until a key frame comes, however long that takes; key frames that cannot begin a file end it.
TEST_F(Mp4Recording, WaitsForTheKeyFrameAndEndsWhenNoneCanBeStored)
{
    // A key frame every 25 s, the first a little later.
    Stream longGroups = Pictures(CodecId::Mpeg4, 600);
    for (auto& [ms, packet] : longGroups)
        packet.info.frameType = ms % 25000 == 24000 ? kKeyFrame : kKeyFrame + 1;
    ASSERT_EQ(Record({longGroups}), Mp4Failure::None);
    EXPECT_THAT(PictureCounts(), ElementsAre(360));

    // Key frames without the stream's headers cannot set up the track.
    const auto headless = [](uint32_t count) {
        Stream pictures;
        for (const auto& [ms, packet] : Pictures(CodecId::Mpeg4, count)) {
            const auto payload = packet.info.Payload();
            pictures.emplace(ms, VideoPacket(CodecId::Mpeg4,
                                             {std::ranges::search(payload, FromHex("000001B6")).begin(), payload.end()},
                                             packet.info.frameType == kKeyFrame, ms));
        }
        return pictures;
    };
    EXPECT_EQ(Record({headless(200)}), Mp4Failure::None);
    EXPECT_EQ(Record({headless(220)}), Mp4Failure::Other);
    EXPECT_THAT(FilesIn("out"), IsEmpty());
    // Pauses of the stream do not count.
    EXPECT_EQ(Record({Pictures(CodecId::Mpeg4, 10), Pictures(CodecId::Mpeg4, 10, 60000)}), Mp4Failure::None);
    EXPECT_THAT(PictureCounts(), ElementsAre(20));
    // A stream without key frames, or sound whose pictures never come, is not a recording either, after five minutes.
    Stream keyless = Pictures(CodecId::Mpeg4, 3100);
    for (auto& [ms, packet] : keyless)
        packet.info.frameType = kKeyFrame + 1;
    EXPECT_EQ(Record({keyless}), Mp4Failure::Other);
    EXPECT_EQ(Record({Aac(16000, 1).Packets(310000)}), Mp4Failure::Other);
    EXPECT_THAT(FilesIn("out"), IsEmpty());
}

TEST_F(Mp4Recording, AFolderThatTakesAlmostAllThePathStillRecords)
{
    settings.folder = L"out/" + std::wstring(240, L'd');
    ASSERT_EQ(Record({Pictures(CodecId::Jpeg, 5)}), Mp4Failure::None);
    const std::vector<std::string> files = FilesIn("out/" + std::string(240, 'd'));
    ASSERT_THAT(files, ElementsAre(testing::EndsWith("/CLIP.mp4")));
    EXPECT_EQ(VideoFacts(files[0]).packets, 5);
}

TEST_F(Mp4Recording, StopsWhileTheIndexStillFits)
{
    Output("mkdir out; mount -t tmpfs -o size=400k tmpfs out");
    EXPECT_EQ(Record({Pictures(CodecId::Jpeg, 500)}), Mp4Failure::DiskLow);
    EXPECT_THAT(PictureCounts(), ElementsAre(testing::Gt(50)));

    // When the volume does not tell its room, the writer meets the end of the disk.
    const ScopedFileHook silent{[](const FileCall& call) {
        return call.operation == FileOperation::FreeSpace ? FileStatus::Failed : FileStatus::Ok;
    }};
    EXPECT_EQ(Record({Pictures(CodecId::Mpeg4, 2000) + Aac(16000, 1).Packets(200000)}), Mp4Failure::Write);
    EXPECT_THAT(PictureCounts(), ElementsAre(testing::Gt(50)));
    EXPECT_GT(ReadBytes(file).size(), 380000u);
}

TEST_F(Mp4Recording, AnyFailedWriteOrOpenEndsItWithPlayableFiles)
{
    const std::vector<Stream> streams{Pictures(CodecId::Jpeg, 3), Pictures(CodecId::Jpeg, 2, 300, "128x96")};
    for (int failing = 0;; ++failing) {
        SCOPED_TRACE(failing);
        int calls = 0;
        FileOperation struck{};
        Mp4Failure failure{};
        {
            const ScopedFileHook hook{[&](const FileCall& call) {
                if ((call.operation != FileOperation::Write && call.operation != FileOperation::Open) ||
                    calls++ != failing)
                    return FileStatus::Ok;
                struck = call.operation;
                return FileStatus::Failed;
            }};
            failure = Record(streams);
        }
        if (calls <= failing)
            break;
        EXPECT_EQ(failure == Mp4Failure::Write, struck == FileOperation::Write);
        if (failure == Mp4Failure::None) {
            EXPECT_THAT(PictureCounts(), ElementsAre(3, 2));
        }
        for (const std::string& name : FilesIn("out"))
            EXPECT_EQ(Complaints(name), "") << name;
    }
}

} // namespace
} // namespace korvane::test
