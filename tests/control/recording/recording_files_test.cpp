#include "control/recording/recording_files.h"

#include "foundation/file/file.h"
#include "support/files.h"

#include <gtest/gtest.h>

namespace korvane::test {
namespace {

constexpr TOSDateTime kNoon{.year = 2024, .month = 3, .day = 9, .hour = 12, .minute = 0, .second = 5};
constexpr NamingRules kNew{"avi"};
constexpr NamingRules kContinuation{.extension = "avi", .continuation = true};
constexpr NamingRules kUntrusted{.extension = "avi", .untrusted = true};

TEST(RecordingNames, OnlyANewRecordingWithAFixedNameReplacesAFile)
{
    EXPECT_EQ(ClaimAutomaticName(L"a.b\\c", L"CLIP", kNoon, kNew), "a.b\\c\\CLIP_20240309-120005.avi");
    EXPECT_EQ(ClaimAutomaticName(L"a.b\\c\\", L"CLIP", kNoon, kNew), "a.b\\c\\CLIP_20240309-12000501.avi");

    WriteText("a.b/CLIP.avi", "evidence");
    EXPECT_EQ(ClaimAutomaticName(L"a.b", L"CLIP", {}, kNew), "a.b\\CLIP.avi");
    EXPECT_EQ(ClaimAutomaticName(L"a.b", L"CLIP", {}, kContinuation), "a.b\\CLIP01.avi");
    EXPECT_EQ(ClaimChosenName(L"a.b/CLIP.avi", kNew), "a.b/CLIP.avi");
    EXPECT_EQ(ClaimChosenName(L"a.b/CLIP.avi", kContinuation), "a.b/CLIP02.avi");
    EXPECT_EQ(ClaimChosenName(L"a.b/c", kContinuation), "a.b/c01");
    // A page gets new files only.
    EXPECT_FALSE(ClaimAutomaticName(L"a.b", L"CLIP", {}, kUntrusted));
    EXPECT_FALSE(ClaimChosenName(L"a.b/CLIP.avi", kUntrusted));
    EXPECT_EQ(ClaimChosenName(L"a.b/new.avi", kUntrusted), "a.b/new.avi");
    EXPECT_FALSE(ClaimChosenName(L"a.b/new.avi", kUntrusted));

    GiveBackName("a.b/CLIP01.avi");
    GiveBackName("a.b/CLIP.avi");
    EXPECT_FALSE(Exists("a.b/CLIP01.avi"));
    EXPECT_EQ(ReadText("a.b/CLIP.avi"), "evidence");
}

// What the writer could not open is refused at once, and a check leaves nothing behind.
TEST(RecordingNames, AFixedNameMustBeWritableAndTheHostsFolderIsMade)
{
    ASSERT_EQ(MakeFolders("fixed/CLIP.avi"), FileStatus::Ok);
    EXPECT_FALSE(ClaimAutomaticName(L"fixed", L"CLIP", {}, kNew));
    EXPECT_FALSE(ClaimChosenName(L"fixed/CLIP.avi", kNew));
    EXPECT_FALSE(CanClaimAutomaticName(L"fixed", L"CLIP", {}, kNew));
    EXPECT_TRUE(CanClaimAutomaticName(L"fixed", L"CLIP", kNoon, kNew));
    EXPECT_FALSE(Exists("fixed/CLIP_20240309-120005.avi"));

    EXPECT_EQ(ClaimChosenName(L"made/on/demand/door.avi", kNew), "made/on/demand/door.avi");
    EXPECT_TRUE(FolderExists("made/on/demand"));
    EXPECT_FALSE(Exists("made/on/demand/door.avi")) << "the writer makes it";
}

TEST(RecordingNames, UnsafeOnesAreRefused)
{
    for (const wchar_t* prefix : {L"..\\up", L"../up", L"c:x", L"what?"})
        EXPECT_FALSE(ClaimAutomaticName(L"safe", prefix, kNoon, kNew));
    EXPECT_FALSE(ClaimAutomaticName(L"", L"CLIP", kNoon, kNew));
    EXPECT_FALSE(ClaimAutomaticName(std::wstring(250, L'x'), L"CLIP", kNoon, kNew));
    EXPECT_FALSE(ClaimAutomaticName(L"\\\\host\\share", L"CLIP", {}, kUntrusted));
    EXPECT_FALSE(Exists("safe"));

    for (const wchar_t* path : {L"start.bat", L"start.bat:hidden.avi", L"//host/share/a.avi", L"nul.avi", L""})
        EXPECT_FALSE(ClaimChosenName(path, kUntrusted));
    EXPECT_FALSE(ClaimChosenName({L"start.bat\0.avi", 14}, kUntrusted));
    EXPECT_TRUE(ClaimChosenName(L"door.AVI", kUntrusted));
    EXPECT_TRUE(ClaimChosenName(L"door.video", kNew));
}

TEST(DiskRoom, CountsWhatIsStillToBeWrittenAlsoInAFolderNotYetMade)
{
    constexpr uint64_t kMoreThanAnyDisk = uint64_t{1} << 60;
    for (const wchar_t* folder : {L".", L"not\\made\\yet"}) {
        EXPECT_EQ(CheckDiskRoom(folder, 0, false), DiskRoom::Enough);
        EXPECT_EQ(CheckDiskRoom(folder, kMoreThanAnyDisk, false), DiskRoom::Low);
    }
    EXPECT_EQ(CheckDiskRoom(L"", 0, false), DiskRoom::NoPath);
}

} // namespace
} // namespace korvane::test
