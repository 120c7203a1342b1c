#include "mediadb/store_io.h"

#include "foundation/base/text.h"
#include "foundation/os/os.h"

#include <algorithm>

namespace korvane::mediadb {
namespace {

// A backup program, an indexer or a virus scanner may have a file for a moment.
template <typename Operation>
FileStatus Patiently(Operation operation)
{
    constexpr int kAttempts = 4;
    FileStatus status = operation();
    for (int attempt = 1; status == FileStatus::InUse && attempt < kAttempts; ++attempt) {
        storeClock.sleep(kPauseMs);
        status = operation();
    }
    return status;
}

} // namespace

Clock storeClock{[] { return OSTime_GetTickMs(); }, [](uint32_t milliseconds) { OSThread_Sleep(milliseconds); }};

void Check(FileStatus status, Result code)
{
    if (status != FileStatus::Ok)
        throw StoreError{code, status == FileStatus::DiskFull};
}

void CheckOpen(FileStatus status, Result whenMissing)
{
    if (status == FileStatus::AccessDenied || status == FileStatus::DiskFull || status == FileStatus::InUse)
        Check(status, kMdbErrDeniedOrFull);
    Check(status, status == FileStatus::NotFound ? whenMissing : kMdbErrOpen);
}

StoreFile::StoreFile(const std::string& path, FileMode mode, Result whenMissing)
{
    CheckOpen(Patiently([&] { return file_.Open(path, mode); }), whenMissing);
}

uint64_t StoreFile::Length(Result code) const
{
    uint64_t length = 0;
    Check(file_.Length(length), code);
    return length;
}

void StoreFile::Read(uint64_t offset, ByteSpan out, Result whenShort) const
{
    const FileStatus status = file_.ReadAt(offset, out);
    Check(status, status == FileStatus::EndOfFile ? whenShort : kMdbErrRead);
}

void StoreFile::Write(uint64_t offset, ByteView bytes)
{
    Check(file_.WriteAt(offset, bytes), kMdbErrWrite);
}

void StoreFile::Truncate(uint64_t length)
{
    Check(file_.Truncate(length), kMdbErrWrite);
}

void StoreFile::Reserve(uint64_t length)
{
    // In pieces, so that a large reservation costs no buffer of its whole length. The zeros are made once.
    constexpr size_t kPieceBytes = 64 * 1024;
    static const Buffer zeros(kPieceBytes);
    const uint64_t present = Length();
    if (present >= length)
        return;
    for (uint64_t offset = present; offset < length; offset += zeros.size())
        Write(offset, ByteView{zeros}.first(static_cast<size_t>(std::min<uint64_t>(length - offset, zeros.size()))));
}

void RewriteFile(const std::string& path, ByteView content)
{
    StoreFile file{path, FileMode::OpenOrCreate};
    file.Write(0, content);
    file.Truncate(content.size());
}

std::optional<FileInfo> Inspect(const std::string& path, Result code)
{
    FileInfo info;
    const FileStatus status = StatPath(path, info);
    if (status == FileStatus::NotFound)
        return std::nullopt;
    Check(status, code);
    return info;
}

uint64_t LengthOrZero(const std::string& path)
{
    return Inspect(path).value_or(FileInfo{}).length;
}

void RemoveIfPresent(const std::string& path)
{
    if (const FileStatus status = Patiently([&] { return RemoveFile(path); }); status != FileStatus::NotFound)
        Check(status, kMdbErrDelete);
}

bool MoveIfPossible(const std::string& from, const std::string& to)
{
    const FileStatus status = RenamePath(from, to);
    // NotFound can also mean the target's folder.
    if (status == FileStatus::Exists || (status == FileStatus::NotFound && !Inspect(from)))
        return false;
    Check(status, kMdbErrRename);
    return true;
}

void MakeRealFolder(const std::string& path)
{
    const std::optional<FileInfo> present = Inspect(path, kMdbErrMakeFolder);
    if (!present)
        Check(MakeFolder(path), kMdbErrMakeFolder);
    else if (present->kind != FileKind::Folder)
        throw StoreError{kMdbErrMakeFolder};
}

void RemoveFolderIfEmpty(const std::string& path)
{
    // A folder that someone is looking at may stay.
    const FileStatus status = RemoveEmptyFolder(path);
    if (status != FileStatus::NotEmpty && status != FileStatus::NotFound && status != FileStatus::InUse)
        Check(status, kMdbErrRemoveFolder);
}

std::vector<FolderEntry> SortedListing(const std::string& folder)
{
    std::vector<FolderEntry> entries;
    if (const FileStatus status = ListFolder(folder, entries); status != FileStatus::NotFound)
        Check(status, kMdbErrRead);
    std::ranges::sort(entries, [](const FolderEntry& a, const FolderEntry& b) {
        return std::ranges::lexicographical_compare(a.name, b.name, {}, ToLower, ToLower);
    });
    return entries;
}

void Pacer::Step()
{
    constexpr uint32_t kWorkBetweenPausesMs = 400;
    if (abort_ && *abort_)
        throw StoreError{kMdbErrAborted};
    if (storeClock.now() - lastPause_ > kWorkBetweenPausesMs) {
        storeClock.sleep(kPauseMs);
        lastPause_ = storeClock.now();
    }
}

} // namespace korvane::mediadb
