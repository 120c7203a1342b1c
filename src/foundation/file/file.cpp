/*
 * Carries out the operations of the file seam in layers. A public function checks its arguments,
 * Perform shows the call to an installed hook that may refuse it, and the seam namespace passes it
 * to the installed file system or, without one, to the platform. Writes to an open file go through
 * WriteThroughHook instead of Perform, because a hook can also make them partial or hollow. The
 * whole-file helpers and FileReplacement are built from the same calls, so a hook sees their
 * opens, reads, writes and renames one by one.
 */
#include "foundation/file/file.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <utility>

#include "foundation/file/file_hook.h"
#include "foundation/file/file_platform.h"

namespace korvane {
namespace {

// Network volumes refuse very large transfers.
constexpr size_t kMaxTransfer = 0x40000;
// The platform takes signed 64-bit offsets, so a range that ends beyond this would turn negative
// there.
constexpr uint64_t kMaxOffset = std::numeric_limits<int64_t>::max();
// One pause follows each refused try but the last: 500 retries wait about 5 seconds for a writer,
// 50 retries about half a second for a rename.
constexpr unsigned kRetryPauseMs = 10;
constexpr int kWriterRetries = 500;
constexpr int kRenameRetries = 50;

// Neither pointer owns its object. Whoever installs one keeps it alive until it is replaced and no
// running operation can still be using it.
std::atomic<FileHook*> installedHook{nullptr};
std::atomic<FileSystem*> installedFiles{nullptr};

// The platform's files, or the file system that a test installed in their place.
namespace seam {
using file_platform::Handle;

// Asked anew by every seam call, not once per File. A handle opened by one file system would
// therefore reach another if they were exchanged while a file is open.
FileSystem* Installed()
{
    return installedFiles.load(std::memory_order_acquire);
}

// An installed file system is not told of renameWhileOpen, so it has to allow the rename of an
// open file that FileReplacement::Commit performs.
FileStatus Open(const FilePath& path, FileMode mode, bool renameWhileOpen, Handle& handle)
{
    FileSystem* files = Installed();
    return files ? files->Open(path, mode, handle) : file_platform::Open(path, mode, renameWhileOpen, handle);
}
void Close(Handle handle)
{
    FileSystem* files = Installed();
    files ? files->Close(handle) : file_platform::Close(handle);
}
FileStatus Read(Handle handle, uint64_t offset, std::span<uint8_t> out, size_t& count)
{
    FileSystem* files = Installed();
    return files ? files->Read(handle, offset, out, count) : file_platform::Read(handle, offset, out, count);
}
FileStatus Write(Handle handle, uint64_t offset, std::span<const uint8_t> bytes, size_t& count)
{
    FileSystem* files = Installed();
    return files ? files->Write(handle, offset, bytes, count) : file_platform::Write(handle, offset, bytes, count);
}
FileStatus Length(Handle handle, uint64_t& length)
{
    FileSystem* files = Installed();
    return files ? files->Length(handle, length) : file_platform::Length(handle, length);
}
FileStatus Truncate(Handle handle, uint64_t length)
{
    FileSystem* files = Installed();
    return files ? files->Truncate(handle, length) : file_platform::Truncate(handle, length);
}
// FileSystem has no Sync, so with one installed this succeeds at once. A hook can still make it
// fail, since Perform asks the hook first.
FileStatus Sync(Handle handle)
{
    return Installed() ? FileStatus::Ok : file_platform::Sync(handle);
}
FileStatus Stat(const FilePath& path, FileInfo& info)
{
    FileSystem* files = Installed();
    return files ? files->Stat(path, info) : file_platform::Stat(path, info);
}
bool IsFolder(const FilePath& path)
{
    FileInfo info;
    FileSystem* files = Installed();
    return files ? files->Stat(path, info) == FileStatus::Ok && info.kind == FileKind::Folder
                 : file_platform::IsFolder(path);
}
FileStatus Remove(const FilePath& path)
{
    FileSystem* files = Installed();
    return files ? files->Remove(path) : file_platform::Remove(path);
}
// FileSystem knows no permissions: with one installed, the result only tells whether Stat finds
// the path.
FileStatus MakeWritable(const FilePath& path)
{
    FileInfo info;
    FileSystem* files = Installed();
    return files ? files->Stat(path, info) : file_platform::MakeWritable(path);
}
FileStatus Rename(const FilePath& from, const FilePath& to, bool replace)
{
    FileSystem* files = Installed();
    return files ? files->Rename(from, to, replace) : file_platform::Rename(from, to, replace);
}
FileStatus MakeFolder(const FilePath& path)
{
    FileSystem* files = Installed();
    return files ? files->MakeFolder(path) : file_platform::MakeFolder(path);
}
FileStatus RemoveFolder(const FilePath& path)
{
    FileSystem* files = Installed();
    return files ? files->RemoveFolder(path) : file_platform::RemoveFolder(path);
}
FileStatus List(const FilePath& path, std::vector<FolderEntry>& entries)
{
    FileSystem* files = Installed();
    return files ? files->List(path, entries) : file_platform::List(path, entries);
}
FileStatus FreeBytes(const FilePath& folder, uint64_t& bytes)
{
    FileSystem* files = Installed();
    return files ? files->FreeBytes(folder, bytes) : file_platform::FreeBytes(folder, bytes);
}
} // namespace seam

// Calls the action at most once, and not at all when the hook's verdict is anything but Ok.
// Retries belong inside the action, so that the hook counts them as one operation.
template <typename Action>
FileStatus Perform(const FileCall& call, Action action)
{
    // The platform may take names as C strings, which end at the first null character: without
    // this test "a\0b" would reach the file "a".
    if (call.path.Wide().find(L'\0') != std::wstring::npos)
        return FileStatus::Failed;
    FileHook* hook = installedHook.load(std::memory_order_acquire);
    const FileStatus verdict = hook ? hook->Before(call) : FileStatus::Ok;
    return verdict == FileStatus::Ok ? action() : verdict;
}

// Advances by what was stored, not by what was asked, so short writes are continued. 600000 bytes
// go out as 262144, 262144 and 75712 when each piece is stored whole. Pieces stored before a
// failure stay in the file, and an empty span succeeds without a platform call.
FileStatus WriteAll(file_platform::Handle handle, uint64_t offset, std::span<const uint8_t> bytes)
{
    while (!bytes.empty()) {
        size_t count = 0;
        const auto piece = bytes.first(std::min(bytes.size(), kMaxTransfer));
        if (const FileStatus status = seam::Write(handle, offset, piece, count); status != FileStatus::Ok)
            return status;
        // A write that stores nothing and reports no error would repeat forever, so it counts as a
        // full disk.
        if (count == 0)
            return FileStatus::DiskFull;
        offset += count;
        bytes = bytes.subspan(count);
    }
    return FileStatus::Ok;
}

// File::WriteAt has already checked that the range ends within kMaxOffset, so the sums here cannot
// overflow.
FileStatus WriteThroughHook(FileHook& hook, const FileCall& call, file_platform::Handle handle,
                            std::span<const uint8_t> bytes)
{
    if (const FileStatus verdict = hook.Before(call); verdict != FileStatus::Ok) {
        uint64_t length = 0;
        // With a length of 100, 10 refused bytes at offset 95 would end at 105, so the first 5 are
        // stored. At offset 90 they would end at 100 and nothing is stored. The caller gets the
        // verdict either way, whatever becomes of the half write.
        if (seam::Length(handle, length) == FileStatus::Ok && call.offset + bytes.size() > length)
            WriteAll(handle, call.offset, bytes.first(bytes.size() / 2));
        return verdict;
    }
    // Storing the last byte alone gives the file its full length: 10 bytes at offset 100 become
    // one byte at 109. Skipped bytes inside the old length keep their old values. An empty write
    // has no last byte, and its offset would be one too low, hence the first test.
    if (!bytes.empty() && !hook.ShouldStore(call))
        return WriteAll(handle, call.offset + bytes.size() - 1, bytes.last(1));
    return WriteAll(handle, call.offset, bytes);
}

// Whatever fails, content ends up empty, never with the caller's old data or a partial read.
template <typename Container>
FileStatus ReadInto(const FilePath& path, Container& content, size_t maxLength)
{
    content.clear();
    File file;
    uint64_t length = 0;
    FileStatus status = file.Open(path, FileMode::Read);
    if (status == FileStatus::Ok)
        status = file.Length(length);
    if (status != FileStatus::Ok)
        return status;
    // Tested before the resize, so maxLength also bounds the memory taken, and the cast to size_t
    // below cannot lose bits.
    if (length > maxLength)
        return FileStatus::TooLarge;
    content.resize(static_cast<size_t>(length));
    size_t count = 0;
    status = file.ReadSome({reinterpret_cast<uint8_t*>(content.data()), content.size()}, count);
    // The file may have shrunk since its length was taken, so content is cut to what was read.
    // Bytes added since then are not read.
    content.resize(status == FileStatus::Ok ? count : 0);
    return status;
}

// A view, not a copy: the text must outlive the span.
std::span<const uint8_t> BytesOfText(std::string_view text)
{
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

} // namespace

// The exchange pairs with the acquiring loads, so a thread that sees the new pointer also sees the
// finished object behind it.
FileHook* SetFileHook(FileHook* hook)
{
    return installedHook.exchange(hook);
}

FileSystem* SetFileSystem(FileSystem* files)
{
    return installedFiles.exchange(files);
}

// The member defaults are in place before the body runs, so the assignment finds no handle to
// close.
File::File(File&& other) noexcept
{
    *this = std::move(other);
}

// Closes its own file before taking over the other's. The source is left without a handle, so its
// destructor closes nothing. Without the self test, moving a File onto itself would close it.
File& File::operator=(File&& other) noexcept
{
    if (this != &other) {
        Close();
        handle_ = std::exchange(other.handle_, kNoHandle);
        position_ = other.position_;
        path_ = std::move(other.path_);
    }
    return *this;
}

// The previous file is closed first and stays closed even if the new one cannot be opened. The
// path is kept because later operations name it to the hook, and FileReplacement renames or
// removes by it.
FileStatus File::Open(const FilePath& path, FileMode mode, bool renameWhileOpen)
{
    Close();
    path_ = path;
    return Perform({FileOperation::Open, path}, [&] { return seam::Open(path, mode, renameWhileOpen, handle_); });
}

// The handle is cleared as it is handed over, so a second Close does nothing. The destructor, Open
// and the move assignment rely on that. No hook is asked, and no failure is reported.
void File::Close()
{
    if (IsOpen())
        seam::Close(std::exchange(handle_, kNoHandle));
    position_ = 0;
}

// Reads pieces until out is full or a read moves nothing, which is the end of the file. Ok with a
// count below out.size() therefore means that the end was reached. After a failure, count covers
// the pieces read before it.
FileStatus File::ReadSomeAt(uint64_t offset, std::span<uint8_t> out, size_t& count) const
{
    count = 0;
    // Compared by subtraction, because offset + out.size() could wrap round to a small number and
    // pass.
    if (!IsOpen() || offset > kMaxOffset - out.size())
        return FileStatus::Failed;
    return Perform({FileOperation::Read, path_, offset, out.size()}, [&] {
        while (count < out.size()) {
            size_t read = 0;
            const auto piece = out.subspan(count, std::min(out.size() - count, kMaxTransfer));
            const FileStatus status = seam::Read(handle_, offset + count, piece, read);
            if (status != FileStatus::Ok || read == 0)
                return status;
            count += read;
        }
        return FileStatus::Ok;
    });
}

// 10 bytes asked at offset 95 of a 100-byte file give EndOfFile, with 5 bytes already written to
// out.
FileStatus File::ReadAt(uint64_t offset, std::span<uint8_t> out) const
{
    size_t count = 0;
    const FileStatus status = ReadSomeAt(offset, out, count);
    return status == FileStatus::Ok && count < out.size() ? FileStatus::EndOfFile : status;
}

FileStatus File::WriteAt(uint64_t offset, std::span<const uint8_t> bytes)
{
    if (!IsOpen() || offset > kMaxOffset - bytes.size())
        return FileStatus::Failed;
    if (FileHook* hook = installedHook.load(std::memory_order_acquire))
        return WriteThroughHook(*hook, {FileOperation::Write, path_, offset, bytes.size()}, handle_, bytes);
    return WriteAll(handle_, offset, bytes);
}

// EndOfFile leaves the position alone too, so the remaining bytes can still be fetched with
// ReadSome.
FileStatus File::Read(std::span<uint8_t> out)
{
    const FileStatus status = ReadAt(position_, out);
    if (status == FileStatus::Ok)
        position_ += out.size();
    return status;
}

FileStatus File::ReadSome(std::span<uint8_t> out, size_t& count)
{
    const FileStatus status = ReadSomeAt(position_, out, count);
    if (status == FileStatus::Ok)
        position_ += count;
    return status;
}

// After a failure the position is still at the start of the write, so repeating the call
// overwrites any part that was stored.
FileStatus File::Write(std::span<const uint8_t> bytes)
{
    const FileStatus status = WriteAt(position_, bytes);
    if (status == FileStatus::Ok)
        position_ += bytes.size();
    return status;
}

FileStatus File::Length(uint64_t& length) const
{
    if (!IsOpen())
        return FileStatus::Failed;
    return Perform({FileOperation::Length, path_}, [&] { return seam::Length(handle_, length); });
}

FileStatus File::Truncate(uint64_t length)
{
    if (!IsOpen() || length > kMaxOffset)
        return FileStatus::Failed;
    return Perform({FileOperation::Truncate, path_}, [&] { return seam::Truncate(handle_, length); });
}

FileStatus File::Sync()
{
    if (!IsOpen())
        return FileStatus::Failed;
    return Perform({FileOperation::Sync, path_}, [&] { return seam::Sync(handle_); });
}

// An open file means that Begin succeeded and no Commit did, so the temporary file is this
// object's own. After a failed Begin nothing is removed, since the file may be another writer's.
FileReplacement::~FileReplacement()
{
    // Removed before it is closed, so that it cannot be the next writer's file by then.
    if (file_.IsOpen())
        RemoveFile(file_.path_);
}

// Opening for Overwrite makes this the only writer, so InUse means that someone else is between
// Begin and Commit. Only that status is retried. The file is opened for renaming because Commit
// renames it before closing it.
FileStatus FileReplacement::Begin(const FilePath& temporary)
{
    for (int retries = kWriterRetries;; --retries) {
        const FileStatus status = file_.Open(temporary, FileMode::Overwrite, true);
        if (status != FileStatus::InUse || retries == 0)
            return status;
        file_platform::Pause(kRetryPauseMs);
    }
}

FileStatus FileReplacement::Commit(const FilePath& target)
{
    // The content must be on the disk before the name changes, or a power failure could leave the
    // target's name on incomplete data.
    if (const FileStatus status = file_.Sync(); status != FileStatus::Ok)
        return status;
    const FileStatus status = RenameReplacing(file_.path_, target);
    // Closed only after the rename, so no waiting writer gets the temporary file while it still
    // has its old name. After a failure it stays open, and Commit can be repeated or the
    // destructor cleans up.
    if (status == FileStatus::Ok)
        file_.Close();
    return status;
}

FileStatus StatPath(const FilePath& path, FileInfo& info)
{
    info = {};
    return Perform({FileOperation::Stat, path}, [&] { return seam::Stat(path, info); });
}

// False means that Stat failed for whatever reason, a refused access included, not that the name
// is free.
bool PathExists(const FilePath& path)
{
    FileInfo info;
    return StatPath(path, info) == FileStatus::Ok;
}

bool FolderExists(const FilePath& path)
{
    const auto test = [&] { return seam::IsFolder(path) ? FileStatus::Ok : FileStatus::NotFound; };
    return Perform({FileOperation::Stat, path}, test) == FileStatus::Ok;
}

FileStatus RemoveFile(const FilePath& path)
{
    return Perform({FileOperation::Remove, path}, [&] { return seam::Remove(path); });
}

FileStatus MakeWritable(const FilePath& path)
{
    return Perform({FileOperation::Make, path}, [&] { return seam::MakeWritable(path); });
}

FileStatus RenamePath(const FilePath& from, const FilePath& to)
{
    return Perform({FileOperation::Rename, from}, [&] { return seam::Rename(from, to, false); });
}

// AccessDenied is retried like InUse, so a lasting refusal is reported only after about half a
// second. The hook is asked once, before the first try.
FileStatus RenameReplacing(const FilePath& from, const FilePath& to)
{
    return Perform({FileOperation::Rename, from}, [&] {
        // Windows refuses for as long as a reader or a virus scanner has the target open.
        for (int retries = kRenameRetries;; --retries) {
            const FileStatus status = seam::Rename(from, to, true);
            if ((status != FileStatus::InUse && status != FileStatus::AccessDenied) || retries == 0)
                return status;
            file_platform::Pause(kRetryPauseMs);
        }
    });
}

FileStatus MakeFolder(const FilePath& path)
{
    return Perform({FileOperation::Make, path}, [&] {
        const FileStatus status = seam::MakeFolder(path);
        // Asked after the attempt, not before, so two threads that make the same folder both get
        // Ok. A regular file of that name keeps the original failure.
        return status != FileStatus::Ok && seam::IsFolder(path) ? FileStatus::Ok : status;
    });
}

// Tries the deepest level first and climbs only on NotFound. For "a/b/c" where only "a" exists,
// the first try fails, the recursion makes "a/b", and "c" is tried again. An empty parent ends the
// climb.
FileStatus MakeFolders(const FilePath& path)
{
    FileStatus status = MakeFolder(path);
    const FilePath parent = path.Parent();
    if (status != FileStatus::NotFound || parent.Wide().empty())
        return status;
    status = MakeFolders(parent);
    return status == FileStatus::Ok ? MakeFolder(path) : status;
}

FileStatus RemoveEmptyFolder(const FilePath& path)
{
    return Perform({FileOperation::Remove, path}, [&] { return seam::RemoveFolder(path); });
}

FileStatus ListFolder(const FilePath& path, std::vector<FolderEntry>& entries)
{
    entries.clear();
    const FileStatus status = Perform({FileOperation::List, path}, [&] { return seam::List(path, entries); });
    // Done here once for the platforms and installed file systems alike. After a failure, the
    // entries listed before it remain.
    std::erase_if(entries, [](const FolderEntry& entry) { return entry.name == "." || entry.name == ".."; });
    return status;
}

FileStatus FreeDiskBytes(const FilePath& folder, uint64_t& bytes)
{
    return Perform({FileOperation::FreeSpace, folder}, [&] { return seam::FreeBytes(folder, bytes); });
}

FileStatus ReadWholeFile(const FilePath& path, std::vector<uint8_t>& content, size_t maxLength)
{
    return ReadInto(path, content, maxLength);
}

FileStatus ReadWholeFile(const FilePath& path, std::string& content, size_t maxLength)
{
    return ReadInto(path, content, maxLength);
}

FileStatus WriteWholeFile(const FilePath& path, std::span<const uint8_t> content)
{
    File file;
    const FileStatus status = file.Open(path, FileMode::Overwrite);
    return status == FileStatus::Ok ? file.Write(content) : status;
}

FileStatus WriteWholeFile(const FilePath& path, std::string_view content)
{
    return WriteWholeFile(path, BytesOfText(content));
}

// "a.txt" is written as "a.txt.tmp" in the same folder, hence on the same volume, as the rename
// needs. If writing or committing fails, the destructor of replacement removes the temporary file
// and the target keeps its content.
FileStatus ReplaceWholeFile(const FilePath& path, std::span<const uint8_t> content)
{
    FileReplacement replacement;
    FileStatus status = replacement.Begin(std::wstring{path.Wide()} + L".tmp");
    if (status == FileStatus::Ok)
        status = replacement.Content().Write(content);
    return status == FileStatus::Ok ? replacement.Commit(path) : status;
}

FileStatus ReplaceWholeFile(const FilePath& path, std::string_view content)
{
    return ReplaceWholeFile(path, BytesOfText(content));
}

} // namespace korvane
