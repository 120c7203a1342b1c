// A location's size file, which holds the used size and the two journals, and the backup file, which holds the copies
// that an undo restores. It exists only while the location is locked.
// Every setter is one small write in place: it needs no room, and the death of the process cannot tear it.
#pragma once

#include "mediadb/location_paths.h"

namespace korvane::mediadb {

// Each state says what may have been touched, and implies all those before it.
enum class WriteState : uint8_t { Clear, Recording, NewIndexFile, IndexFile, LocationFile, SizeFile, Done };
enum class DeleteState : uint8_t { Clear, LocationFile, SizeFile, IndexFile, MovingFiles, Done };

enum class Copy { SizeFile, IndexFile, LocationFile };

struct WriteJournal {
    WriteState state = WriteState::Clear;
    KeyField key{};
    std::optional<IndexFileId> appendedIndex;
    std::optional<IndexFileId> createdIndex;
};

struct DeleteJournal {
    DeleteState state = DeleteState::Clear;
    std::optional<IndexFileId> index;
    std::vector<KeyField> keys;
};

class Journal {
public:
    static constexpr size_t kSizeFileLength = 237;

    // Creates what is missing of both files.
    explicit Journal(const LocationPaths& paths);
    // Deletes a size file that says nothing.
    ~Journal();

    // After a failed write only the disk knows the state.
    void Reload();

    // The bytes of all the location's files but the size file, the work area and the record being written.
    std::optional<uint64_t> CommittedSize() const { return size_; }
    void SetCommittedSize(std::optional<uint64_t> size, const KeyField* latestKey = nullptr);

    const WriteJournal& Writing() const { return writing_; }
    const DeleteJournal& Deleting() const { return deleting_; }
    void Set(const WriteJournal& writing);
    void Set(const DeleteJournal& deleting);
    void Advance(WriteState state);
    void Advance(DeleteState state);

    void ForgetCopies();
    void ForgetCopy(Copy which);
    // The copy's length goes last, so a copy that has one is whole.
    void SaveCopy(Copy which, ByteView content);
    void SaveSizeFile();
    // False when there is no such copy.
    bool LoadCopy(Copy which, Buffer& content) const;
    void RestoreSizeFile();
    // Makes sure that a deletion on a full disk can copy a location file of this length.
    void ReserveLocationCopy(size_t length);

private:
    static constexpr size_t kSizePartLength = 34;

    const LocationPaths& paths_;
    StoreFile sizeFile_;
    StoreFile backup_;
    std::array<uint8_t, kSizePartLength> sizePart_{};
    std::optional<uint64_t> size_;
    WriteJournal writing_;
    DeleteJournal deleting_;
    bool loaded_ = false;
};

} // namespace korvane::mediadb
