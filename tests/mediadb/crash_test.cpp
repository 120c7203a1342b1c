// Strikes at every file operation of a piece of work in turn, and then checks the invariants of
// docs/media-store-format.md.
#include <sys/wait.h>
#include <unistd.h>

#include "mediadb/store_fixture.h"

// A fork costs as much as the sanitizer holds back of freed memory.
extern "C" const char* __asan_default_options()
{
    return "quarantine_size_mb=2:malloc_context_size=2";
}

namespace korvane::test {
namespace {

namespace fs = std::filesystem;

// The frames of one record each. The third begins a new segment; the large frames overflow the stream buffer.
std::vector<Frames> MakeGroups()
{
    std::vector<Frames> groups;
    for (const uint32_t ms : {10000, 11000, 1000, 2000}) {
        groups.push_back({MakeFrame({.ms = ms, .size = ms == 2000 ? 40000u : 300u}),
                          MakeFrame({.codec = CodecId::Aac, .ms = ms + 10}),
                          MakeFrame({.ms = ms + 100, .key = false, .size = 20000, .motion = true}),
                          MakeFrame({.ms = ms + 200, .key = false, .size = ms == 2000 ? 20000u : 50u})});
    }
    return groups;
}

// Thousands of rounds are quicker there.
void WorkInMemory()
{
    Output("mkdir memory; mount -t tmpfs tmpfs memory");
    fs::current_path("memory");
}

struct Progress {
    std::array<size_t, 4> accepted{}; // frames of each group
    size_t deletionsBegun = 0;
    size_t deletionsDone = 0;
    bool ended = false;
};

enum class Work { Recording, DeletingWhileRecording, Rescue, Repair };
// A full disk at one operation makes a write cut its record, keeping what it holds.
enum class Blow { Failure, FullDisk, Death };

class Crash : public StoreTest, public testing::WithParamInterface<std::tuple<Work, Blow, uint32_t>> {
protected:
    // It goes on after a failure, as a recorder would.
    void Record(bool deleting)
    {
        if (store.Open() != kOk)
            return;
        const auto deleteOne = [&] {
            ++progress.deletionsBegun;
            progress.deletionsDone += store.Delete() == kOk;
        };
        for (size_t group = 0; group < groups.size(); ++group) {
            size_t& accepted = progress.accepted[group];
            while (accepted < groups[group].size() && store.WritePacket(groups[group][accepted]) == kOk)
                ++accepted;
            // From a file of two entries, then the last of a segment, then all but the open record.
            for (size_t i = 0; deleting && i < (group == 2 ? 2 : group == 3 ? 1 : 0); ++i)
                deleteOne();
        }
        if (work == Work::Recording || work == Work::DeletingWhileRecording) {
            IgnoreResult(store.Close());
            progress.ended = true;
        }
    }

    void Prepare()
    {
        EXPECT_EQ(kOk, MediaDB_SetHierarchyType(std::get<2>(GetParam())));
        EXPECT_EQ(kOk, store.Create().Close());
        for (const char* path : kForeign)
            WriteText(path, path);
        if (work == Work::Rescue || work == Work::Repair) {
            Record(false);
            const FileFault death{0, FileFaultKind::FailFromThenOn};
            IgnoreResult(store.Close());
        }
        fs::rename("db", "start");
        start = progress;
    }

    void Reset()
    {
        IgnoreResult(store.Close());
        fs::remove_all("db");
        fs::copy("start", "db", fs::copy_options::recursive);
        progress = start;
    }

    void DoWork()
    {
        if (work == Work::Repair) {
            IgnoreResult(store.Repair());
        } else if (work == Work::Rescue) {
            IgnoreResult(store.Open());
        } else
            Record(work == Work::DeletingWhileRecording);
        IgnoreResult(store.Close());
    }

