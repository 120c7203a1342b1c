/*
 * Supplies the platform side of the file seam through POSIX calls. Functions that take a path turn
 * it into bytes with Native, and a failed call's errno becomes a FileStatus through LastStatus.
 * Open passes each new descriptor to Claim, which gives a writer an flock that Close releases; the
 * lock holds back only those who also ask for it. The descriptor itself travels as the handle, and
 * nothing else is kept between calls.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "foundation/file/file_platform.h"
#include "foundation/file/full_path.h"
#include "foundation/os/owner.h"

namespace korvane::file_platform {
namespace {

constexpr mode_t kFilePermissions = 0666;
constexpr mode_t kFolderPermissions = 0777;

// Call it straight after the failing call, before another one can change errno.
FileStatus LastStatus()
{
    switch (errno) {
    case ENOENT:
    case ENOTDIR: return FileStatus::NotFound;
    case EEXIST: return FileStatus::Exists;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return FileStatus::AccessDenied;
    case ENOSPC:
    case EDQUOT: return FileStatus::DiskFull;
    // What flock reports under LOCK_NB when someone else holds the lock.
    case EWOULDBLOCK: return FileStatus::InUse;
    case ENOTEMPTY: return FileStatus::NotEmpty;
    case EFBIG: return FileStatus::TooLarge;
    default: return FileStatus::Failed;
    }
}

FileStatus StatusOf(long result)
{
    return result < 0 ? LastStatus() : FileStatus::Ok;
}

// Both separators are accepted: "a\b\" becomes "a/b". The size test keeps the root "/" from
// becoming empty.
std::string Native(const FilePath& path)
{
    std::string native = Narrow(path.Wide());
    std::ranges::replace(native, '\\', '/');
    // A trailing separator would make lstat follow a link.
    while (native.size() > 1 && native.back() == '/')
        native.pop_back();
    return native;
}

FileKind KindOf(mode_t mode)
{
    if (S_ISREG(mode))
        return FileKind::Regular;
    if (S_ISDIR(mode))
        return FileKind::Folder;
    return S_ISLNK(mode) ? FileKind::Link : FileKind::Other;
}

int FlagsFor(FileMode mode)
{
    switch (mode) {
    case FileMode::Read: return O_RDONLY;
    case FileMode::Update: return O_RDWR;
    case FileMode::CreateNew:
    case FileMode::CreatePrivate: return O_RDWR | O_CREAT | O_EXCL;
    // Overwrite comes here without O_TRUNC, because that would empty a file which another writer
    // holds. Claim empties it once the lock is taken.
    default: return O_RDWR | O_CREAT;
    }
}

// Gives a new descriptor the rules of Windows: no folders, and one writer.
FileStatus Claim(int fd, const std::string& path, FileMode mode)
{
    struct stat opened {};
    if (fstat(fd, &opened) < 0)
        return LastStatus();
    // Opening a folder just to read succeeds on POSIX, so it has to be refused here.
    if (S_ISDIR(opened.st_mode))
        return FileStatus::AccessDenied;
    // Readers take no lock, which lets them in beside a writer.
    if (mode == FileMode::Read)
        return FileStatus::Ok;
    if (flock(fd, LOCK_EX | LOCK_NB) < 0)
        return LastStatus();
    // The previous writer may have renamed the file before it let go.
    struct stat named {};
    // Suppose a writer renames "x.tmp" to "x" and closes it after we opened "x.tmp". Our lock then
    // succeeds, but on the file now called "x", and writing would damage it. Comparing inodes
    // shows that the name has moved on, and InUse makes FileReplacement::Begin try again.
    if (stat(path.c_str(), &named) < 0 || named.st_ino != opened.st_ino)
        return FileStatus::InUse;
    return mode == FileMode::Overwrite && named.st_size != 0 ? StatusOf(ftruncate(fd, 0)) : FileStatus::Ok;
}

int Descriptor(Handle handle)
{
    return static_cast<int>(handle);
}

} // namespace

// Latin-1 stands in for the ANSI code page, so that any name makes the round trip.
std::wstring Widen(std::string_view text)
{
    std::wstring wide(text.size(), L'\0');
    // Without the cast, a byte such as 0xE9 could be negative as a char and widen to a different
    // character.
    std::ranges::transform(text, wide.begin(), [](char c) { return static_cast<unsigned char>(c); });
    return wide;
}

std::string Narrow(std::wstring_view text)
{
    std::string narrow(text.size(), '\0');
    std::ranges::transform(text, narrow.begin(), [](wchar_t c) { return c > 0xFF ? '?' : static_cast<char>(c); });
    return narrow;
}

// The renameWhileOpen flag has no use here, because POSIX lets an open file be renamed.
FileStatus Open(const FilePath& path, FileMode mode, bool /*renameWhileOpen*/, Handle& handle)
{
    const std::string native = Native(path);
    constexpr mode_t kPrivatePermissions = 0600;
    // O_CLOEXEC keeps the descriptor out of programs started by exec. O_NONBLOCK keeps the open
    // from waiting for a partner when the path is a named pipe.
    const int fd = open(native.c_str(), FlagsFor(mode) | O_CLOEXEC | O_NONBLOCK,
                        mode == FileMode::CreatePrivate ? kPrivatePermissions : kFilePermissions);
    if (fd < 0)
        return LastStatus();
    // The status is settled before close can change errno. The handle is set only on success, so
    // after a failure the caller's value stands.
    const FileStatus status = Claim(fd, native, mode);
    if (status == FileStatus::Ok)
        handle = fd;
    else
        close(fd);
    return status;
}

