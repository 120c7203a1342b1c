/*
 * Damages stores on disk, repairs them and compares what is found with what was there before. The
 * tests write records, close the location, then remove or spoil index files with shell commands
 * and add files that do not belong to it. After the repair the location is opened again and its
 * frames must equal those written, in the same order. Directory snapshots show that files of
 * others were left alone.
 */
#include "mediadb/store_fixture.h"

namespace korvane::test {
namespace {

using Repair = StoreTest;

TEST_F(Repair, RebuildsTheIndexAndDestroysNothing)
{
    store.Create();
    Frames written;
    // The last record is earlier in time than the others, so sorting by time would not give back
    // the order of writing. The record of second 11 is written with the other hierarchy type, and
    // both must be found.
    for (const uint32_t second : {10, 11, 12, 13, 1}) {
        EXPECT_EQ(kOk, MediaDB_SetHierarchyType(second != 11));
        std::ranges::copy(WriteRecords({second}), std::back_inserter(written));
    }
    const StoredLocation before = Stored();
    IgnoreResult(store.Close());
    // A bookmark file must stay with its record, and a record that was closed gets 50 bytes of a
    // torn frame after its end.
    WriteText(before.records[1].stem + ".bmk", "bookmarks");
    WriteText(before.records[2].stem + ".hgd", ReadText(before.records[2].stem + ".hgd") + written[0].substr(0, 50));
    // Never closed: a header of zeros, a frame that no record can describe, and a torn tail.
    written.push_back(MakeFrame({.codec = CodecId::G711U, .ms = 2000}));
    written.push_back(MakeFrame({.ms = 2000}));
    WriteText("db/cam1/0002/200911/0400/cam100022009110400001.hgd",
              std::string(29, '\0') + written.end()[-2] + written.back() + written.back().substr(0, 60));
    // The link 0003 leads to a copy of a real record outside the location, and foreign-copy holds
    // another. A repair that went by file names alone would take them in or change them.
    Output("mkdir elsewhere; cp " + before.records[0].stem +
           ".hgd elsewhere; cd db/cam1; rm *.dsk *.dss;"
           "mkdir foreign-empty foreign-copy; cp ../../elsewhere/* foreign-copy; ln -s ../../elsewhere 0003;"
           "echo a >letter.txt; echo b >0001/200911/note.txt; echo c >cam1.dss; echo d >broken.hgd; echo e "
           ">0001/broken.hgd");
    const auto elsewhere = Snapshot("elsewhere");

    ASSERT_EQ(store.Repair(), kOk);
    EXPECT_EQ(Snapshot("elsewhere"), elsewhere);
    // The letters show where each file went: a, b and c are still in place, while d and e, two
    // files both named broken.hgd, are side by side in workarea/kept. The link is removed before
    // the location is opened.
    EXPECT_EQ(
        Output(
            "cd db/cam1; cat letter.txt 0001/200911/note.txt cam1.dss workarea/kept/*; ls workarea foreign-*; rm 0003"),
        "a\nb\nc\nd\ne\nforeign-copy:\ncam100012009110400000.hgd\n\nforeign-empty:\n\nworkarea:\n_bkpdskdss."
        "hgd\nkept\n");
    ASSERT_EQ(store.Open(), kOk);
    const StoredLocation after = Stored();
    EXPECT_EQ(after.Frames(), written);
    ASSERT_EQ(after.records.size(), 6u);
    EXPECT_EQ(ReadText(after.records[1].stem + ".bmk"), "bookmarks");
    // The closed record keeps its 50 stray bytes, while the record that was never closed loses its
    // 60 torn ones and ends with a whole frame.
    EXPECT_TRUE(ReadText(after.records[2].stem + ".hgd").ends_with(written[0].substr(0, 50)));
    EXPECT_TRUE(ReadText(after.records[5].stem + ".hgd").ends_with(written.back()));
    // Only the first five records have an earlier state to compare with; the sixth was never in
    // the index.
    for (size_t i = 0; i < before.records.size(); ++i) {
        EXPECT_EQ(after.records[i].segment, before.records[i].segment);
        EXPECT_EQ(after.records[i].continuation, before.records[i].continuation);
        EXPECT_EQ(after.records[i].tables.at(0x20).back().word, before.records[i].tables.at(0x20).back().word) << i;
    }
}

// The first run stops at the second record's file and the next at the fourth, and after each the
// index files in the work area are deleted. The third run must still finish with all six records.
TEST_F(Repair, AnAbortedRepairIsTakenUpEvenWhenItsWorkWasDamaged)
{
    store.Create();
    const Frames written = WriteRecords({1, 2, 3, 4, 5, 6});
    IgnoreResult(store.Close());
    for (const wchar_t* last : {L"400002.hgd", L"400004.hgd"}) {
        std::atomic<bool> abort{false};
        const ScopedFileHook hook{[&](const FileCall& call) {
            // The flag stays set once the file is reached, and the rename itself is let through.
            abort = abort || (call.operation == FileOperation::Rename && call.path.Wide().ends_with(last));
            return FileStatus::Ok;
        }};
        EXPECT_EQ(MediaDB_RepairLocation("db", "cam1", 1, &abort), kMdbErrAborted);
        Output("rm db/cam1/workarea/_N/cam1/*.dss");
    }
    EXPECT_EQ(ReadBytes("db/cam1/workarea/repairing.dsk"), FromHex("988977A0 01"));
    // A location with an unfinished repair must not open until a later repair has completed.
    EXPECT_EQ(store.Open(), kMdbErrDamaged);
    ASSERT_EQ(store.Repair(), kOk);
    // Both the marker and the half-built copy are gone after success.
    EXPECT_EQ(Output("ls db/cam1/workarea"), "_bkpdskdss.hgd\n");
    ASSERT_EQ(store.Open(), kOk);
    EXPECT_EQ(Stored().Frames(), written);
}

TEST_F(Repair, ADatabaseIsItsLocationsAndNothingElse)
{
    const TMediaDBOpenParam root{"db"};
    Output("mkdir -p db/photos/2009; echo x >db/photos/2009/a.jpg; echo y >db/photos/b.hgd; echo z >db/stray;"
           "mkdir db/game; echo a disk image >db/game/game.dsk");
    const auto foreign = Snapshot("db");
    EXPECT_EQ(MediaDB_RepairDatabase(&root, 1), kMdbErrDatabaseMissing);
    EXPECT_EQ(Snapshot("db"), foreign);

    // This store stays open during the repair. The call reports the lock, yet the other location
    // is still repaired and both are listed.
    TestStore held;
    held.param.pszName = "a held one";
    EXPECT_EQ(kOk, held.Create().Write(FrameSpec{}));
    store.Create();
    const Frames written = WriteRecords({1, 2});
    IgnoreResult(store.Close());
    Output("echo nonsense >db/rkdp.dbs; rm db/cam1/*.ds?");
    EXPECT_EQ(MediaDB_RepairDatabase(&root, 1), kMdbErrLocked);
    // After nine bytes comes the number of locations, then each name after its length: octal 12 is
    // 10, the length of "a held one". The directories photos and game are not listed.
    EXPECT_EQ(ReadText("db/rkdp.dbs").substr(9), "\2\12a held one\4cam1");
    ASSERT_EQ(store.Open(), kOk);
    EXPECT_EQ(Stored().Frames(), written);
    EXPECT_THAT(Snapshot("db"), testing::IsSupersetOf(foreign));
}

TEST_F(Repair, AnIndexFilesNameDoesNotMakeAFileOurs)
{
    store.Create();
    const Frames written = WriteRecords({1, 2});
    IgnoreResult(store.Close());
    // The same text goes into both files, so the two cases differ in what lies beside them: game
    // has no records, cam1 has two.
    Output("mkdir db/game; echo a disk image | tee db/game/game.dsk >db/cam1/cam1.dsk");

    const auto foreign = Snapshot("db/game");
    TestStore stranger;
    stranger.param.pszName = "game";
    EXPECT_EQ(stranger.Open(), kMdbErrDamaged);
    EXPECT_EQ(stranger.Repair(), kMdbErrNoLocation);
    EXPECT_EQ(Snapshot("db/game"), foreign);

    ASSERT_EQ(store.Repair(), kOk);
    // The file that is no index is set aside, not deleted, when the real one takes its name.
    EXPECT_EQ(ReadText("db/cam1/workarea/kept/cam1.dsk"), "a disk image\n");
    ASSERT_EQ(store.Open(), kOk);
    EXPECT_EQ(Stored().Frames(), written);
}

} // namespace
} // namespace korvane::test
