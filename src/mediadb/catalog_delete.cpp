#include "mediadb/catalog.h"

namespace korvane::mediadb {
namespace {

// Of a record entry or a media header. Both keep the flag in the top bit of a byte.
void ClearContinuationBit(StoreFile& file, uint64_t offset)
{
    std::array<uint8_t, 1> flags{};
    file.Read(offset, flags);
    if (flags[0] & kContinuationBit) {
        flags[0] &= static_cast<uint8_t>(~kContinuationBit);
        file.Write(offset, flags);
    }
}

} // namespace

void Catalog::DeleteOldest(uint32_t segmentIndex)
{
    CheckUsable();
    if (segments_.empty())
        throw StoreError{kMdbErrNoRecord};
    const bool everySegment = segmentIndex >= kEverySegment;
    if (!everySegment && segmentIndex >= segments_.size())
        throw StoreError{kMdbErrNoSuchSegment};

    Change([&] {
        journal_.ForgetCopies();
        journal_.SaveCopy(Copy::LocationFile, EncodeLocationFile(segments_));
        journal_.Set(DeleteJournal{DeleteState::LocationFile, {}, {}});
        journal_.SaveSizeFile();
        journal_.Advance(DeleteState::SizeFile);
        const size_t end = everySegment ? segments_.size() : segmentIndex + 1;
        for (size_t index = everySegment ? 0 : segmentIndex; index < end; ++index) {
            if (DeleteFromSegment(index))
                return;
        }
        journal_.Set(DeleteJournal{});
        throw StoreError{kMdbErrNoRecord};
    });
}

bool Catalog::DeleteFromSegment(size_t segmentIndex)
{
    const Chain chain = ChainOf(segments_[segmentIndex]);
    for (size_t link = 0; link < chain.size(); ++link) {
        const IndexFileId& id = chain[link];
        image_.Load(paths_, id);
        journal_.SaveCopy(Copy::IndexFile, image_.Bytes());
        journal_.Set(DeleteJournal{DeleteState::IndexFile, id, {}});
        for (size_t position = 0; position < image_.Header().count; ++position) {
            if (const std::optional<uint64_t> freed = SetAside(id, image_.Entry(position).key)) {
                const Gap gap = GapAt(id, position);
                Unlist(segmentIndex, chain, link, position, *freed);
                FinishDeletion(gap);
                Load();
                return true;
            }
        }
        journal_.Set(DeleteJournal{DeleteState::SizeFile, {}, {}});
        journal_.ForgetCopy(Copy::IndexFile);
    }
    return false;
}

// Moves a record into the work area and gives its size; nothing when another program holds one of its files.
std::optional<uint64_t> Catalog::SetAside(const IndexFileId& id, const KeyField& key)
{
    struct Part {
        const char* extension;
        bool required;
        Result whenUnreadable;
    };
    constexpr Part kParts[] = {{kMediaExtension, true, kMdbErrRead},
                               {kBookmarkExtension, false, kMdbErrBookmarkFileLost},
                               {kEventExtension, false, kMdbErrEventFileLost},
                               {kTrackExtension, true, kMdbErrRead}};
    const std::string stem = paths_.RecordStem(key);
    std::vector<const char*> present;
    uint64_t bytes = 0;
    for (const Part& part : kParts) {
        if (const std::optional<FileInfo> info = Inspect(stem + part.extension, part.whenUnreadable)) {
            present.push_back(part.extension);
            bytes += info->length;
        } else if (part.required) {
            throw StoreError{kMdbErrDamaged};
        }
    }

    journal_.Set(DeleteJournal{DeleteState::MovingFiles, id, {key}});
    const std::string aside = paths_.SetAsideStem(key);
    const auto move = [&](const char* extension) {
        return RenamePath(stem + extension, aside + extension) == FileStatus::Ok;
    };
    if (std::ranges::all_of(present, move))
        return bytes;
    MoveBack(key);
    journal_.Set(DeleteJournal{DeleteState::IndexFile, id, {}});
    return std::nullopt;
}

void Catalog::MoveBack(const KeyField& key)
{
    for (const char* extension : kRecordExtensions) {
        if (const std::string aside = paths_.SetAsideStem(key) + extension; Inspect(aside))
            MoveIfPossible(aside, paths_.RecordStem(key) + extension);
    }
}

Catalog::Gap Catalog::GapAt(const IndexFileId& id, size_t position) const
{
    const IndexHeader& header = image_.Header();
    Gap gap{id, header.next, header.count == 1, {}};
    if (position + 1 < header.count)
        gap.successorInFile = image_.Entry(position + 1).key;
    return gap;
}

// Writes every change that the journal has a copy for. image_ holds the file chain[link].
void Catalog::Unlist(size_t segmentIndex, Chain chain, size_t link, size_t position, uint64_t freedBytes)
{
    const IndexFileId id = chain[link];
    const TMediaDBRecordEntry deleted = image_.Entry(position);
    image_.Erase(position);
    freedBytes += TMediaDBRecordEntry::kSize;
    if (image_.Header().count == 0) {
        RemoveIfPresent(paths_.IndexFile(id));
        chain.erase(chain.begin() + static_cast<ptrdiff_t>(link));
        freedBytes += IndexHeader::kSize;
    } else {
        RewriteFile(paths_.IndexFile(id), image_.Bytes());
    }

    if (chain.empty()) {
        segments_.erase(segments_.begin() + static_cast<ptrdiff_t>(segmentIndex));
        freedBytes += TMediaDBSegmentEntry::kSize;
    } else {
        TMediaDBSegmentEntry& segment = segments_[segmentIndex];
        segment.firstIndex = chain.front().number;
        segment.indexCount = static_cast<uint32_t>(chain.size());
        for (const MediaKind kind : kBothKinds) {
            const TrackSummary& track = deleted.tracks[kind];
            TimeSpan& span = segment.times[kind];
            if (track.present && track.time.first == span.first)
                span.first = EdgeTime(chain, id, kind, true).value_or(0);
            if (track.present && track.time.latest == span.latest)
                span.latest = EdgeTime(chain, id, kind, false).value_or(0);
        }
    }
    RewriteFile(paths_.LocationFile(), EncodeLocationFile(segments_));

    const std::optional<uint64_t> size = journal_.CommittedSize();
    if (const KeyField none{}; segments_.empty())
        journal_.SetCommittedSize(kLocationHeaderSize, &none);
    else
        journal_.SetCommittedSize(size && *size > freedBytes ? std::optional{*size - freedBytes} : std::nullopt);
    journal_.Advance(DeleteState::Done);
    committed_ = true;
}

// The first time of the oldest record with this kind of media, or the latest time of the newest.
std::optional<uint32_t> Catalog::EdgeTime(const Chain& chain, const IndexFileId& loaded, MediaKind kind, bool first)
{
    IndexImage other;
    for (size_t i = 0; i < chain.size(); ++i) {
        const IndexFileId& id = chain[first ? i : chain.size() - 1 - i];
        if (id.number != loaded.number)
            other.Load(paths_, id);
        const IndexImage& image = id.number == loaded.number ? image_ : other;
        const size_t count = image.Header().count;
        for (size_t j = 0; j < count; ++j) {
            if (const TrackSummary track = image.Entry(first ? j : count - 1 - j).tracks[kind]; track.present)
                return first ? track.time.first : track.time.latest;
        }
    }
    return std::nullopt;
}

// Past the point of no return. All of this can be repeated.
void Catalog::FinishDeletion(const std::optional<Gap>& gap)
{
    if (gap)
        MendNeighbours(*gap);
    for (const KeyField& key : journal_.Deleting().keys) {
        for (const char* extension : kRecordExtensions)
            RemoveIfPresent(paths_.SetAsideStem(key) + extension);
        RemoveEmptyDateFolders(paths_, key);
    }
    journal_.Set(DeleteJournal{});
}

void Catalog::MendNeighbours(const Gap& gap)
{
    const auto segment = std::ranges::find(segments_, gap.file.segment, &TMediaDBSegmentEntry::id);
    if (segment == segments_.end())
        return;
    std::optional<KeyField> successor = gap.successorInFile;
    // Otherwise the record was the last of its file, and other files are concerned.
    IndexFileId id{segment->id, segment->firstIndex};
    for (uint32_t link = 0; !successor && link < segment->indexCount; ++link) {
        IndexHeader header = ReadHeader(id);
        if (gap.fileEmptied && header.next == gap.file.number) {
            header.next = gap.nextFile;
            StoreFile{paths_.IndexFile(id), FileMode::Update}.Write(0, header.Encode());
        }
        if (id.number == gap.nextFile) {
            StoreFile file{paths_.IndexFile(id), FileMode::Update};
            ClearContinuationBit(file, IndexHeader::EntryOffset(0));
            std::array<uint8_t, TMediaDBRecordEntry::kSize> entry{};
            file.Read(IndexHeader::EntryOffset(0), entry, kMdbErrDamaged);
            successor = TMediaDBRecordEntry::Decode(entry).key;
        }
        if (header.next <= id.number)
            break;
        id.number = header.next;
    }
    // A player may hold the successor's media file. The index is what counts.
    if (successor) {
        Attempt([&] {
            StoreFile media{paths_.RecordStem(*successor) + kMediaExtension, FileMode::Update};
            ClearContinuationBit(media, MediaHeader::kFlagsOffset);
        });
    }
}

void Catalog::UndoDeletion()
{
    const DeleteJournal log = journal_.Deleting();
    for (const KeyField& key : log.keys)
        MoveBack(key);
    // Nothing else is touched before a record's files have moved.
    if (log.state < DeleteState::MovingFiles)
        return;
    if (log.index)
        RestoreFile(Copy::IndexFile, paths_.IndexFile(*log.index));
    journal_.RestoreSizeFile();
    RestoreFile(Copy::LocationFile, paths_.LocationFile());
}

} // namespace korvane::mediadb
