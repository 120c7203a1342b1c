// Lets a test watch, fail or hollow out the operations of the file seam, or keep its files in memory. The product
// installs no hook and no file system. Both are process-wide; the hook runs on whichever thread does the operation.
// tests/support/file_faults.h has ready-made hooks, and tests/support/memory_files.h a file system.
#pragma once

#include "foundation/file/file.h"

namespace korvane {

enum class FileOperation { Open, Read, Write, Length, Truncate, Sync, Stat, Remove, Rename, Make, List, FreeSpace };

struct FileCall {
    FileOperation operation;
    const FilePath& path; // of a rename, the source
    uint64_t offset = 0;  // of a read or write
    size_t size = 0;
};

class FileHook {
public:
    virtual ~FileHook() = default;

    // Anything but Ok becomes the operation's result. A refused write that would have made the file longer still
    // stores its first half, as on a disk that fills up.
    virtual FileStatus Before(const FileCall& /*call*/) { return FileStatus::Ok; }
    // False makes a write leave a hole of the same length in place of its bytes.
    virtual bool ShouldStore(const FileCall& /*write*/) { return true; }
};

// Null removes the hook. Returns the previous one.
FileHook* SetFileHook(FileHook* hook);

// Takes the place of the platform's files, below the hook: each member does what the platform's call of that name
// does, with the same results. A handle is anything but -1.
class FileSystem {
public:
    using Handle = intptr_t;
    virtual ~FileSystem() = default;

    virtual FileStatus Open(const FilePath& path, FileMode mode, Handle& handle) = 0;
    virtual void Close(Handle handle) = 0;
    virtual FileStatus Read(Handle handle, uint64_t offset, std::span<uint8_t> out, size_t& count) = 0;
    virtual FileStatus Write(Handle handle, uint64_t offset, std::span<const uint8_t> bytes, size_t& count) = 0;
    virtual FileStatus Length(Handle handle, uint64_t& length) = 0;
    virtual FileStatus Truncate(Handle handle, uint64_t length) = 0;

    virtual FileStatus Stat(const FilePath& path, FileInfo& info) = 0;
    virtual FileStatus Remove(const FilePath& path) = 0;
    virtual FileStatus Rename(const FilePath& from, const FilePath& to, bool replace) = 0;
    virtual FileStatus MakeFolder(const FilePath& path) = 0;
    virtual FileStatus RemoveFolder(const FilePath& path) = 0;
    virtual FileStatus List(const FilePath& path, std::vector<FolderEntry>& entries) = 0;
    virtual FileStatus FreeBytes(const FilePath& folder, uint64_t& bytes) = 0;
};

// Null puts the platform's files back; install it while no file is open. Returns the previous one.
FileSystem* SetFileSystem(FileSystem* files);

} // namespace korvane
