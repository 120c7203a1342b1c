/*
 * Exercises files, whole-file replacement, folders and paths on a real disk, with the shell as a
 * second opinion on what was stored. Objects such as FileFault and HollowWrites change how file
 * operations behave while they are in scope, so their place among the statements is part of each
 * test. The tests use short relative names such as "f" and "g" and count on starting without
 * leftovers. The path tests at the end touch no disk: they check name rules and how FilePath keeps
 * its text when it is copied or cut to its parent.
 */
#include "foundation/file/buffered_file.h"
#include "support/file_faults.h"
#include "support/files.h"
#include "support/process.h"

#include <gtest/gtest.h>

#include <map>
#include <thread>

namespace korvane::test {
namespace {

using enum FileStatus;

TEST(File, ModesAndTheOneWriterRule)
{
    File file, other;
    EXPECT_EQ(file.Open("f", FileMode::Update), NotFound);
    ASSERT_EQ(file.Open("f", FileMode::CreateNew), Ok);
    ASSERT_EQ(file.Write(AsBytes("abcdef")), Ok);
    // The first handle is still open for writing here, and the two refusals differ: CreateNew
    // objects to the name being taken, Overwrite to the other writer.
    EXPECT_EQ(other.Open("f", FileMode::CreateNew), FileStatus::Exists);
    EXPECT_EQ(other.Open("f", FileMode::Overwrite), InUse);

    ASSERT_EQ(other.Open(L"f", FileMode::Read), Ok);
    Bytes four(4);
    EXPECT_EQ(other.Read(four), Ok);
    EXPECT_EQ(AsText(four), "abcd");
    // Six bytes were written and four are read, so two are left. A request for four then ends in
    // EndOfFile instead of counting as a success.
    EXPECT_EQ(other.Read(four), EndOfFile);
    EXPECT_NE(other.Write(four), Ok);

    file.Close();
    // The writer had to close first; until then this open would have met the same rule that gave
    // InUse above.
    ASSERT_EQ(other.Open("f", FileMode::OpenOrCreate), Ok);
    EXPECT_EQ(other.Truncate(2), Ok);
    EXPECT_EQ(ReadText("f"), "ab");
    std::string text;
    // The file holds two bytes and the limit is one, so the read is refused because of its size.
    EXPECT_EQ(ReadWholeFile("f", text, 1), TooLarge);
}

TEST(File, PassesFourGigabytesWithoutStoringThem)
{
    // 65 frames of 64 MiB are 4362076160 bytes, and "tail" makes 4362076164. That is past
    // 4294967296, so a length kept in 32 bits would come out as 67108868.
    const Bytes frame(64 << 20, 7);
    const HollowWrites hollow{1 << 20};
    BufferedFile file;
    ASSERT_EQ(file.Open("big", FileMode::CreateNew), Ok);
    for (int i = 0; i < 65; ++i)
        ASSERT_EQ(file.Append(frame), Ok);
    ASSERT_EQ(file.Append(AsBytes("tail")), Ok);
    // Close reports a status because bytes may still wait in the buffer, and writing them can fail
    // as late as this.
    ASSERT_EQ(file.Close(), Ok);
    EXPECT_EQ(hollow.BytesWritten(), 4362076164u);
    // The blocks in use are compared too: at the usual 512 bytes each, 100000 blocks are about 51
    // MB, far below the length of the file.
    EXPECT_EQ(Output("stat -c %s big; tail -c 4 big; (( $(stat -c %b big) < 100000 ))"), "4362076164\ntail");
    FileInfo info;
    EXPECT_EQ(StatPath("big", info), Ok);
    EXPECT_EQ(info.length, 4362076164u);
    EXPECT_EQ(RemoveFile("big"), Ok);
}

TEST(BufferedFile, AFailedAppendCanBeRepeatedAndPatchesReachTheBuffer)
{
    // With a buffer of 8, the first six bytes fit and the next four do not (6 + 4 = 10), so the
    // second append has to write to the file and meets the fault.
    BufferedFile file{8};
    ASSERT_EQ(file.Open("f", FileMode::Overwrite), Ok);
    ASSERT_EQ(file.Append(AsBytes("012345")), Ok);
    {
        const FileFault fault{0, FileFaultKind::FailOnce, DiskFull};
        EXPECT_EQ(file.Append(AsBytes("6789")), DiskFull);
    }
    // The same bytes go in again after the failure. The final text shows that the failed attempt
    // neither lost the first six bytes nor left part of the four behind.
    ASSERT_EQ(file.Append(AsBytes("6789")), Ok);
    // Offset 4 turns 0123456789 into 0123abc789, and cutting at 9 drops the last digit.
    ASSERT_EQ(file.WriteAt(4, AsBytes("abc")), Ok);
    ASSERT_EQ(file.Truncate(9), Ok);
    ASSERT_EQ(file.Close(), Ok);
    EXPECT_EQ(ReadText("f"), "0123abc78");
}

TEST(FileReplacement, IsAllOrNothingAndWritersTakeTurns)
{
    WriteText("f", "old");
    // Each round moves the fault one file operation further, until a round ends without reaching
    // it. The file is not reset in between, so a failed replacement must leave "old" for the next
    // round as well.
    for (int index = 0;; ++index) {
        const FileFault fault{index, FileFaultKind::FailOnce};
        const FileStatus status = ReplaceWholeFile("f", "0");
        EXPECT_EQ(ReadText("f"), status == Ok ? "0" : "old");
        // The qualifier is needed: the using enum above makes a plain Exists mean the file status.
        EXPECT_FALSE(test::Exists("f.tmp"));
        if (!fault.Struck())
            break;
    }
    const auto count = [] {
        for (int i = 0; i < 10; ++i) {
            FileReplacement replacement;
            std::string text;
            // Begin comes before the read on purpose. It holds the other thread off until Commit;
            // if the read came first, both threads could read the same number and one step would
            // be lost. The count starts from the "0" left by the loop above, and two times ten
            // steps give 20.
            ASSERT_EQ(replacement.Begin("f.tmp"), Ok);
            ASSERT_EQ(ReadWholeFile("f", text, 10), Ok);
            ASSERT_EQ(replacement.Content().Write(AsBytes(std::to_string(std::stoi(text) + 1))), Ok);
            ASSERT_EQ(replacement.Commit("f"), Ok);
        }
    };
    std::thread second{count};
    count();
    second.join();
    EXPECT_EQ(ReadText("f"), "20");
}

TEST(Folders, LongPathsLinksAndRenames)
{
    // The path has 2 + 150 + 1 + 150 = 303 characters, beyond the classic Windows limit of 260,
    // and mixes both separators.
    const std::string deep = "a\\" + std::string(150, 'b') + '/' + std::string(150, 'c');
    ASSERT_EQ(MakeFolders(deep), Ok);
    EXPECT_EQ(WriteWholeFile(JoinPath(deep, "f"), "x"), Ok);
    Output("ln -s a link; touch f g; chmod a-w g");

    std::vector<FolderEntry> entries;
    ASSERT_EQ(ListFolder(".", entries), Ok);
    std::map<std::string, FileKind> kinds;
    for (const FolderEntry& entry : entries)
        kinds[entry.name] = entry.kind;
    using enum FileKind;
    // Comparing the whole map makes the listing's order irrelevant and also shows that "." and
    // ".." are not reported.
    EXPECT_EQ(kinds, (decltype(kinds){{"a", Folder}, {"link", Link}, {"f", Regular}, {"g", Regular}}));
    // The link leads to a folder but is not one itself, so it must not be removed as one.
    EXPECT_NE(RemoveEmptyFolder("link"), Ok);
    EXPECT_EQ(RemoveEmptyFolder("a"), NotEmpty);
    EXPECT_EQ(MakeFolder("f"), FileStatus::Exists);
    EXPECT_EQ(RenamePath("f", "g"), FileStatus::Exists);
    // The write permission of g was taken away above, and that does not keep it from being
    // removed.
    EXPECT_EQ(RemoveFile("g"), Ok);
    uint64_t bytes = 0;
    EXPECT_EQ(FreeDiskBytes("a", bytes), Ok);
    EXPECT_GT(bytes, 0u);
    EXPECT_TRUE(FolderExists(TemporaryFolder()));
}

TEST(Path, NamesThatWindowsWouldMisreadAreRefused)
{
    // Near misses of reserved names: "console" and "con\xE9" only begin like con, and com10 has
    // one digit too many.
    for (const char* name : {"cam 1", ".hidden", "console", "com10", "a.b", "caf\xE9", "con\xE9"})
        EXPECT_TRUE(IsValidFileName(name)) << name;
    // Device names are refused in any case, with an extension, and with a space before the dot. A
    // dot or space at the end is refused because Windows drops it, which would lead to another
    // name.
    for (const char* name : {"", "..", "a\\b", "a/b", "c:", "a*", "a?", "a.", "a ", "a\tb", "nul", "Com1.txt", "aux .x",
                             "CONIN$", "lpt\xB9.log", "caf\xE9 "})
        EXPECT_FALSE(IsValidFileName(name)) << name;
    EXPECT_EQ(ExactAnsiPath(L"caf\u00E9"), "caf\xE9");
    EXPECT_FALSE(ExactAnsiPath(L"..\uFF3Cx")); // the full-width backslash has a look-alike
    EXPECT_TRUE(IsUncPath("/\\server\\share"));
    EXPECT_FALSE(IsUncPath("\\folder"));
}

// A path is held in place up to a length, and beyond it elsewhere; copies between the two keep every character.
TEST(Path, ShortAndLongPathsCopyWhole)
{
    const std::string folder = "C:\\" + std::string(300, 'd') + "\\";
    const FilePath longPath{folder + "f"};
    FilePath path{"a\\b"};
    EXPECT_EQ(path.Parent().Wide(), L"a\\");
    path = longPath;
    EXPECT_EQ(path.Wide(), FilePath{folder + "f"}.Wide());
    EXPECT_EQ(path.Wide().size(), folder.size() + 1);
    // The parent keeps its trailing separator, so it is exactly one character shorter than the
    // path that ended in "f".
    EXPECT_EQ(path.Parent().Wide().size(), folder.size());
    path = FilePath{L"caf\u00E9"};
    EXPECT_EQ(path.Wide(), L"caf\u00E9");
    const FilePath copy = path;
    // Self-assignment must leave the text whole; the copy taken just before is what it is compared
    // with.
    path = path;
    EXPECT_EQ(copy.Wide(), path.Wide());
    EXPECT_TRUE(FilePath{""}.Wide().empty());
}

// Either side of the length held in place, from narrow text in ASCII or not and from wide text; a parent one
// character shorter crosses back, and assignment crosses both ways.
TEST(Path, PathsAtTheHeldLengthKeepEveryCharacter)
{
    for (const size_t length : {259, 260, 261, 262}) {
        for (const char last : {'f', '\xE9'}) {
            // Two characters, length - 4 of filling, a separator and the last character add up to
            // length; the parent has length - 1.
            const std::string narrow = "d\\" + std::string(length - 4, 'x') + '\\' + last;
            const std::wstring wide{narrow.begin(), narrow.end() - 1};
            // The last character is widened through unsigned char. Where char is signed, \xE9
            // would otherwise become a large value instead of U+00E9.
            const std::wstring expected = wide + static_cast<wchar_t>(static_cast<unsigned char>(last));
            for (const FilePath& path : {FilePath{narrow}, FilePath{expected}}) {
                EXPECT_EQ(path.Wide(), expected) << length << last;
                EXPECT_EQ(path.Parent().Wide(), wide) << length << last;
                FilePath held{"a"};
                FilePath elsewhere{std::wstring(400, L'z')};
                // One target starts short and the other with 400 characters, so assigning the same
                // path reaches both ways of holding text from both sides.
                held = path;
                elsewhere = path;
                EXPECT_EQ(held.Wide(), expected) << length << last;
                EXPECT_EQ(elsewhere.Wide(), expected) << length << last;
                held = FilePath{"b"};
                elsewhere = path.Parent();
                EXPECT_EQ(held.Wide(), L"b");
                EXPECT_EQ(elsewhere.Wide(), wide) << length << last;
            }
        }
    }
}

} // namespace
} // namespace korvane::test