    // A process whose every further operation fails leaves the same files as a dead one, at a twentieth of the cost
    // of a fork under the sanitizers. Some of the deaths are real, to show that it is so.
    void DieAt(int index)
    {
        if (index % 16 != 0) {
            const FileFault fault{index, FileFaultKind::FailFromThenOn};
            return DoWork();
        }
        const pid_t child = fork();
        if (child == 0) {
            const FileFault fault{index, FileFaultKind::EndProcess};
            DoWork();
            std::_Exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_EQ(WEXITSTATUS(status), kFileFaultExitCode);
    }

    void CheckFrames(const StoredLocation& stored)
    {
        size_t next = 0, missing = 0, open = 0;
        for (size_t group = 0; group < groups.size(); ++group)
            open = progress.accepted[group] > 0 ? group : open;
        for (size_t group = 0; group < groups.size(); ++group) {
            const Frames& all = groups[group];
            const bool listed = next < stored.records.size() && stored.records[next].frames[0] == all[0];
            const Frames frames = listed ? stored.records[next++].frames : Frames{};
            ASSERT_TRUE(frames.size() <= all.size() && std::equal(frames.begin(), frames.end(), all.begin()));
            if (group >= open && !progress.ended) {
                size_t lost = 0;
                for (size_t i = frames.size() + 1; i < progress.accepted[group]; ++i)
                    lost += all[i].size();
                EXPECT_LE(lost, 32768u);
            } else if (listed) {
                EXPECT_EQ(frames.size(), progress.accepted[group]) << "group " << group;
            } else {
                missing += progress.accepted[group] > 0;
            }
        }
        EXPECT_EQ(next, stored.records.size());
        EXPECT_GE(missing, progress.deletionsDone);
        EXPECT_LE(missing, progress.deletionsBegun);
    }

    void CheckInvariants()
    {
        Result opened = store.Open();
        if (work == Work::Repair && opened == kMdbErrDamaged) {
            ASSERT_EQ(store.Repair(), kOk);
            opened = store.Open();
        }
        ASSERT_EQ(opened, kOk);
        const auto settled = Snapshot("db");
        ASSERT_EQ(store.Open(), kOk);
        EXPECT_TRUE(Snapshot("db") == settled);
        CheckFrames(Stored());
        for (const char* path : kForeign)
            EXPECT_EQ(ReadText(path), path);
        EXPECT_EQ(std::distance(fs::directory_iterator{"db"}, {}), 3);
    }

    static constexpr const char* kForeign[] = {"db/letter.txt", "db/cam1/letter.txt", "db/cam1/workarea/letter.txt"};
    const Work work = std::get<0>(GetParam());
    const std::vector<Frames> groups = MakeGroups();
    Progress start, progress;
};

TEST_P(Crash, AtEveryOperation)
{
    WorkInMemory();
    Prepare();

    // A dead child tells nothing, so an undisturbed run notes how far the work is at each operation.
    std::vector<Progress> progressAt;
    Reset();
    {
        const ScopedFileHook watch{[&](const FileCall&) {
            progressAt.push_back(progress);
            return FileStatus::Ok;
        }};
        DoWork();
    }
    ASSERT_GT(progressAt.size(), 50u);

    for (int index = 0; index < static_cast<int>(progressAt.size()) && !HasFailure(); ++index) {
        SCOPED_TRACE(Format("operation %d", index));
        Reset();
        if (const Blow blow = std::get<1>(GetParam()); blow != Blow::Death) {
            const FileFault fault{index, FileFaultKind::FailOnce,
                                  blow == Blow::FullDisk ? FileStatus::DiskFull : FileStatus::Failed};
            DoWork();
        } else {
            DieAt(index);
            progress = progressAt[static_cast<size_t>(index)];
        }
        EXPECT_NO_THROW(CheckInvariants());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Store, Crash,
    testing::Combine(testing::Values(Work::Recording, Work::DeletingWhileRecording, Work::Rescue, Work::Repair),
                     testing::Values(Blow::Failure, Blow::FullDisk, Blow::Death), testing::Values(0u, 1u)));

using LongSegment = StoreTest;

TEST_F(LongSegment, IndexFilesAreChainedAndUnchained)
{
    WorkInMemory();
    store.Create();
    for (uint32_t i = 0; i < 10002; ++i)
        ASSERT_EQ(store.Write({.ms = i * 1000, .size = 1}), kOk);
    const StoredLocation full = Stored();
    EXPECT_EQ(fs::file_size("db/cam1/cam100010000.dss"), 560018u);
    EXPECT_TRUE(full.records.at(500).stem.ends_with("/0401/cam100012009110401000"));
    IgnoreResult(store.Close());

    // As if all but the last record of the first file had been deleted.
    for (size_t i = 0; i < 9999; ++i) {
        for (const char* extension : {".hgd", ".des"})
            fs::remove(full.records[i].stem + extension);
    }
    Output("cd memory/db/cam1; f=cam100010000.dss; { head -c 18 $f; tail -c 56 $f; } >t; mv t $f; rm *_sz.dsk");
    Patch("db/cam1/cam100010000.dss", 8, "0001");
    Patch("db/cam1/cam1.dsk", 20, Format("%08x", kNoon + 9999));
    fs::rename("db", "start");
    for (int index = 0;; ++index) {
        SCOPED_TRACE(index);
        IgnoreResult(store.Close());
        fs::remove_all("db");
        fs::copy("start", "db", fs::copy_options::recursive);
        ASSERT_EQ(store.Open(), kOk);
        bool struck = false;
        {
            const FileFault death{index, FileFaultKind::FailFromThenOn};
            IgnoreResult(store.Delete());
            IgnoreResult(store.Close());
            struck = death.Struck();
        }
        ASSERT_EQ(store.Open(), kOk);
        const StoredLocation left = Stored();
        ASSERT_TRUE(left.records.size() == 2 || (struck && left.records.size() == 3));
        ASSERT_EQ(left.records.end()[-2].continuation, left.records.size() == 3);
        if (!struck)
            break;
    }
}

} // namespace
} // namespace korvane::test
