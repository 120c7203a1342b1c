#include "foundation/file/buffered_file.h"

#include <algorithm>

namespace korvane {

FileStatus BufferedFile::Open(const FilePath& path, FileMode mode)
{
    (void)Close();
    buffer_.reserve(bufferSize_);
    FileStatus status = file_.Open(path, mode);
    if (status == FileStatus::Ok && mode != FileMode::CreateNew && mode != FileMode::Overwrite)
        status = file_.Length(stored_);
    if (status != FileStatus::Ok)
        file_.Close();
    return status;
}

FileStatus BufferedFile::Close()
{
    const FileStatus status = Flush();
    file_.Close();
    buffer_.clear();
    stored_ = 0;
    return status;
}

FileStatus BufferedFile::Append(std::span<const uint8_t> bytes)
{
    if (!IsOpen())
        return FileStatus::Failed;
    if (bytes.size() > bufferSize_ - buffer_.size()) {
        if (const FileStatus status = Flush(); status != FileStatus::Ok)
            return status;
    }
    if (bytes.size() < bufferSize_) {
        buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
        return FileStatus::Ok;
    }
    const FileStatus status = file_.WriteAt(stored_, bytes);
    if (status == FileStatus::Ok)
        stored_ += bytes.size();
    return status;
}

FileStatus BufferedFile::Flush()
{
    if (buffer_.empty())
        return FileStatus::Ok;
    const FileStatus status = file_.WriteAt(stored_, buffer_);
    if (status == FileStatus::Ok) {
        stored_ += buffer_.size();
        buffer_.clear();
    }
    return status;
}

FileStatus BufferedFile::WriteAt(uint64_t offset, std::span<const uint8_t> bytes)
{
    if (offset > Length() || bytes.size() > Length() - offset)
        return FileStatus::Failed;
    const size_t onDisk =
        offset < stored_ ? static_cast<size_t>(std::min<uint64_t>(bytes.size(), stored_ - offset)) : 0;
    if (onDisk < bytes.size())
        std::ranges::copy(bytes.subspan(onDisk), buffer_.begin() + static_cast<ptrdiff_t>(offset + onDisk - stored_));
    return onDisk == 0 ? FileStatus::Ok : file_.WriteAt(offset, bytes.first(onDisk));
}

FileStatus BufferedFile::Truncate(uint64_t length)
{
    if (length > Length())
        return FileStatus::Failed;
    stored_ = std::min(stored_, length);
    buffer_.resize(static_cast<size_t>(length - stored_));
    return file_.Truncate(stored_);
}

} // namespace korvane
