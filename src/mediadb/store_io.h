// File operations in the store's terms. Inside the store a failure travels as a StoreError, because nearly every
// line is a file operation and a change is undone in one place; the public calls turn it back into a code.
#pragma once

#include <atomic>
#include <optional>
#include <type_traits>

#include "foundation/base/bytes.h"
#include "foundation/file/file.h"
#include "mediadb/media_db_codes.h"

namespace korvane::mediadb {

using Buffer = std::vector<uint8_t>;

struct StoreError {
    Result code;
    bool diskFull = false; // the only failure that deleting a record can cure
};

void Check(FileStatus status, Result code);
// `whenMissing` is the code for a file that must exist.
void CheckOpen(FileStatus status, Result whenMissing = kMdbErrOpen);

// For the public calls: the code of the failure, or the body's own result.
template <typename Body>
Result Guarded(Body&& body)
{
    try {
        if constexpr (std::is_void_v<decltype(body())>) {
            body();
            return kOk;
        } else {
            return body();
        }
    } catch (const StoreError& error) {
        return error.code;
    } catch (const std::bad_alloc&) {
        return kErrOutOfMemory;
    }
}

// For work whose failure costs nothing that a later open or repair could not make up. True when it succeeded.
template <typename Work>
bool Attempt(Work&& work)
{
    try {
        work();
        return true;
    } catch (const StoreError&) {
        return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

class StoreFile {
public:
    StoreFile() = default;
    StoreFile(const std::string& path, FileMode mode, Result whenMissing = kMdbErrOpen);

    uint64_t Length(Result code = kMdbErrRead) const;
    // The file must have these bytes: `whenShort` otherwise.
    void Read(uint64_t offset, ByteSpan out, Result whenShort = kMdbErrRead) const;
    void Write(uint64_t offset, ByteView bytes);
    void Truncate(uint64_t length);
    // Grows the file with real zeros, so that overwriting them later needs no room.
    void Reserve(uint64_t length);

private:
    File file_;
};

// Overwrites in place and then cuts, so that it needs no room for what the file already had.
void RewriteFile(const std::string& path, ByteView content);

// Nothing when the path does not exist. Any other failure must not pass for absence, and throws.
std::optional<FileInfo> Inspect(const std::string& path, Result code = kMdbErrRead);
uint64_t LengthOrZero(const std::string& path);
void RemoveIfPresent(const std::string& path);
// False when the source does not exist or the target does.
bool MoveIfPossible(const std::string& from, const std::string& to);
// Refuses a link, so that nothing is put or removed behind one.
void MakeRealFolder(const std::string& path);
void RemoveFolderIfEmpty(const std::string& path);
// Sorted by name without regard to case; empty for a missing folder.
std::vector<FolderEntry> SortedListing(const std::string& folder);

// The store's millisecond clock and its way of waiting. Tests put their own in.
struct Clock {
    uint32_t (*now)();
    void (*sleep)(uint32_t milliseconds);
};
extern Clock storeClock;
inline constexpr uint32_t kPauseMs = 16;

// Keeps a long walk abortable, and lets other threads have the disk now and then.
class Pacer {
public:
    explicit Pacer(const std::atomic<bool>* abort = nullptr) : abort_(abort) {}
    void Step();

private:
    const std::atomic<bool>* abort_;
    uint32_t lastPause_ = storeClock.now();
};

} // namespace korvane::mediadb
