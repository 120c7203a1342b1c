/*
 * Plays a simulated camera into an attached recorder and checks which frames end up in the store.
 * The tests move one frame clock forward, feeding pictures and sound, and between the runs they
 * trigger motion or inputs or call the recorder's methods as a host would. Events are logged with
 * the time of the frame that reported them, and result codes are gathered in a set. At the end the
 * stored records are read back and reduced to a short text of time spans. The store clock is
 * separate from the frame clock, because some calls move it on by themselves.
 */
#include "mediadb/store_fixture.h"

namespace korvane::test {
namespace {

// A camera with ten pictures a second, a key frame every two seconds, and sound behind every picture.
class Recorder : public StoreTest {
protected:
    void Begin(RecordType type, uint32_t preEventSeconds = 5)
    {
        // Large enough that the small default pictures never split a record; FullDisk lowers it to
        // get splits.
        store.param.dwMaxFileSize = 10000000;
        store.param.dwPreEventTime = preEventSeconds;
        store.Create();
        ASSERT_EQ(MediaDB_AttachRecorder(store.location, &recorder, kMediaDBRecorderSize), kOk);
        recorder.SetRecordType(type);
    }
    void ArmMotion(uint32_t postEventSeconds)
    {
        recorder.SetMotion(true, 2);
        recorder.SetPostEventTime(postEventSeconds);
        recorder.ArmEvents(true);
    }
    void Feed(const FrameSpec& spec)
    {
        const std::string packet = MakeFrame(spec);
        const TDataPacketInfo info = Parsed(packet);
        TMediaDBRecordResult result;
        // A set keeps each code once and sorts by value, so ElementsAre(kOk) means that no call
        // returned anything else. In the expected lists errors stand before kOk and
        // kMdbFrameDropped after it.
        results.insert(MediaDB_RecordFrame(store.location, MediaFrameOf(info), &result));
        // The time logged is that of the frame just fed, not of the record's first frame: a motion
        // record can report start@10500 and yet begin at 4000.
        if (result.dwRecordEvent != RecordEvent::None)
            events += Format("%s@%u ", result.dwRecordEvent == RecordEvent::Started ? "start" : "end", spec.ms);
    }
    // Feeds the times from ms up to but not including end, and leaves ms there for the next call.
    // RunUntil(10600) after RunUntil(10500) thus feeds one picture, which is how a test places a
    // single trigger. The time and key flag of the given picture are overwritten.
    void RunUntil(uint32_t end, FrameSpec picture = {})
    {
        for (; ms < end; ms += 100) {
            // Never moves the store clock back: it may already be ahead of the frames, after
            // Stop() or when a test sets ms to an earlier time.
            StoreClock::now = std::max(StoreClock::now, ms);
            picture.ms = ms;
            picture.key = ms % 2000 == 0;
            Feed(picture);
            Feed({.codec = sound, .ms = ms, .size = 20});
        }
    }

    // Each record as "first-last", with V and A for the kinds it has. A kind with a frame missing is marked "!".
    std::string Spans()
    {
        std::string text;
        for (const StoredRecord& record : Stored().records) {
            text += Format("%u-%u", MillisecondsOf(record.frames.front()), MillisecondsOf(record.frames.back()));
            for (const bool audio : {false, true}) {
                std::vector<uint32_t> times;
                for (const std::string& frame : record.frames) {
                    if (IsAudioCodec(Parsed(frame).codec) == audio)
                        times.push_back(MillisecondsOf(frame));
                }
                if (!times.empty())
                    text += std::string{audio ? "A" : "V"} +
                            (times.back() - times.front() == (times.size() - 1) * 100 ? "" : "!");
            }
            text += ' ';
        }
        return text;
    }

