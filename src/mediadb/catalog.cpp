/*
 * Keeps the list of stored records on disk: a location file names the segments, and each segment
 * is a chain of index files that hold the entries. Append runs inside Change, which after an
 * exception uses the journals to undo or finish what was begun and then loads the state again. The
 * journal learns of a step before the file of that step is touched, and recovery depends on that
 * order. After Load, segments_ and the members for the last file mirror the end of the catalog,
 * while image_ is a work buffer that searches, measurements and recovery overwrite.
 */
#include "mediadb/catalog.h"

namespace korvane::mediadb {
namespace {

constexpr uint32_t kMaxIndexNumber = 0xFFFF; // four digits in a name and in a journal

IndexHeader HeaderOf(const StoreFile& file)
{
    std::array<uint8_t, IndexHeader::kSize> bytes{};
    file.Read(0, bytes, kMdbErrDamaged);
    return IndexHeader::Decode(bytes);
}

TMediaDBRecordEntry EntryOf(const StoreFile& file, size_t position)
{
    std::array<uint8_t, TMediaDBRecordEntry::kSize> bytes{};
    file.Read(IndexHeader::EntryOffset(position), bytes, kMdbErrDamaged);
    return TMediaDBRecordEntry::Decode(bytes);
}

bool HasContent(const std::string& path, const Buffer& wanted)
{
    Buffer found;
    return ReadWholeFile(path, found, wanted.size()) == FileStatus::Ok && found == wanted;
}

} // namespace

void IndexImage::Load(const LocationPaths& paths, const IndexFileId& id)
{
    const StoreFile file{paths.IndexFile(id), FileMode::Read, kMdbErrDamaged};
    const uint64_t length = file.Length();
    // Checked before the buffer is sized, so that a damaged file cannot ask for any amount of
    // memory.
    if (length > kMaxIndexFileSize)
        throw StoreError{kMdbErrDamaged};
    bytes_.resize(static_cast<size_t>(length));
    file.Read(0, bytes_);
    Validate();
}

bool IndexImage::LoadCopy(const Journal& journal)
{
    if (!journal.LoadCopy(Copy::IndexFile, bytes_))
        return false;
    Validate();
    return true;
}

void IndexImage::Validate()
{
    header_ = IndexHeader::Decode(bytes_);
    if (header_.count == 0)
        throw StoreError{kMdbErrIndexFileEmpty};
    // The match must be exact, so that each position below the count has a whole entry in bytes_.
    // Entry and Erase rely on this and check nothing themselves.
    if (bytes_.size() != IndexHeader::EntryOffset(header_.count))
        throw StoreError{kMdbErrDamaged};
}

TMediaDBRecordEntry IndexImage::Entry(size_t position) const
{
    return TMediaDBRecordEntry::Decode(Bytes().subspan(IndexHeader::EntryOffset(position)));
}

std::optional<size_t> IndexImage::Find(const KeyField& key) const
{
    for (size_t position = 0; position < header_.count; ++position) {
        if (Entry(position).key == key)
            return position;
    }
    return std::nullopt;
}

void IndexImage::Erase(size_t position)
{
    const auto entry = bytes_.begin() + static_cast<ptrdiff_t>(IndexHeader::EntryOffset(position));
    const auto successor = bytes_.erase(entry, entry + TMediaDBRecordEntry::kSize);
    // The entry that moves up may have continued the erased one, so its first byte loses the
    // continuation bit. There is no such entry when the last one was erased.
    if (successor != bytes_.end())
        *successor &= static_cast<uint8_t>(~kContinuationBit);
    // Only the image changes here, not the file. Erasing the sole entry leaves a count of 0, which
    // Validate would refuse.
    --header_.count;
    std::ranges::copy(header_.Encode(), bytes_.begin());
}

void CheckLocationSignature(const LocationPaths& paths)
{
    std::array<uint8_t, kLocationHeaderSize> bytes{};
    StoreFile{paths.LocationFile(), FileMode::Read, kMdbErrLocationFileMissing}.Read(0, bytes, kMdbErrDamaged);
    if (ByteReader in{bytes}; ReadSignature(in, Magic::Location) != kOk)
        throw StoreError{kMdbErrDamaged};
}

Segments Catalog::ReadSegments() const
{
    const StoreFile file{paths_.LocationFile(), FileMode::Read, kMdbErrLocationFileMissing};
    const uint64_t length = file.Length(kMdbErrLocationLength);
    // At most one byte over the limit is read: enough to tell that a file is too long, without
    // loading all of it.
    Buffer bytes(static_cast<size_t>(std::min<uint64_t>(length, kMaxLocationFileSize + 1)));
    file.Read(0, bytes);
    return DecodeLocationFile(bytes);
}

IndexHeader Catalog::ReadHeader(const IndexFileId& id) const
{
    return HeaderOf(StoreFile{paths_.IndexFile(id), FileMode::Read, kMdbErrIndexFileMissing});
}

Catalog::Chain Catalog::ChainOf(const TMediaDBSegmentEntry& segment) const
{
    Chain chain{{segment.id, segment.firstIndex}};
    // The segment's count ends the chain, not a header, because a new index file names its
    // successor before that exists. With a count of 3, the headers of the first two files are
    // read.
    while (chain.size() < segment.indexCount) {
        const uint32_t next = ReadHeader(chain.back()).next;
        // Numbers only rise, so no chain is a circle.
        if (next <= chain.back().number)
            throw StoreError{kMdbErrDamaged};
        chain.push_back({segment.id, next});
    }
    // As numbers rise along the chain, the last is the largest and one test covers them all.
    if (chain.back().number > kMaxIndexNumber)
        throw StoreError{kMdbErrDamaged};
    return chain;
}

void Catalog::Load()
{
    segments_ = ReadSegments();
    lastEntry_.reset();
    if (segments_.empty())
        return;
    lastFile_ = ChainOf(segments_.back()).back();
    const StoreFile file{paths_.IndexFile(lastFile_), FileMode::Read, kMdbErrIndexFileMissing};
    lastHeader_ = HeaderOf(file);
    if (lastHeader_.count == 0)
        throw StoreError{kMdbErrIndexFileEmpty};
    // The number for the next file must lie above the last one, or ChainOf would reject the file
    // made with it: after file 4, a stored 0 becomes 5.
    lastHeader_.next = std::max(lastHeader_.next, lastFile_.number + 1);
    lastEntry_ = EntryOf(file, lastHeader_.count - 1u);
    // An append that broke off can leave bytes behind the counted entries. They are cut off, since
    // IndexImage accepts only the exact length.
    if (const size_t length = IndexHeader::EntryOffset(lastHeader_.count); file.Length() > length)
        StoreFile{paths_.IndexFile(lastFile_), FileMode::Update}.Truncate(length);
}

void Catalog::CheckUsable() const
{
    if (broken_)
        throw StoreError{kMdbErrDamaged};
}

uint16_t Catalog::UnusedSegmentId() const
{
    if (segments_.size() >= kMaxSegments)
        throw StoreError{kMdbErrWrite};
    // The search starts behind the newest id. Sixteen bits wrap around, so 65535 is followed by 0,
    // which is skipped, and then by 1.
    uint16_t id = segments_.empty() ? 0 : segments_.back().id;
    do {
        ++id;
    } while (id == 0 || std::ranges::find(segments_, id, &TMediaDBSegmentEntry::id) != segments_.end());
    return id;
}

bool Catalog::Lists(const KeyField& key)
{
    for (const TMediaDBSegmentEntry& segment : segments_) {
        // A key that is not literal names its segment, so the others need no reading; a literal
        // one is looked for in all of them.
        if (!IsLiteral(key) && segment.id != TMediaDBRecordKey::From(key).segment)
            continue;
        for (const IndexFileId& id : ChainOf(segment)) {
            image_.Load(paths_, id);
            if (image_.Find(key))
                return true;
        }
    }
    return false;
}

Catalog::Measurement Catalog::Measure(Pacer& pacer)
{
    const Segments segments = ReadSegments();
    Measurement total{kLocationHeaderSize + segments.size() * TMediaDBSegmentEntry::kSize};
    for (const TMediaDBSegmentEntry& segment : segments) {
        pacer.Step();
        for (const IndexFileId& id : ChainOf(segment)) {
            image_.Load(paths_, id);
            total.bytes += image_.Bytes().size();
            for (size_t position = 0; position < image_.Header().count; ++position) {
                pacer.Step();
                const TMediaDBRecordEntry entry = image_.Entry(position);
                const std::string stem = paths_.RecordStem(entry.key);
                const uint64_t media = LengthOrZero(stem + kMediaExtension);
                // A media file that differs from its entry clears the flag, but the loop goes on,
                // so that the sum of bytes stays complete.
                total.entriesMatchFiles &= media == entry.mediaSize;
                total.bytes += media + LengthOrZero(stem + kTrackExtension) + LengthOrZero(stem + kEventExtension) +
                               LengthOrZero(stem + kBookmarkExtension);
            }
        }
    }
    return total;
}

void Catalog::Change(const std::function<void()>& change)
{
    CheckUsable();
    committed_ = false;
    try {
        change();
    } catch (...) {
        // If the recovery fails as well, the catalog counts as broken, and CheckUsable throws here
        // and at the start of later changes.
        broken_ = !Attempt([&] {
            journal_.Reload();
            // A true value set by the change itself is kept: Append sets it before it clears the
            // journal, and that clearing can still fail.
            committed_ |= RecoverJournals(false);
            Load();
        });
        CheckUsable();
        // A change that reached Done has succeeded, so its exception ends here; otherwise the
        // caller gets the original one.
        if (!committed_)
            throw;
    }
}

void Catalog::Recover()
{
    RecoverJournals(true);
}

// True when a change was finished instead of undone. The size that an undo restores is right when this process
// saved it; after a crash it is measured again.
bool Catalog::RecoverJournals(bool dropSize)
{
    const DeleteState deleting = journal_.Deleting().state;
    const WriteState writing = journal_.Writing().state;
    if (deleting == DeleteState::Done) {
        segments_ = ReadSegments();
        const DeleteJournal& log = journal_.Deleting();
        // The position of the deleted entry comes from the saved copy. Without a copy or a key the
        // deletion is finished all the same, but with no gap to report.
        const bool known = log.index && !log.keys.empty() && image_.LoadCopy(journal_);
        const std::optional<size_t> position = known ? image_.Find(log.keys.back()) : std::nullopt;
        if (dropSize)
            journal_.SetCommittedSize(std::nullopt);
        FinishDeletion(position ? std::optional{GapAt(*log.index, *position)} : std::nullopt);
    } else if (deleting != DeleteState::Clear) {
        UndoDeletion();
        if (dropSize)
            journal_.SetCommittedSize(std::nullopt);
        // Cleared only after the undo. If that breaks off, the journal still asks for it and the
        // next recovery repeats it.
        journal_.Set(DeleteJournal{});
    }

    if (writing == WriteState::Done) {
        journal_.Set(WriteJournal{});
    } else if (writing > WriteState::Recording) {
        UndoAppend();
        if (dropSize)
            journal_.SetCommittedSize(std::nullopt);
        // Only the append is taken back: the journal returns to Recording under the same key.
        journal_.Set(WriteJournal{WriteState::Recording, journal_.Writing().key, {}, {}});
    }
    return deleting == DeleteState::Done || writing == WriteState::Done;
}

// The change may have failed because another program holds this very file. Then the file is as it was, and insisting
// on writing it would turn a passing failure into damage.
void Catalog::RestoreFile(Copy which, const std::string& path)
{
    if (Buffer copy; journal_.LoadCopy(which, copy) && !HasContent(path, copy))
        RewriteFile(path, copy);
}

void Catalog::Append(const TMediaDBRecordEntry& entry, uint64_t recordBytes)
{
    Change([&] {
        // A copy left from an earlier change must go first, or UndoAppend could put old content
        // back.
        journal_.ForgetCopies();
        // The work is done on a second list, which replaces segments_ only once the append is
        // Done.
        Segments segments = segments_;
        const Buffer oldLocationFile = EncodeLocationFile(segments_);
        uint64_t addedBytes = recordBytes;
        AppendToIndex(entry, segments, addedBytes);

        for (const MediaKind kind : kBothKinds) {
            TimeSpan& span = segments.back().times[kind];
            // A first time of 0 means that there is none yet. A span of {100, 200} and a track
            // from 250 to 300 give {100, 300}, while {0, 0} becomes {250, 300}.
            if (const TrackSummary& track = entry.tracks[kind]; track.present)
                span = {span.first != 0 ? span.first : track.time.first, track.time.latest};
        }
        const Buffer locationFile = EncodeLocationFile(segments);
        if (locationFile.size() > oldLocationFile.size())
            journal_.ReserveLocationCopy(locationFile.size());
        // The copy comes before the state, because from LocationFile on UndoAppend restores from
        // it; the write comes last. The size file below follows the same order.
        journal_.SaveCopy(Copy::LocationFile, oldLocationFile);
        journal_.Advance(WriteState::LocationFile);
        StoreFile{paths_.LocationFile(), FileMode::Update, kMdbErrLocationFileMissing}.Write(0, locationFile);
        addedBytes += locationFile.size() - oldLocationFile.size();

        journal_.SaveSizeFile();
        journal_.Advance(WriteState::SizeFile);
        const std::optional<uint64_t> size = journal_.CommittedSize();
        // An unknown size stays unknown. For a new segment, the sum holds the record, an index
        // header, an entry and a segment entry.
        journal_.SetCommittedSize(size ? std::optional{*size + addedBytes} : size, &entry.key);
        // From here on recovery finishes the append instead of undoing it.
        journal_.Advance(WriteState::Done);
        committed_ = true;
        segments_ = std::move(segments);
        lastEntry_ = entry;
        journal_.ForgetCopies();
        journal_.Set(WriteJournal{});
    });
}

// An append is undone by cutting the entry off, so the index file is not copied: with 10000 entries the copy would
// cost more than all the rest of closing a record.
void Catalog::AppendToIndex(const TMediaDBRecordEntry& entry, Segments& segments, uint64_t& addedBytes)
{
    const uint16_t segmentId = TMediaDBRecordKey::From(entry.key).segment;
    const bool newSegment = segments.empty() || segments.back().id != segmentId;
    // The test for a new segment comes first, because lastHeader_ describes no file while there
    // are no segments.
    const bool newFile = newSegment || lastHeader_.count == IndexHeader::kMaxEntries;
    if (newSegment)
        segments.push_back({segmentId, 0, 0, {}});
    if (newFile) {
        // When the last header names 5, the new file gets number 5 and a header that names 6. A
        // new segment starts at 0.
        lastFile_ = {segmentId, newSegment ? 0 : lastHeader_.next};
        if (lastFile_.number > kMaxIndexNumber)
            throw StoreError{kMdbErrDamaged};
        lastHeader_ = {0, lastFile_.number + 1};
        ++segments.back().indexCount;
        addedBytes += IndexHeader::kSize;
        journal_.Set(WriteJournal{WriteState::NewIndexFile, entry.key, {}, lastFile_});
    } else {
        journal_.Set(WriteJournal{WriteState::IndexFile, entry.key, lastFile_, {}});
    }
    StoreFile file{paths_.IndexFile(lastFile_), newFile ? FileMode::Overwrite : FileMode::Update,
                   kMdbErrIndexFileMissing};
    // The entry is written before the header that counts it. If the append stops in between, the
    // old count still holds and the surplus bytes can be cut off.
    file.Write(IndexHeader::EntryOffset(lastHeader_.count), entry.Encode());
    ++lastHeader_.count;
    file.Write(0, lastHeader_.Encode());
    addedBytes += TMediaDBRecordEntry::kSize;
}

void Catalog::UndoAppend()
{
    const WriteJournal log = journal_.Writing();
    // The steps are undone in reverse. The states are ordered, so each comparison also holds for
    // the later ones.
    if (log.state >= WriteState::SizeFile)
        journal_.RestoreSizeFile();
    if (log.state >= WriteState::LocationFile)
        RestoreFile(Copy::LocationFile, paths_.LocationFile());
    if (log.appendedIndex) {
        // This restores nothing when there is no copy, as in an append; the next line then does
        // the work.
        RestoreFile(Copy::IndexFile, paths_.IndexFile(*log.appendedIndex));
        RemoveAppendedEntry(*log.appendedIndex, log.key);
    }
    if (log.createdIndex)
        RemoveIfPresent(paths_.IndexFile(*log.createdIndex));
}

void Catalog::RemoveAppendedEntry(const IndexFileId& id, const KeyField& key)
{
    // Looked at first, because the append may have failed on the very opening for writing.
    const StoreFile file{paths_.IndexFile(id), FileMode::Read, kMdbErrIndexFileMissing};
    IndexHeader header = HeaderOf(file);
    // An appended file had entries before, so a counted new one makes more than one. With 5 old
    // entries, a count of 6 whose last key matches goes back to 5 and the file is cut; a count of
    // 5 with a longer file is only cut; at the exact length for 5 nothing is opened for writing.
    const bool counted = header.count > 1 && EntryOf(file, header.count - 1u).key == key;
    if (counted)
        --header.count;
    if (header.count == 0 || file.Length() <= IndexHeader::EntryOffset(header.count))
        return;
    StoreFile writable{paths_.IndexFile(id), FileMode::Update};
    writable.Write(0, header.Encode());
    writable.Truncate(IndexHeader::EntryOffset(header.count));
}

} // namespace korvane::mediadb
