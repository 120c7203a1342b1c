/*
 * Drives a media store location through its calls and through its files on disk, and compares what
 * is read back with what was written. A test typically creates the fixture's store, feeds it
 * frames by WriteRecords or single writes, and gathers the accepted ones in a list. Stored() then
 * reads the location back, and its frames have to equal that list in order. Damage is done to the
 * files by Patch, by shell commands or by file hooks, mostly while the store is closed, and the
 * next call has to give the right code or recover.
 */
#include "mediadb/store_fixture.h"

namespace korvane::test {
namespace {

using Location = StoreTest;

// Gives each record's path inside the location, with "+" where the record continues the one before
// it. The prefix is cut by length, so this fits only a store at db/cam1.
std::vector<std::string> Stems(const StoredLocation& stored)
{
    std::vector<std::string> stems;
    for (const StoredRecord& record : stored.records)
        stems.push_back(record.stem.substr(std::string_view{"db/cam1/"}.size()) + (record.continuation ? "+" : ""));
    return stems;
}

TEST_F(Location, RootsAreCheckedWhenOpened)
{
    // Closes in every case, also after a failed open, when the handle may still be null. So no
    // case leaves the database open for the next.
    const auto open = [](const std::string& path, uint32_t flags, uint32_t version = 0x0E000007) {
        const TMediaDBOpenParam param{path.c_str(), version};
        HMediaDB database = nullptr;
        const Result result = MediaDB_OpenDatabase(&database, &param, flags);
        IgnoreResult(MediaDB_CloseDatabase(database));
        return result;
    };
    EXPECT_EQ(open("db", 4), kErrBadArgument);
    EXPECT_EQ(open("db", 1, 0x0C000107), kErrBadVersion);
    // The order counts: flag 2 finds nothing here because only the later call with flag 1 makes
    // "db".
    EXPECT_EQ(open("db", 2), kMdbErrNotFound);
    EXPECT_EQ(open("no/db", 1), kMdbErrMakeFolder);
    EXPECT_EQ(open(std::string(246, 'd'), 1), kMdbErrPathTooLong);
    EXPECT_EQ(open(std::string(245, 'd'), 1), kOk);
    EXPECT_EQ(open("db", 1), kOk);
    EXPECT_EQ(ReadBytes("db/rkdp.dbs"), FromHex("FFFF00FF 00000002 0000"));
    // The file is 10 bytes long, so a patch at offset 10 adds an eleventh. Flag 2 alone then
    // refuses the length, while 6, which adds the 4 that was refused on its own, opens it.
    Patch("db/rkdp.dbs", 10, "00");
    EXPECT_EQ(open("db", 2), kMdbErrDatabaseLength);
    EXPECT_EQ(open("db", 6), kOk);
}

TEST_F(Location, OpeningAndCreating)
{
    EXPECT_EQ(kOk, store.Create().Close());
    EXPECT_EQ(store.Begin(kMdbOpenExisting, MediaDB_CreateLocation), kMdbErrMakeFolder);
    Output("rm -r db/cam1");
    EXPECT_EQ(store.Open(), kMdbErrNoLocation);
    EXPECT_EQ(ReadBytes("db/rkdp.dbs").size(), 10u);

    // A folder that holds only a foreign file is no location, and neither opening nor repair may
    // turn it into one. The snapshot, compared after all the refusals below, shows that none of
    // them left a trace.
    Output("mkdir db/cam1; touch db/cam1/letter.txt");
    const auto before = Snapshot(".");
    EXPECT_EQ(store.Open(), kMdbErrLocationFileMissing);
    EXPECT_EQ(store.Repair(), kMdbErrNoLocation);
    const std::string tooLong(96, 'n');
    for (const char* name : {"..\\x", "../x", "..", "c:x", "nul", "x*", "x.", "", tooLong.c_str()}) {
        store.param.pszName = name;
        // The comparison is by content, as tooLong is a std::string. The other names fail for
        // their form, and all three ways into a location have to refuse alike.
        const Result refusal = name == tooLong ? kMdbErrPathTooLong : kErrBadArgument;
        EXPECT_EQ(store.Open(), refusal) << name;
        EXPECT_EQ(store.Begin(kMdbOpenExisting, MediaDB_CreateLocation), refusal) << name;
        EXPECT_EQ(store.Repair(), refusal) << name;
    }
    EXPECT_EQ(Snapshot("."), before);

    // The loop left the name pointing at its last bad one. With the foreign file gone too, the
    // folder is empty, and opening it now succeeds.
    store.param.pszName = "cam1";
    Output("rm db/cam1/letter.txt");
    ASSERT_EQ(store.Open(), kOk);
    EXPECT_EQ(Stored().committedBytes, 10u);
}

TEST_F(Location, FfmpegDecodesWhatTheIndependentReaderGetsBack)
{
    // Six seconds at ten pictures a second make 60 pictures, with a key picture at least every
    // ten. The total at the end relies on this.
    const std::string stream = ReadText(
        Generated("store.m4v", "ffmpeg -v error -f lavfi -i testsrc2=s=176x144:r=10:d=6 -c:v mpeg4 -g 10 -f m4v $OUT"));
    store.param.dwMaxFileSize = 30000;
    store.param.pszName = "front door camera";
    store.Create();
    // The length is given because the text begins with zero bytes, at which a plain literal would
    // end.
    const std::string pictureStart{"\0\0\1\xB6", 4};
    Frames written;
    for (size_t start = 0, end; start < stream.size(); start = end) {
        const size_t picture = stream.find(pictureStart, start);
        // A frame runs up to the first start code after its picture, so headers that stand before
        // a picture travel with it. After the last picture find() gives npos, the largest value,
        // and min() turns it into the end of the stream.
        end = std::min(stream.find(pictureStart.substr(0, 3), picture + 4), stream.size());
        // The two top bits after the start code are the MPEG-4 coding type, and 00 is an intra
        // picture.
        written.push_back(MakeFrame({.ms = static_cast<uint32_t>(written.size()) * 100,
                                     .key = (stream[picture + 4] & 0xC0) == 0,
                                     .payload = stream.substr(start, end - start)}));
        ASSERT_EQ(store.WritePacket(written.back()), kOk);
    }
    const StoredLocation stored = Stored();
    EXPECT_EQ(stored.Frames(), written);
    EXPECT_GT(stored.records.size(), 2u);
    size_t pictures = 0;
    for (const StoredRecord& record : stored.records) {
        // Each record is decoded by itself, which works only if it begins with a key picture and
        // the headers that it needs.
        std::string video;
        for (const std::string& frame : record.frames)
            video += frame.substr(20 + 4 * static_cast<uint8_t>(frame[19]));
        WriteText("record.m4v", video);
        // framecrc prints a line beginning with "0," for each decoded picture, so grep counts
        // pictures.
        pictures += std::stoul(Output("ffmpeg -v error -xerror -f m4v -i record.m4v -f framecrc - | grep -c '^0,'"));
    }
    EXPECT_EQ(pictures, 60u);
}

TEST_F(Location, KeysFollowDatesSegmentsAndHierarchiesWithoutOverwriting)
{
    store.Create();
    Frames written;
    const auto write = [&](uint32_t hierarchy, std::initializer_list<uint32_t> seconds) {
        EXPECT_EQ(kOk, MediaDB_SetHierarchyType(hierarchy));
        std::ranges::copy(WriteRecords(seconds), std::back_inserter(written));
    };
    write(1, {10, 11});
    write(0, {12});
    // 43200 seconds after noon is midnight, hence the folder of the 5th. 43199 steps back one
    // second and goes on in the old folder with the next free number, 3. 43100 steps back 99
    // seconds more, and that begins segment 0002.
    write(1, {13, 43200, 43199, 43100});
    ASSERT_EQ(store.Open(), kOk);
    // The first record after reopening takes the next number, 1, but is not marked as a
    // continuation.
    write(1, {43101});
    const StoredLocation stored = Stored();
    EXPECT_THAT(Stems(stored),
                ElementsAre("0001/200911/0400/cam100012009110400000", "0001/200911/0400/cam100012009110400001+",
                            "cam1z00012009110400000+", "0001/200911/0400/cam100012009110400002+",
                            "0001/200911/0500/cam100012009110500000+", "0001/200911/0400/cam100012009110400003+",
                            "0002/200911/0400/cam100022009110400000", "0002/200911/0400/cam100022009110400001"));
    EXPECT_EQ(stored.Frames(), written);
}

TEST_F(Location, UnusableFramesAreNeverWritten)
{
    store.param.dwMaxFileSize = 100000;
    store.Create();
    EXPECT_EQ(store.Write({.key = false}), kMdbFrameDropped);
    EXPECT_EQ(store.Write({.codec = CodecId::G711U}), kMdbErrCodec);
    std::string late = MakeFrame({});
    late[13] = '\x81';
    // Three writes in this test return kOk, yet two frames are stored at the end, so kOk alone
    // does not prove that a frame was kept.
    EXPECT_EQ(store.WritePacket(late), kOk);
    EXPECT_EQ(store.Write({.ms = 10000}), kOk);
    EXPECT_EQ(store.Write({.codec = CodecId::G711U, .ms = 10000}), kMdbFrameDropped);
    // Once a picture is missing, those that build on it are useless.
    EXPECT_EQ(store.Write({.ms = 1000, .key = false}), kMdbFrameDropped);
    EXPECT_EQ(store.Write({.ms = 10100, .key = false}), kMdbFrameDropped);
    // A JPEG picture builds on no other, so writing can resume with it.
    EXPECT_EQ(store.Write({.codec = CodecId::Jpeg, .ms = 10200}), kOk);
    const StoredLocation stored = Stored();
    EXPECT_EQ(stored.Frames().size(), 2u);
    EXPECT_FALSE(stored.records.at(1).continuation);
}

TEST_F(Location, AReaderThatWalksTheFoldersWhileARecordIsOpenCanReadEveryTrackIndex)
{
    store.Create();
    WriteRecords({0, 1, 2});
    // The third record is still open and has no index to count yet. It is there only after
    // Stored(), so these checks cannot change places.
    EXPECT_EQ(ReadEveryTrackIndex("db"), 2u);
    EXPECT_EQ(Stored().records.size(), 3u);
    EXPECT_EQ(ReadEveryTrackIndex("db"), 3u);
}

TEST_F(Location, H264KeyFramesAreKeptBesideTheSoundThatTheIndexDescribes)
{
    store.param.dwMaxFileSize = 100000;
    store.Create();
    Frames written;
    for (uint32_t ms = 0; ms < 3000; ms += 100) {
        const std::string picture =
            MakeFrame({.codec = CodecId::H264, .ms = ms, .key = ms % 1000 == 0, .motion = ms >= 1500});
        // Of the pictures only those at 0, 1000 and 2000 ms are accepted, while the sound is kept
        // throughout. That makes 33 frames, in the order of writing.
        EXPECT_EQ(store.WritePacket(picture), ms % 1000 == 0 ? kOk : kMdbFrameDropped) << ms;
        if (ms % 1000 == 0)
            written.push_back(picture);
        written.push_back(MakeFrame({.codec = CodecId::Aac, .ms = ms + 10}));
        EXPECT_EQ(store.WritePacket(written.back()), kOk);
    }
    // Pictures alone give a record nothing to describe, and it goes.
    ASSERT_EQ(MediaDB_EndRecord(store.location), kOk);
    for (uint32_t ms = 3000; ms < 6000; ms += 1000)
        EXPECT_EQ(store.Write({.codec = CodecId::H264, .ms = ms}), kOk);

    const auto check = [&](const StoredLocation& stored) {
        ASSERT_EQ(stored.records.size(), 1u);
        const StoredRecord& record = stored.records[0];
        EXPECT_EQ(record.frames, written);
        EXPECT_FALSE(record.hasVideo);
        EXPECT_TRUE(record.hasAudio);
        EXPECT_EQ(record.tables.count(0x00), 0u);
        EXPECT_EQ(record.tables.at(0x01).size(), 1u);
        // Before there is a video track, an alarm points at the record's first frame.
        ASSERT_EQ(record.tables.at(0x11).size(), 2u);
        // The first frame of a record stands at offset 29, right behind the record's header.
        EXPECT_EQ(record.tables.at(0x11)[0].offset, 29u);
    };
    check(Stored());
    IgnoreResult(store.Close());
    // Without its index files the location has to be rebuilt from the records themselves, and the
    // same check has to hold for the result.
    Output("rm db/cam1/*.dsk db/cam1/*.dss");
    ASSERT_EQ(store.Repair(), kOk);
    ASSERT_EQ(store.Open(), kOk);
    check(Stored());
}

TEST_F(Location, UtcFramesAreStampedInACopy)
{
    std::string packet = MakeFrame({});
    // Clears the flag that tells local time from UTC. The stored frame is expected to have the
    // header that MakeFrame gives for 7200 seconds after noon, while the caller's packet stays as
    // it was, byte for byte.
    packet[10] &= ~0x20;
    const std::string received = packet;
    TDataPacketInfo info = Parsed(packet);
    info.seconds = kNoon + 7200; // as a parse two hours east of Greenwich leaves it
    ASSERT_EQ(MediaDB_WriteFrame(store.Create().location, MediaFrameOf(info)), kOk);
    EXPECT_EQ(packet, received);
    EXPECT_THAT(Stored().Frames(),
                ElementsAre(MakeFrame({.ms = 7200000, .payload = received.substr(info.headerLength)})));
}

TEST_F(Location, TablesHoldSeekPointsMotionAndInputs)
{
    // Room for exactly 100 frames of 128 bytes behind the 29 bytes at the start. The 120 frames
    // therefore fill one record and put 20 into a second.
    store.param.dwMaxFileSize = 25 + 4 + 100 * 128;
    store.Create();
    for (uint32_t ms = 0; ms < 12000; ms += 100) {
        const bool motion = (ms >= 5000 && ms < 5300) || ms >= 9000;
        ASSERT_EQ(store.Write({.codec = CodecId::Jpeg, .ms = ms, .motion = motion, .inputs = ms >= 2500 ? 3u : 0u}),
                  kOk);
    }
    const StoredLocation stored = Stored();
    ASSERT_EQ(stored.records.size(), 2u);
    const auto table = [&](size_t record, unsigned which) {
        std::string text;
        // Prints second, word and frame number. The division works because all frames here are
        // equally long: offset 5149 is (5149 - 29) / 128 = frame 40.
        for (const StoredEvent& event : stored.records[record].tables.at(which))
            text += Format("%u:%04x@%u ", event.time - kNoon, event.word, (event.offset - 29) / 128);
        return text;
    };
    EXPECT_EQ(stored.records[0].tables.size(), 3u);
    EXPECT_EQ(table(0, 0x00), "0:0000@0 4:0000@40 8:0000@80 ");
    // An alarm points at the seek point before it, not at its own frame: motion at second 5 leads
    // to frame 40, from second 4.
    EXPECT_EQ(table(0, 0x11), "5:405a@40 6:005a@40 9:405a@80 9:005a@80 ");
    // The low bits of the word hold milliseconds: 0x1f4 is 500, and frame 25 comes at 2500 ms.
    // 0x384 is 900, for the record's last frame, 99, at 9900 ms.
    EXPECT_EQ(table(0, 0x20), "0:0000@0 2:41f4@25 9:2384@99 ");
    EXPECT_EQ(table(1, 0x20), "10:6000@0 11:0384@19 ");
}

TEST_F(Location, ARecordEndsBeforeTwoGigabytes)
{
    store.param.dwMaxFileSize = 0xFFFFFFFF;
    store.Create();
    const HollowWrites hollow{1 << 20};
    const std::string key = MakeFrame({.size = 50 << 20}), other = MakeFrame({.key = false, .size = 50 << 20});
    ASSERT_EQ(store.WritePacket(key), kOk);
    // Forty frames of 52428800 + 28 bytes and the 29 at the start make 2097153149. One more would
    // pass 2147483648, so the last two are dropped, as only a key frame can begin the next record.
    for (int i = 1; i < 42; ++i)
        ASSERT_EQ(store.WritePacket(other), i < 40 ? kOk : kMdbFrameDropped);
    ASSERT_EQ(store.WritePacket(key), kOk);
    ASSERT_EQ(store.Close(), kOk);
    EXPECT_EQ(Output("stat -c %s db/cam1/0001/*/*/*.hgd; rm -r db"), "2097153149\n52428857\n");
}

TEST_F(Location, DeletionTakesTheOldestRecordThatCanMove)
{
    store.Create();
    EXPECT_EQ(store.Delete(), kMdbErrNoRecord);
    // The step back to second 1 puts the last record into segment 0002.
    WriteRecords({10, 11, 12, 13, 1});
    EXPECT_EQ(MediaDB_DeleteOldestRecord(store.location, 2), kMdbErrNoSuchSegment);
    {
        // Acts like a player that holds the oldest record: its .des file cannot be renamed out of
        // its folder. Renames within workarea are let through.
        const ScopedFileHook heldByAPlayer{[](const FileCall& call) {
            const bool held = call.operation == FileOperation::Rename && call.path.Wide().ends_with(L"00000.des") &&
                              call.path.Wide().find(L"workarea") == std::wstring::npos;
            return held ? FileStatus::InUse : FileStatus::Ok;
        }};
        ASSERT_EQ(store.Delete(), kOk);
    }
    // Record 001 went in place of the held one. Record 002 has lost its "+", since what it
    // continued is gone.
    EXPECT_THAT(Stems(Stored()), ElementsAre(testing::EndsWith("000"), testing::EndsWith("002"),
                                             testing::EndsWith("003+"), testing::StartsWith("0002")));
    for (size_t left = 4; left > 0; --left) {
        ASSERT_EQ(store.Delete(), kOk);
        EXPECT_EQ(Stored().records.size(), left - 1);
    }
    // Once the last record is deleted, the dated folders and the segments' index files are gone as
    // well.
    EXPECT_EQ(Output("ls db/cam1"), "cam1.dsk\ncam1.wap\ncam1_sz.dsk\nworkarea\n");
}

TEST_F(Location, ASecondWriterCanOnlyLook)
{
    store.Create();
    TestStore early, late;
    // Opened while the location is still empty, so that this handle's view is out of date by the
    // time it may write.
    ASSERT_EQ(early.Open(), kOk);
    Frames written = WriteRecords({1, 2});
    ASSERT_EQ(late.Open(), kOk);
    const auto before = Snapshot("db");
    for (TestStore* other : {&early, &late}) {
        EXPECT_EQ(other->Write(FrameSpec{}), kMdbErrLocked);
        EXPECT_EQ(other->Delete(), kMdbErrLocked);
        EXPECT_EQ(other->Size(), kMdbErrLocked);
        EXPECT_EQ(other->Repair(), kMdbErrLocked);
    }
    EXPECT_EQ(Snapshot("db"), before);

    // The handle that was opened first must not go by what it saw then.
    IgnoreResult(store.Close());
    // Closing the writer does not let just anyone in: late is still refused, and early takes over
    // below.
    EXPECT_EQ(late.Write(FrameSpec{}), kMdbErrLocked);
    // WriteRecords and Stored work on the fixture's store, so early's handle is moved into it.
    std::swap(store.location, early.location);
    std::ranges::copy(WriteRecords({3}), std::back_inserter(written));
    EXPECT_EQ(Stored().Frames(), written);
}

TEST_F(Location, TheSizeIsMeasuredWhenItsCacheIsWrong)
{
    store.Create();
    WriteRecords({1, 2});
    const auto size = static_cast<int64_t>(Stored().committedBytes);
    IgnoreResult(store.Close());
    Patch("db/cam1/cam1_sz.dsk", 10, "80 FF");
    ASSERT_EQ(store.Open(), kOk);
    // Has to come before the full measurement, which fills the cache. Size() gives the size or an
    // error code through the same number.
    EXPECT_EQ(store.Size(kMdbCachedSizeOnly), kMdbErrSizeNotCached);
    const std::atomic<bool> abort{true};
    uint64_t ignored = 0;
    EXPECT_EQ(MediaDB_GetLocationSize(store.location, &ignored, &abort, 0), kMdbErrAborted);
    EXPECT_EQ(store.Size(), size);
    // Opening again shows that the measured size was saved to the file and not just kept in
    // memory.
    ASSERT_EQ(store.Open(), kOk);
    EXPECT_EQ(store.Size(kMdbCachedSizeOnly), size);
}

TEST_F(Location, DamageGivesItsCodeCostsNoMediaAndIsRepaired)
{
    struct Damage {
        const char* file;
        size_t offset;
        const char* hex; // null removes the file
        Result code;
    };
    // An index file has 18 bytes and then 56 for each entry, so 18 + 56 + 20 is the key in the
    // second entry. A count of 3 at offset 8 is damage because only two entries follow.
    const Damage kDamages[] = {
        {"cam1.dsk", 0, nullptr, kMdbErrLocationFileMissing},
        {"cam1.dsk", 2, "77", kMdbErrDamaged},
        {"cam1.dsk", 36, "00", kMdbErrLocationFileLength},
        {"cam1.dsk", 16, "FFFFFFFF", kMdbErrIndexFileMissing},
        {"cam100010000.dss", 0, nullptr, kMdbErrIndexFileMissing},
        {"cam100010000.dss", 8, "0000", kMdbErrIndexFileEmpty},
        {"cam100010000.dss", 8, "0003", kMdbErrDamaged},
        {"cam100010000.dss", 18 + 56 + 20, "2E2E5C7800", kMdbErrDamaged}, // the literal key "..\x"
        {"cam1_sz.dsk", 8, "01", kMdbErrDamaged},
        {"cam1_sz.dsk", 34, "07", kMdbErrDamaged},
        {"cam1_sz.dsk", 34, "01 2E2E5C78", kMdbErrDamaged},
        {"cam1_sz.dsk", 67, "04 2E2E5C2E2E5C7878", kMdbErrDamaged},
        {"cam1_sz.dsk", 67, "05 3030303130303030 0B", kMdbErrDamaged},
    };
    for (const Damage& damage : kDamages) {
        SCOPED_TRACE(Format("%s at %d", damage.file, static_cast<int>(damage.offset)));
        // Each case gets a folder of its own, numbered by its place in the table, so no damage
        // carries over to the next.
        store.path = Format("db%d", static_cast<int>(&damage - kDamages));
        store.Create();
        const Frames written = WriteRecords({1, 2});
        IgnoreResult(store.Close());
        const std::string path = store.path + "/cam1/" + damage.file;
        if (damage.hex)
            Patch(path, damage.offset, damage.hex);
        else
            std::filesystem::remove(path);
        const auto before = Snapshot(store.path);
        EXPECT_EQ(store.Open(), damage.code);
        // A refused open must change nothing, or it could spoil what the repair needs. EXPECT_TRUE
        // keeps a failure from printing whole files.
        EXPECT_TRUE(Snapshot(store.path) == before);
        ASSERT_EQ(store.Repair(), kOk);
        ASSERT_EQ(store.Open(), kOk);
        EXPECT_EQ(Stored().Frames(), written);
    }
}

// As a backup program does, which admits no writer while it copies.
TEST_F(Location, AnIndexFileThatIsHeldForAWhileIsNoDamage)
{
    store.Create();
    Frames written = WriteRecords({1, 2});
    uint32_t second = 2;
    for (const char* path : {"db/cam1/cam1.dsk", "db/cam1/cam100010000.dss"}) {
        SCOPED_TRACE(path);
        File held;
        ASSERT_EQ(held.Open(path, FileMode::Update), FileStatus::Ok);
        // Uses second 3 and is refused, so the frame is not added to the list. Second 4 is written
        // after the release, and the same store goes on without being reopened.
        EXPECT_EQ(store.Write({.ms = ++second * 1000}), kMdbErrDeniedOrFull);
        EXPECT_EQ(store.Delete(), kMdbErrDeniedOrFull);
        held.Close();
        std::ranges::copy(WriteRecords({++second}), std::back_inserter(written));
    }
    EXPECT_EQ(Stored().Frames(), written);
}

TEST_F(Location, AnUnlistedRecordWithALiteralNameIsRescued)
{
    EXPECT_EQ(kOk, MediaDB_SetHierarchyType(0));
    store.Create();
    Frames written = WriteRecords({1});
    IgnoreResult(store.Close());
    // Renames the record to a literal name, and the patch below writes "cam10000000f" as the key
    // of the first entry, so that index and files agree again.
    Output("cd db/cam1; for e in hgd des; do mv cam1z*.$e cam10000000f.$e; done");
    Patch("db/cam1/cam100010000.dss", 18 + 20, "63616D31 30303030 30303066 00");
    written.push_back(MakeFrame({.ms = 5000}));
    // These carry the hexadecimal numbers after 0f and are in no index. Each is 29 zero bytes and
    // one frame, with no .des beside it.
    for (const char* name : {"db/cam1/cam100000010.hgd", "db/cam1/cam100000011.hgd"})
        WriteText(name, std::string(29, '\0') + written.back());
    // Two unlisted records are too many for opening and count as damage. Once one is removed,
    // opening takes the other in behind the listed record.
    EXPECT_EQ(store.Open(), kMdbErrDamaged);
    Output("rm db/cam1/cam100000011.hgd");
    ASSERT_EQ(store.Open(), kOk);
    EXPECT_EQ(Stored().Frames(), written);
}

} // namespace
} // namespace korvane::test