void Close(Handle handle)
{
    // Said outright, because a child between fork and exec would keep the lock alive.
    flock(Descriptor(handle), LOCK_UN);
    close(Descriptor(handle));
}

// pread and pwrite leave the descriptor's own offset alone; the position is kept in File.
FileStatus Read(Handle handle, uint64_t offset, std::span<uint8_t> out, size_t& count)
{
    const ssize_t result = pread(Descriptor(handle), out.data(), out.size(), static_cast<off_t>(offset));
    count = result < 0 ? 0 : static_cast<size_t>(result);
    return StatusOf(result);
}

FileStatus Write(Handle handle, uint64_t offset, std::span<const uint8_t> bytes, size_t& count)
{
    const ssize_t result = pwrite(Descriptor(handle), bytes.data(), bytes.size(), static_cast<off_t>(offset));
    count = result < 0 ? 0 : static_cast<size_t>(result);
    return StatusOf(result);
}

// If fstat fails, the length becomes 0, since facts starts out zeroed.
FileStatus Length(Handle handle, uint64_t& length)
{
    struct stat facts {};
    const FileStatus status = StatusOf(fstat(Descriptor(handle), &facts));
    length = static_cast<uint64_t>(facts.st_size);
    return status;
}

FileStatus Truncate(Handle handle, uint64_t length)
{
    return StatusOf(ftruncate(Descriptor(handle), static_cast<off_t>(length)));
}

// fdatasync also stores the metadata needed to read the data back, such as a new length, but may
// leave out the timestamps.
FileStatus Sync(Handle handle)
{
    return StatusOf(fdatasync(Descriptor(handle)));
}

FileStatus Stat(const FilePath& path, FileInfo& info)
{
    struct stat facts {};
    if (lstat(Native(path).c_str(), &facts) < 0)
        return LastStatus();
    info.kind = KindOf(facts.st_mode);
    info.length = info.kind == FileKind::Regular ? static_cast<uint64_t>(facts.st_size) : 0;
    return FileStatus::Ok;
}

bool IsFolder(const FilePath& path)
{
    struct stat facts {};
    return stat(Native(path).c_str(), &facts) == 0 && S_ISDIR(facts.st_mode);
}

