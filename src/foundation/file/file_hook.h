// Lets a test watch, fail or hollow out the operations of the file seam. The product installs no hook.
// The hook is process-wide and runs on whichever thread does the operation. tests/support/file_faults.h has
// ready-made ones.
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

} // namespace korvane
