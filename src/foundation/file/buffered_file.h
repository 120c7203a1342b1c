// Appends to a file through a buffer, for recorders that write many small pieces.
// It owns its file and belongs to one thread at a time.
#pragma once

#include "foundation/file/file.h"

namespace korvane {

class BufferedFile {
public:
    static constexpr size_t kDefaultBufferSize = 32768;

    explicit BufferedFile(size_t bufferSize = kDefaultBufferSize) : bufferSize_(bufferSize) {}
    // Writes what is buffered if it can. Call Close to learn whether it could.
    ~BufferedFile() { (void)Close(); }

    // Appending begins at the end of what the mode leaves in the file.
    [[nodiscard]] FileStatus Open(const FilePath& path, FileMode mode);
    // Closes the file even when the last write fails.
    [[nodiscard]] FileStatus Close();
    bool IsOpen() const { return file_.IsOpen(); }

    // After a failure Length() is as before the call and earlier bytes are still stored or buffered, so the call
    // can be repeated. The file itself may have gained a torn tail, which Truncate(Length()) removes.
    [[nodiscard]] FileStatus Append(std::span<const uint8_t> bytes);
    [[nodiscard]] FileStatus Flush();
    // Patches bytes that were appended earlier. It needs no room on the disk.
    [[nodiscard]] FileStatus WriteAt(uint64_t offset, std::span<const uint8_t> bytes);
    // Drops everything from `length` on, which is at most Length(). It needs no room on the disk.
    [[nodiscard]] FileStatus Truncate(uint64_t length);

    uint64_t Length() const { return stored_ + buffer_.size(); }
    uint64_t StoredLength() const { return stored_; }
    // For reading back the first StoredLength() bytes.
    const File& Stored() const { return file_; }

private:
    File file_;
    size_t bufferSize_;
    std::vector<uint8_t> buffer_;
    uint64_t stored_ = 0;
};

} // namespace korvane