// unlink needs write access to the folder, not to the file, so a read-only file goes too.
FileStatus Remove(const FilePath& path)
{
    return StatusOf(unlink(Native(path).c_str()));
}

FileStatus MakeWritable(const FilePath& path)
{
    const std::string native = Native(path);
    struct stat facts {};
    if (stat(native.c_str(), &facts) < 0)
        return LastStatus();
    // Adds the owner's write bit and keeps the others: 0444 becomes 0644.
    return facts.st_mode & S_IWUSR ? FileStatus::Ok : StatusOf(chmod(native.c_str(), facts.st_mode | S_IWUSR));
}

FileStatus Rename(const FilePath& from, const FilePath& to, bool replace)
{
    const std::string source = Native(from);
    const std::string target = Native(to);
    struct stat facts {};
    // rename would silently replace a target, so its name is looked up first. lstat also finds a
    // link that points nowhere. A missing source is reported as such even when the target exists.
    if (!replace && lstat(target.c_str(), &facts) == 0)
        return lstat(source.c_str(), &facts) == 0 ? FileStatus::Exists : LastStatus();
    return StatusOf(rename(source.c_str(), target.c_str()));
}

FileStatus MakeFolder(const FilePath& path)
{
    return StatusOf(mkdir(Native(path).c_str(), kFolderPermissions));
}

FileStatus RemoveFolder(const FilePath& path)
{
    return StatusOf(rmdir(Native(path).c_str()));
}

namespace {

// A listing has been read to its end or given up: a folder that does not close has nothing more to tell.
void CloseFolder(DIR* folder)
{
    closedir(folder);
}

} // namespace

FileStatus List(const FilePath& path, std::vector<FolderEntry>& entries)
{
    const Owner<DIR*, CloseFolder> folder{opendir(Native(path).c_str())};
    if (!folder)
        return LastStatus();
    for (;;) {
        // readdir gives null both at the end and on a failure, and only errno tells them apart. It
        // is cleared in every round because fstatat may have set it.
        errno = 0;
        const dirent* entry = readdir(folder.get());
        if (!entry)
            return errno == 0 ? FileStatus::Ok : LastStatus();
        struct stat facts {};
        // An entry that cannot be examined, perhaps because it was removed meanwhile, is left out
        // and the listing goes on.
        if (fstatat(dirfd(folder.get()), entry->d_name, &facts, AT_SYMLINK_NOFOLLOW) == 0)
            entries.push_back({entry->d_name, KindOf(facts.st_mode)});
    }
}

FileStatus FreeBytes(const FilePath& folder, uint64_t& bytes)
{
    struct statvfs volume {};
    const FileStatus status = StatusOf(statvfs(Native(folder).c_str(), &volume));
    // f_bavail leaves out the blocks reserved for the superuser, and it counts in units of
    // f_frsize. Widening it first keeps the product in 64 bits.
    bytes = uint64_t{volume.f_bavail} * volume.f_frsize;
    return status;
}

void Pause(unsigned milliseconds)
{
    usleep(milliseconds * 1000);
}

} // namespace korvane::file_platform

// An unset or empty TMPDIR gives "/tmp/". A value that already ends in a slash gets a second one,
// which POSIX reads as one.
std::string korvane::TemporaryFolder()
{
    const char* folder = std::getenv("TMPDIR");
    return std::string{folder && *folder ? folder : "/tmp"} + '/';
}

// Only joins, without resolving "..": "a.txt" in "/home" becomes "/home/a.txt". A leading
// backslash counts as absolute, as Native turns it into a slash. If getcwd fails, the path comes
// back unchanged.
std::wstring korvane::FullPath(const std::wstring& path)
{
    char current[PATH_MAX];
    if (path.empty() || path[0] == L'/' || path[0] == L'\\' || !getcwd(current, sizeof current))
        return path;
    return file_platform::Widen(current) + L'/' + path;
}
