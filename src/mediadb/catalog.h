// The list of a locked location's closed records: the location file and the record index files.
// A change is all or nothing. When it fails it is undone at once; when the process dies, by the next Catalog.
// catalog.cpp reads and appends, catalog_delete.cpp deletes.
#pragma once

#include <functional>

#include "mediadb/journal.h"

namespace korvane::mediadb {

inline constexpr uint32_t kEverySegment = 0xFFFF;

// The bytes of one record index file. Reusing one spares the allocation of half a megabyte.
class IndexImage {
public:
    void Load(const LocationPaths& paths, const IndexFileId& id);
    bool LoadCopy(const Journal& journal);

    const IndexHeader& Header() const { return header_; }
    ByteView Bytes() const { return bytes_; }
    TMediaDBRecordEntry Entry(size_t position) const;
    std::optional<size_t> Find(const KeyField& key) const;
    // The entry behind it no longer continues anything.
    void Erase(size_t position);

private:
    void Validate();

    Buffer bytes_;
    IndexHeader header_;
};

// Checks no more than that the file is a location file.
void CheckLocationSignature(const LocationPaths& paths);

class Catalog {
public:
    explicit Catalog(const LocationPaths& paths) : paths_(paths), journal_(paths) {}

    // Undoes or finishes what an earlier writer left. A record that it never listed stays in the write journal.
    void Recover();
    void Load();
    // Throws after a failed undo, for then the files and this object disagree.
    void CheckUsable() const;

    Journal& Log() { return journal_; }
    const TMediaDBSegmentEntry* LastSegment() const { return segments_.empty() ? nullptr : &segments_.back(); }
    const std::optional<TMediaDBRecordEntry>& LastEntry() const { return lastEntry_; }
    uint16_t UnusedSegmentId() const;
    bool Lists(const KeyField& key);

    // Lists the record that the write journal names, in the last segment or a new one, as its key says.
    void Append(const TMediaDBRecordEntry& entry, uint64_t recordBytes);
    void DeleteOldest(uint32_t segmentIndex);

    struct Measurement {
        uint64_t bytes = 0;
        bool entriesMatchFiles = true;
    };
    Measurement Measure(Pacer& pacer);

private:
    using Chain = std::vector<IndexFileId>;

    Segments ReadSegments() const;
    IndexHeader ReadHeader(const IndexFileId& id) const;
    Chain ChainOf(const TMediaDBSegmentEntry& segment) const;
    void Change(const std::function<void()>& change);
    bool RecoverJournals(bool dropSize);
    void RestoreFile(Copy which, const std::string& path);

    void AppendToIndex(const TMediaDBRecordEntry& entry, Segments& segments, uint64_t& addedBytes);
    void UndoAppend();
    void RemoveAppendedEntry(const IndexFileId& id, const KeyField& key);

    bool DeleteFromSegment(size_t segmentIndex);
    std::optional<uint64_t> SetAside(const IndexFileId& id, const KeyField& key);
    void MoveBack(const KeyField& key);
    void Unlist(size_t segmentIndex, Chain chain, size_t link, size_t position, uint64_t freedBytes);
    std::optional<uint32_t> EdgeTime(const Chain& chain, const IndexFileId& loaded, MediaKind kind, bool first);
    // The deleted record's neighbourhood, as it was.
    struct Gap {
        IndexFileId file;
        uint32_t nextFile = 0;
        bool fileEmptied = false;
        std::optional<KeyField> successorInFile;
    };
    Gap GapAt(const IndexFileId& id, size_t position) const;
    void FinishDeletion(const std::optional<Gap>& gap);
    void MendNeighbours(const Gap& gap);
    void UndoDeletion();

    const LocationPaths& paths_;
    Journal journal_;
    Segments segments_;
    IndexFileId lastFile_;
    IndexHeader lastHeader_;
    std::optional<TMediaDBRecordEntry> lastEntry_;
    IndexImage image_;
    bool committed_ = false; // the running change is past its point of no return
    bool broken_ = false;
};

} // namespace korvane::mediadb