    uint32_t ms = 0;
    CodecId sound = CodecId::G729A;
    std::string events;
    std::set<Result> results;
};

// Motion at 10500 less 5 s is 5500, and the record begins at the key frame before that, 4000. The
// motion at 14000 extends it, and it ends at 20000, the first key frame more than 5 s later. After
// the motion at 31000 the key frame at 36000 is exactly 5 s later, which is not enough, so the end
// comes at 38000.
TEST_F(Recorder, MotionRecordsFromBeforeTheEventUntilAfterTheLast)
{
    Begin(RecordType::VideoAndAudio);
    ArmMotion(5);
    RunUntil(10500);
    EXPECT_FALSE(recorder.IsRecording());
    RunUntil(10600, {.motion = true});
    EXPECT_TRUE(recorder.IsRecording());
    RunUntil(14000);
    RunUntil(14100, {.motion = true});
    RunUntil(31000);
    RunUntil(31100, {.motion = true});
    RunUntil(50000);
    EXPECT_EQ(Spans(), "4000-19900VA 26000-37900VA ");
    EXPECT_EQ(events, "start@10500 end@20000 start@31000 end@38000 ");
    EXPECT_THAT(results, ElementsAre(kOk));
}

// The motion at 2100 falls between key frames and has to wait for 4000. The motion at 10000 is on
// a key frame and starts its record at once.
TEST_F(Recorder, WithoutPreEventTimeTheRecordBeginsAtTheNextKeyFrame)
{
    Begin(RecordType::VideoAndAudio, 0);
    ArmMotion(1);
    RunUntil(2100);
    RunUntil(2200, {.motion = true});
    RunUntil(10000);
    RunUntil(10100, {.motion = true});
    RunUntil(20000);
    EXPECT_EQ(Spans(), "4000-5900VA 10000-11900VA ");
}

TEST_F(Recorder, InputConditions)
{
    // Input 1 is high from the start, low from 10 s and high again from 20 s. Input 2 is not watched.
    const std::pair<uint32_t, const char*> kCases[] = {
        {0x0001, "start@10000 end@22000 "},
        {0x0010, "start@0 end@12000 start@20000 "},
        {0x0100, "start@20000 end@24000 "},
        {0x1000, "start@10000 end@14000 "},
        {0x2222, ""},
    };
    for (const auto& [conditions, expected] : kCases) {
        // Every case creates a store of its own and starts both clocks at zero, so no record or
        // input state is carried over.
        store.path = Format("db%x", conditions);
        ms = StoreClock::now = 0;
        events.clear();
        Begin(RecordType::Video);
        recorder.EnableInputs(true);
        recorder.SetInputConditions(conditions);
        recorder.ArmEvents(true);
        RunUntil(10000, {.inputs = 3});
        RunUntil(20000);
        RunUntil(30000, {.inputs = 3});
        EXPECT_EQ(events, expected) << conditions;
    }
}

// A change waits for a key frame where pictures are involved: the request at 5100 takes over at
// 6000 and the restart at 9000 at 10000, neither reporting an event. The sound record has no key
// frames to wait for and ends at 13000 at once.
TEST_F(Recorder, TheHostSwitchesKindsAndTypes)
{
    Begin(RecordType::VideoAndAudio, 1);
    ArmMotion(2);
    RunUntil(3000);
    RunUntil(3100, {.motion = true});
    RunUntil(5100); // the record is ending, and the next takes over without a gap
    recorder.RequestStart(RecordKind::Continuous);
    RunUntil(9000);
    recorder.Restart(RecordKind::Continuous, RecordType::Audio);
    RunUntil(13000);
    recorder.Restart(RecordKind::Event, RecordType::Video);
    recorder.ArmEvents(true);
    RunUntil(19000);
    EXPECT_EQ(recorder.Kind(), RecordKind::Event);
    recorder.Restart(RecordKind::Continuous, RecordType::VideoAndAudio);
    RunUntil(20200);
    EXPECT_EQ(recorder.Stop(), kOk);
    // The last frame left the store clock at 20100, so Stop() itself let at least 900 ms pass
    // before the record was closed.
    EXPECT_GE(StoreClock::now, 21000u);
    EXPECT_FALSE(recorder.IsRecordOpen());
    EXPECT_EQ(Spans(), "2000-5900VA 6000-9900VA 10000-12900A 20000-20100VA ");
    EXPECT_EQ(events, "start@3000 end@13000 start@20000 ");
}

TEST_F(Recorder, ASmallRingAndASlowDiskLoseNoFrame)
{
    EXPECT_EQ(kOk, MediaDB_SetPrebufferMemorySize(100)); // becomes 256
    Begin(RecordType::VideoAndAudio, 60);
    // The ring's memory, not the 60 s, decides where the record begins. Pictures from 4000 to 8900
    // take 50 * 5000 = 250000 bytes; going back to the key frame at 2000 would take 350000. Motion
    // at 9000 with 3 s after it ends the record at 14000, since 12000 is exactly 3 s later.
    ArmMotion(3);
    RunUntil(9000, {.size = 5000});
    StoreClock::step = 11;
    RunUntil(9100, {.size = 5000, .motion = true});
    RunUntil(9300, {.size = 100000});
    RunUntil(9400, {.size = 1300000});
    StoreClock::step = 0;
    RunUntil(20000);
    EXPECT_EQ(Spans(), "4000-13900VA ");
}

TEST_F(Recorder, TheRingDropsWhatCouldNotBePlayed)
{
    EXPECT_EQ(kOk, MediaDB_SetPrebufferMemorySize(256));
    Begin(RecordType::Video, 60);
    ms = 20000;
    RunUntil(25000);
    ms = 1000; // the camera's clock is set back
    RunUntil(4500);
    RunUntil(4600, {.size = 300000});
    RunUntil(5000);
    recorder.RequestStart(RecordKind::Continuous);
    RunUntil(7000);
    const Frames frames = Stored().Frames();
    // 25 pictures from 2000 to 4400 and 10 from 6000 to 6900. Those before the clock change are
    // gone, and those from 1000 to 1900 have no key frame before them. The large picture at 4500
    // is dropped, and with it the pictures up to 5900 that depend on it.
    ASSERT_EQ(frames.size(), 35u);
    EXPECT_EQ(MillisecondsOf(frames[0]), 2000u);
    EXPECT_EQ(MillisecondsOf(frames[25]), 6000u);
}

TEST_F(Recorder, CodecsWithoutACode)
{
    // H.264 keeps its key frames beside the sound.
    sound = CodecId::Aac;
    Begin(RecordType::VideoAndAudio);
    recorder.RequestStart(RecordKind::Continuous);
    RunUntil(4000, {.codec = CodecId::H264});
    // Exchanging the set for an empty one lets the next step be checked for its own codes only.
    EXPECT_THAT(std::exchange(results, {}), ElementsAre(kOk));
    EXPECT_EQ(recorder.Stop(), kOk);

    sound = CodecId::G711U;
    recorder.RequestStart(RecordKind::Continuous);
    RunUntil(7000);
    // The sound without a code is dropped frame by frame while the pictures go on being recorded.
    EXPECT_THAT(std::exchange(results, {}), ElementsAre(kOk, kMdbFrameDropped));
    recorder.Restart(RecordKind::Continuous, RecordType::Audio);
    RunUntil(10000);
    EXPECT_TRUE(results.contains(kMdbErrCodec));
    EXPECT_EQ(events, "start@0 start@4000 ");
    // Of the H.264 pictures only those at 0 and 2000 are described, 2000 ms apart instead of 100,
    // hence the mark. The restart for sound alone ends the picture record at 8000 and can begin no
    // other.
    EXPECT_EQ(Spans(), "0-3900V!A 4000-7900V ");
}

// Sound that pauses in an open record loses no picture of it, however long the pause.
TEST_F(Recorder, H264BesideSoundThatPausesKeepsEveryPicture)
{
    sound = CodecId::Aac;
    Begin(RecordType::VideoAndAudio);
    recorder.RequestStart(RecordKind::Continuous);
    RunUntil(2000, {.codec = CodecId::H264});
    // Feeds pictures by hand because RunUntil() adds sound to each of them.
    for (; ms < 14000; ms += 100) {
        StoreClock::now = ms;
        Feed({.codec = CodecId::H264, .ms = ms, .key = ms % 2000 == 0});
    }
    RunUntil(16000, {.codec = CodecId::H264});
    EXPECT_EQ(recorder.Stop(), kOk);
    EXPECT_THAT(results, ElementsAre(kOk));
    ASSERT_EQ(Spans(), "0-15900V!A! ");
    const auto stored = Stored();
    std::vector<uint32_t> pictures;
    for (const std::string& frame : stored.records[0].frames) {
        if (!IsAudioCodec(Parsed(frame).codec))
            pictures.push_back(MillisecondsOf(frame));
    }
    // The record describes H.264's key frames only.
    EXPECT_THAT(pictures, ElementsAre(0, 2000, 4000, 6000, 8000, 10000, 12000, 14000));
}

// A record would keep H.264 only beside sound with a code, so a camera without it must not take room, delete other
// records for it, or seem to record events.
TEST_F(Recorder, H264WithoutSoundTakesNoRoomAndSaysThatNothingIsStored)
{
    for (const RecordType type : {RecordType::Video, RecordType::VideoAndAudio}) {
        SCOPED_TRACE(static_cast<int>(type));
        store.path = Format("db%d", static_cast<int>(type));
        ms = StoreClock::now = 0;
        events.clear();
        results.clear();
        Begin(type);
        // A finished record gives circular mode something it could delete, so the comparison with
        // kept at the end has a meaning.
        const Frames kept = WriteRecords({0});
        ASSERT_EQ(MediaDB_EndRecord(store.location), kOk);
        EXPECT_EQ(kOk, MediaDB_SetCircularMode(store.location, true));
        const int64_t size = store.Size();
        ArmMotion(2);
        for (ms = 1000; ms < 30000; ms += 100) {
            StoreClock::now = ms;
            // The motion falls on key frames, so an event record could start at once if the codec
            // allowed it.
            Feed({.codec = CodecId::H264, .ms = ms, .key = ms % 2000 == 0, .size = 5000, .motion = ms % 4000 == 0});
        }
        EXPECT_EQ(store.Size(), size);
        EXPECT_FALSE(recorder.IsRecording());
        EXPECT_EQ(events, "");
        EXPECT_TRUE(results.contains(kMdbErrCodec));
        recorder.RequestStart(RecordKind::Continuous);
        for (; ms < 40000; ms += 100) {
            StoreClock::now = ms;
            Feed({.codec = CodecId::H264, .ms = ms, .key = ms % 2000 == 0, .size = 5000});
        }
        EXPECT_EQ(store.Size(), size);
        EXPECT_FALSE(recorder.IsRecording());
        EXPECT_EQ(Stored().Frames(), kept);
    }
}

TEST_F(Recorder, AccessDeniedDeletesNothing)
{
    Begin(RecordType::Video);
    WriteRecords({0});
    EXPECT_EQ(kOk, MediaDB_EndRecord(store.location));
    EXPECT_EQ(kOk, MediaDB_SetCircularMode(store.location, true));
    recorder.RequestStart(RecordKind::Continuous);
    {
        // The hook lasts to the end of this block and refuses only the opening of media files. The
        // request survives the refusals, so recording begins by itself at 4000, the first key
        // frame after the block.
        const ScopedFileHook denied{[](const FileCall& call) {
            const bool media = call.operation == FileOperation::Open && call.path.Wide().ends_with(L".hgd");
            return media ? FileStatus::AccessDenied : FileStatus::Ok;
        }};
        RunUntil(3000);
    }
    RunUntil(5000);
    EXPECT_THAT(results, ElementsAre(kMdbErrDeniedOrFull, kOk));
    EXPECT_EQ(Spans(), "0-500V!A 4000-4900V ");
}

class FullDisk : public Recorder {
protected:
    void Record(bool circular, uint32_t maxFileSize)
    {
        // A file system of 3 MB is mounted over the store's directory, so the disk really fills
        // up. The test needs the right to mount.
        Output("mkdir db; mount -t tmpfs -o size=3m tmpfs db");
        Begin(RecordType::VideoAndAudio);
        // Has to follow Begin(), which sets its own limit and creates the location. The location
        // is then opened again with the new limit, and the recorder attached to it again.
        store.param.dwMaxFileSize = maxFileSize;
        ASSERT_EQ(store.Open(), kOk);
        EXPECT_EQ(kOk, MediaDB_AttachRecorder(store.location, &recorder, kMediaDBRecorderSize));
        EXPECT_EQ(kOk, MediaDB_SetCircularMode(store.location, circular));
        recorder.RequestStart(RecordKind::Continuous);
        // 800 pictures of 10000 bytes are about 8 MB, well over what the disk holds.
        RunUntil(80000, {.size = 10000});
        // Closing may fail on a full disk, so its result is not checked. Opening again must work,
        // and the tests then read what was really stored.
        IgnoreResult(store.Close());
        ASSERT_EQ(store.Open(), kOk);
    }
};

// A record is split at the first key frame past the limit: after 2 s it holds about 200000 bytes,
// below 300000, and after 4 s about 400000, so records are 4 s long.
TEST_F(FullDisk, CircularModeGivesUpTheOldestAndLosesNothingNew)
{
    Record(true, 300000);
    EXPECT_THAT(results, ElementsAre(kOk));
    EXPECT_THAT(Spans(), testing::AllOf(testing::EndsWith("72000-75900VA 76000-79900VA "),
                                        testing::Not(testing::HasSubstr("!"))));
    EXPECT_GE(Stored().records.size(), 5u);
}

// Giving up the record's own start would make room only for a while: it is cut and kept, and the caller told.
TEST_F(FullDisk, CircularModeKeepsARecordThatFillsTheDisk)
{
    // The limit is far above the size of the disk, so the record is never split and there is no
    // older one to give up.
    Record(true, 100000000);
    EXPECT_THAT(results, ElementsAre(kMdbErrWrite, kOk));
    EXPECT_EQ(events, "start@0 ");
    const std::string spans = Spans();
    EXPECT_THAT(spans, testing::AllOf(testing::StartsWith("0-"), testing::EndsWith("VA ")));
    // Spans() writes one space after each record, so a single space means a single record.
    EXPECT_EQ(std::ranges::count(spans, ' '), 1);
}

TEST_F(FullDisk, OtherwiseTheErrorIsReturnedAndEverythingKept)
{
    Record(false, 300000);
    EXPECT_TRUE(results.contains(kMdbErrWrite));
    EXPECT_THAT(Spans(), testing::StartsWith("0-3900VA 4000-7900VA "));
    // Deleting must work even with no room left on the disk.
    EXPECT_EQ(store.Delete(), kOk);
}

} // namespace
} // namespace korvane::test
