// The file seam: files with 64-bit offsets, folders, and whole-file helpers, the same on both platforms.
//
// A File owns its handle and belongs to one thread at a time; the free functions may be called from any thread.
// Nothing here buffers (see BufferedFile), so what a call wrote survives the end of the process.
// A file that is open for writing admits readers but no second writer, in this process or another. That is also
// how to take a lock: hold a file open for writing.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/file/path.h"

namespace korvane {

enum class FileStatus {
    Ok,
    NotFound, // the file, or a folder on the way to it
    Exists,
    AccessDenied,
    DiskFull,
    InUse,     // another writer holds the file
    NotEmpty,  // of a folder
    EndOfFile, // fewer bytes than asked for
    TooLarge,
    Failed, // any other cause
};

enum class FileMode {
    Read,          // an existing file
    Update,        // an existing file, to read and write
    OpenOrCreate,  // keeps the content of an existing file
    Overwrite,     // creates the file, or empties an existing one
    CreateNew,     // FileStatus::Exists when the name is taken
    CreatePrivate, // as CreateNew, and nobody but this user may open the file: it holds secrets
};

class File {
public:
    File() = default;
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    ~File() { Close(); }

    [[nodiscard]] FileStatus Open(const FilePath& path, FileMode mode) { return Open(path, mode, false); }
    void Close();
    bool IsOpen() const { return handle_ != kNoHandle; }

    // These leave the position alone. A failed write may have stored a part of its bytes.
    [[nodiscard]] FileStatus ReadAt(uint64_t offset, std::span<uint8_t> out) const; // all of it, or EndOfFile
    [[nodiscard]] FileStatus ReadSomeAt(uint64_t offset, std::span<uint8_t> out, size_t& count) const;
    [[nodiscard]] FileStatus WriteAt(uint64_t offset, std::span<const uint8_t> bytes);

    // These work at the position, and advance it when they succeed.
    [[nodiscard]] FileStatus Read(std::span<uint8_t> out);
    [[nodiscard]] FileStatus ReadSome(std::span<uint8_t> out, size_t& count); // short only at the end of the file
    [[nodiscard]] FileStatus Write(std::span<const uint8_t> bytes);
    void Seek(uint64_t position) { position_ = position; }
    uint64_t Position() const { return position_; }

    [[nodiscard]] FileStatus Length(uint64_t& length) const;
    [[nodiscard]] FileStatus Truncate(uint64_t length); // also extends, with zeros
    [[nodiscard]] FileStatus Sync();                    // waits for the disk: slow

private:
    friend class FileReplacement;
    static constexpr intptr_t kNoHandle = -1;

    FileStatus Open(const FilePath& path, FileMode mode, bool renameWhileOpen);

    intptr_t handle_ = kNoHandle;
    uint64_t position_ = 0;
    FilePath path_;
};

// Replaces a file in one step: a reader finds the old content or the new, whenever the writer dies.
// Writers that name the same temporary file take turns from Begin to Commit, so a read-modify-write between the
// two loses nobody's change. Without a Commit the temporary file is removed.
class FileReplacement {
public:
    ~FileReplacement();

    // Waits a few seconds for another writer, then gives InUse. The temporary file must be on the target's volume.
    [[nodiscard]] FileStatus Begin(const FilePath& temporary);
    File& Content() { return file_; }
    [[nodiscard]] FileStatus Commit(const FilePath& target);

private:
    File file_;
};

// Link stands for symbolic links and junctions, whatever they point at.
enum class FileKind { Regular, Folder, Link, Other };

struct FileInfo {
    FileKind kind = FileKind::Other;
    uint64_t length = 0;
};

struct FolderEntry {
    std::string name; // a character that the ANSI code page lacks appears as '?'
    FileKind kind = FileKind::Other;
};

[[nodiscard]] FileStatus StatPath(const FilePath& path, FileInfo& info); // describes a link, not its target
bool PathExists(const FilePath& path);
bool FolderExists(const FilePath& path); // also through a link

FileStatus RemoveFile(const FilePath& path); // also a read-only one
[[nodiscard]] FileStatus MakeWritable(const FilePath& path);
// Files and folders, within one volume. Never replaces: FileStatus::Exists.
[[nodiscard]] FileStatus RenamePath(const FilePath& from, const FilePath& to);
// Files only. Replaces an existing target in one step.
[[nodiscard]] FileStatus RenameReplacing(const FilePath& from, const FilePath& to);

[[nodiscard]] FileStatus MakeFolder(const FilePath& path);  // one level; an existing folder is fine
[[nodiscard]] FileStatus MakeFolders(const FilePath& path); // every missing level
FileStatus RemoveEmptyFolder(const FilePath& path);
// In no particular order, without "." and "..".
[[nodiscard]] FileStatus ListFolder(const FilePath& path, std::vector<FolderEntry>& entries);

// What this user may still write on the volume of an existing folder.
[[nodiscard]] FileStatus FreeDiskBytes(const FilePath& folder, uint64_t& bytes);
// The user's folder for temporary files, ending in a separator.
std::string TemporaryFolder();

// A file longer than maxLength gives TooLarge.
[[nodiscard]] FileStatus ReadWholeFile(const FilePath& path, std::vector<uint8_t>& content, size_t maxLength);
[[nodiscard]] FileStatus ReadWholeFile(const FilePath& path, std::string& content, size_t maxLength);
// Overwrites in place. A failure can leave a part of the content.
[[nodiscard]] FileStatus WriteWholeFile(const FilePath& path, std::span<const uint8_t> content);
[[nodiscard]] FileStatus WriteWholeFile(const FilePath& path, std::string_view content);
// All or nothing, by way of the path with ".tmp" appended.
[[nodiscard]] FileStatus ReplaceWholeFile(const FilePath& path, std::span<const uint8_t> content);
[[nodiscard]] FileStatus ReplaceWholeFile(const FilePath& path, std::string_view content);

} // namespace korvane
