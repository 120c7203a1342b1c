/*
 * Turns a stream of frames into media files, writes a track index beside each, and has the catalog
 * list the finished records. Write lets Decide judge a frame against the open record, closes and
 * starts records as that demands, and hands the frame to Append. A record is named in the journal
 * before its files exist and listed only once they are complete. Rescue can thus find one that was
 * interrupted and give it to Adopt, which rebuilds the index from the media file and goes through
 * the same Close. The flags sealed_ and rescueDue_ carry unfinished work into the next call.
 */
#include "mediadb/record_writer.h"

#include "foundation/base/text.h"
#include "foundation/os/clock.h"
#include "mediadb/media_scan.h"

namespace korvane::mediadb {
namespace {

// With the newest video at 100 s, sound up to 120 s stays in the record whatever size is wanted;
// from 121 s it can be cut by size.
constexpr uint32_t kVideoSilenceSeconds = 21;
constexpr uint64_t kMaxRecordBytes = 0x7FFFFFFF;
// Leaves room to reach a key frame before the hard limit.
constexpr int64_t kMaxWantedBytes = 0x78000000;

// While a record is written, the work area holds this many bytes for it. Closing the record gives them up, and so
// finds room for the stream buffer and the index even when the record itself has filled the disk.
constexpr std::array<uint8_t, BufferedFile::kDefaultBufferSize + 16384> kRoomToClose{};

bool JumpedBack(uint32_t seconds, uint32_t latest)
{
    // Added in 64 bits, since a time near the top of the uint32_t range would otherwise wrap and
    // look like a jump back.
    return uint64_t{seconds} + kClockJumpSeconds <= latest;
}

} // namespace

bool RecordWriter::Write(const Frame& frame)
{
    catalog_.CheckUsable();
    if (frame.NeedsEarlierFrames() && (awaitKeyFrame_ || sealed_))
        return false;
    // An earlier Close failed, or Append could not cut off a torn frame. Closing is tried again
    // first; if it throws, this frame has not been taken and can be offered again.
    if (sealed_)
        Close();
    // Comes before Decide, because adopting a file changes the latest times in the catalog and
    // predecessor_.
    if (rescueDue_ && !frame.NeedsEarlierFrames())
        Rescue();

    const Step step = Decide(frame);
    if (frame.kind == kVideo)
        awaitKeyFrame_ = step == Step::Drop;
    if (step == Step::Drop)
        return false;
    if (step != Step::Continue) {
        if (media_.IsOpen()) {
            // Set before Close, which writes it into the track index and derives predecessor_ from
            // it. As a member it also survives a Close that throws and is repeated.
            nextFollows_ = step == Step::NewRecord;
            Close();
        }
        Start(frame, step == Step::NewSegment);
    }
    Append(frame);
    return true;
}

uint32_t RecordWriter::LatestTime(MediaKind kind) const
{
    const TMediaDBSegmentEntry* segment = catalog_.LastSegment();
    if (media_.IsOpen()) {
        if (const TrackSummary& track = index_.Tracks()[kind]; track.present)
            return track.time.latest;
        // The open record began a segment that the catalog does not list yet, so the last listed
        // times do not apply. Zero makes no frame look late.
        if (segment && segment->id != TMediaDBRecordKey::From(key_).segment)
            return 0;
    }
    return segment ? segment->times[kind].latest : 0;
}

RecordWriter::Step RecordWriter::Decide(const Frame& frame) const
{
    const bool open = media_.IsOpen();
    const CodecId codec = open ? index_.Codec(frame.kind) : CodecId::None;
    const bool otherCodec = codec != CodecId::None && codec != frame.codec;
    const uint32_t latest = LatestTime(frame.kind);
    // Beside an open or directly preceding record a small step back is accepted. Otherwise, and
    // for sound that changes its codec, 999 s after 1000 s already counts as backwards.
    const bool tolerant = (open || predecessor_) && !(otherCodec && frame.kind == kAudio);
    const bool backwards = tolerant ? JumpedBack(frame.seconds, latest) : frame.seconds < latest;
    const bool tooLong = media_.Length() + frame.size > kMaxRecordBytes;

    // Without an open record codec is None, which no recordable frame matches, so a dependent
    // frame never begins a record.
    if (frame.NeedsEarlierFrames())
        return backwards || tooLong || codec != frame.codec ? Step::Drop : Step::Continue;
    if (backwards)
        return Step::NewSegment;
    if (!open || otherCodec || tooLong)
        return Step::NewRecord;
    // While there is video, records are cut at its key frames.
    const TrackSummary& video = index_.Tracks()[kVideo];
    if (frame.kind == kAudio && video.present && frame.seconds < uint64_t{video.time.latest} + kVideoSilenceSeconds)
        return Step::Continue;
    // The first picture of a track joins the record. Video without a code never makes a track, and is cut like sound.
    if (frame.kind == kVideo && !video.present && CodecCode(frame.codec))
        return Step::Continue;
    // Signed, because dependent frames may carry a record past the wanted size: with a limit of
    // 1000 and 1200 bytes written, -200 are left and the record is cut.
    const int64_t bytesLeft =
        std::min<int64_t>(limits_.maxFileSize, kMaxWantedBytes) - static_cast<int64_t>(media_.Length());
    return bytesLeft < frame.payloadSize || index_.Full() ? Step::NewRecord : Step::Continue;
}

KeyField RecordWriter::FreeKey(uint32_t seconds, bool newSegment) const
{
    const TMediaDBSegmentEntry* segment = catalog_.LastSegment();
    TOSDateTime date;
    OSTime_SecondsToDate(seconds, &date);
    TMediaDBRecordKey key;
    key.kind = static_cast<uint8_t>(hierarchySetting.load());
    key.segment = newSegment || !segment ? catalog_.UnusedSegmentId() : segment->id;
    key.year = date.year;
    key.month = static_cast<uint8_t>(date.month);
    key.day = static_cast<uint8_t>(date.day);
    // Going on from the last key saves probing the files of the whole series. The loop below still
    // skips keys whose files exist without being listed.
    if (const auto& last = catalog_.LastEntry(); last && key.SameSeries(TMediaDBRecordKey::From(last->key))) {
        key = TMediaDBRecordKey::From(last->key);
        key.Advance();
    }
    // The counters start again whenever the hierarchy or the date changes, also to an earlier one.
    for (;; key.Advance()) {
        const std::string stem = paths_.RecordStem(key.Field());
        if (!Inspect(stem + kMediaExtension, kMdbErrOpen) && !Inspect(stem + kTrackExtension, kMdbErrOpen))
            return key.Field();
    }
}

// Names the next record in the journal, before its media file is there.
void RecordWriter::Announce(uint32_t seconds, bool newSegment)
{
    key_ = FreeKey(seconds, newSegment);
    stem_ = paths_.RecordStem(key_);
    // Set before the journal entry, so that a failure anywhere up to the opened media file makes
    // Write run Rescue at the next independent frame.
    rescueDue_ = true;
    catalog_.Log().Set(WriteJournal{WriteState::Recording, key_, {}, {}});
    for (const std::string& folder : paths_.DateFolders(key_))
        Check(MakeFolder(folder), kMdbErrMakeFolder);
}

void RecordWriter::Start(const Frame& frame, bool newSegment)
{
    if (newSegment)
        predecessor_.reset();
    header_ = {};
    header_.name = paths_.Name();
    header_.inputMask = limits_.inputMask;
    Announce(frame.seconds, newSegment);
    index_.Begin(limits_.indexSize, limits_.inputMask, predecessor_.has_value());
    StoreFile{paths_.CloseReserve(), FileMode::OpenOrCreate}.Reserve(kRoomToClose.size());
    CheckOpen(media_.Open(stem_ + kMediaExtension, FileMode::CreateNew));
    // From here on the open media_ marks the unfinished record; Abandon turns that back into
    // rescueDue_.
    rescueDue_ = false;
    // This only fills the stream buffer.
    Check(media_.Append(ByteView{kRoomToClose}.first(header_.Size())), kMdbErrWrite);
}

void RecordWriter::Append(const Frame& frame)
{
    // Both the frame's place in the index and the length to cut back to if only part of it gets
    // written.
    const uint64_t offset = media_.Length();
    FileStatus status = media_.Append(frame.head);
    if (status == FileStatus::Ok)
        status = media_.Append(frame.rest);
    if (status == FileStatus::Ok) {
        index_.Add(frame, static_cast<uint32_t>(offset));
        return;
    }
    // Nothing may be appended in front of a torn tail: a rescue could take the mixture for a whole frame.
    if (media_.Truncate(offset) != FileStatus::Ok) {
        sealed_ = true;
        nextFollows_ = false;
    }
    if (index_.Empty())
        Attempt([&] { Discard(); });
    Check(status, kMdbErrWrite);
}

void RecordWriter::NoteGap()
{
    nextFollows_ = false;
    if (!media_.IsOpen())
        predecessor_.reset();
}

void RecordWriter::End()
{
    nextFollows_ = false;
    if (media_.IsOpen())
        Close();
    predecessor_.reset();
}

void RecordWriter::Close()
{
    catalog_.CheckUsable();
    // Set first, so that a failure in a later step leaves a record that takes no frames but can be
    // closed again.
    sealed_ = true;
    if (index_.Empty())
        return Discard();

    TMediaDBRecordEntry entry{false, index_.Tracks(), key_, static_cast<uint32_t>(media_.Length())};
    const std::optional<TMediaDBRecordEntry> previous = catalog_.LastEntry();
    // An empty predecessor_ compares unequal to any key, so a record without one never follows.
    const bool follows = previous && previous->key == predecessor_;
    entry.continuation =
        follows && previous->SameCodecs(entry) && TMediaDBRecordKey::From(key_).segment == catalog_.LastSegment()->id;
    const Buffer trackIndex = index_.Encode(entry.continuation, nextFollows_);
    // Written in the reserve's room, and then put in place whole, so that no reader meets a part of it.
    RewriteFile(paths_.CloseReserve(), trackIndex);
    Check(RenameReplacing(paths_.CloseReserve(), stem_ + kTrackExtension), kMdbErrRename);

    uint64_t stored = 0;
    // The entry states the logical length, so the file must match it: missing bytes are an error,
    // and bytes beyond the end are cut off.
    Check(media_.Flush(), kMdbErrWrite);
    Check(media_.Stored().Length(stored), kMdbErrWrite);
    if (stored < media_.Length())
        throw StoreError{kMdbErrWrite};
    if (stored > media_.Length())
        Check(media_.Truncate(media_.Length()), kMdbErrWrite);
    header_.continuation = entry.continuation;
    header_.kindCount = static_cast<uint8_t>(std::ranges::count(entry.tracks, true, &TrackSummary::present));
    // Adopt has set this from its scan. For a record written here it is still 0, and the data ends
    // with the file.
    if (header_.dataEnd == 0)
        header_.dataEnd = entry.mediaSize;
    Check(media_.WriteAt(0, header_.Encode()), kMdbErrWrite);

    // The previous record was closed expecting a successor, but after a codec change, for
    // instance, this one does not continue it. Its input events must then not run on.
    if (follows && !entry.continuation)
        Attempt([&] { MarkInputsRunning(paths_.RecordStem(previous->key) + kTrackExtension, false); });
    const uint64_t companions = LengthOrZero(stem_ + kEventExtension) + LengthOrZero(stem_ + kBookmarkExtension);
    catalog_.Append(entry, uint64_t{entry.mediaSize} + trackIndex.size() + companions);
    (void)media_.Close();
    sealed_ = false;
    predecessor_ = nextFollows_ ? std::optional{key_} : std::nullopt;
}

void RecordWriter::Discard()
{
    // The media file has to go before Rescue runs, which would otherwise set it aside and try to
    // adopt it. What is left for Rescue is the journal entry and empty folders.
    Abandon();
    RemoveIfPresent(stem_ + kMediaExtension);
    Rescue();
}

void RecordWriter::Abandon()
{
    // Must be read before the file is closed, or the record's journal entry would not be followed
    // up.
    rescueDue_ |= media_.IsOpen();
    (void)media_.Close();
    sealed_ = false;
    predecessor_.reset();
}

bool RecordWriter::HasWorkForRescue() const
{
    return catalog_.Log().Writing().state != WriteState::Clear || Inspect(paths_.RescueStem() + kMediaExtension);
}

void RecordWriter::Rescue()
{
    // Cleared only at the end, so a rescue that throws stays due.
    rescueDue_ = true;
    Journal& journal = catalog_.Log();
    const WriteJournal interrupted = journal.Writing();
    if (interrupted.state != WriteState::Clear) {
        // After a power loss the journal can be older than the index.
        if (catalog_.Lists(interrupted.key))
            journal.SetCommittedSize(std::nullopt);
        else
            SetAsideUnlisted(interrupted.key);
        journal.Set(WriteJournal{});
    }

    const std::string stem = paths_.RescueStem();
    std::optional<FileInfo> waiting = Inspect(stem + kMediaExtension);
    // Looked for only while the rescue place is free, since it holds one media file at a time.
    if (const std::optional<std::string> literal = waiting ? std::nullopt : UnlistedLiteralRecord()) {
        RemoveIfPresent(*literal + kTrackExtension);
        MoveMedia(*literal, stem);
        waiting = Inspect(stem + kMediaExtension);
    }
    if (waiting && (waiting->kind != FileKind::Regular || !Adopt(stem, Adoption::Rescue))) {
        // A file no longer than the fixed header and the name holds no frame data, so nothing is
        // lost with it.
        if (waiting->kind == FileKind::Regular && waiting->length <= MediaHeader::kFixedSize + paths_.Name().size())
            RemoveIfPresent(stem + kMediaExtension);
        else
            KeepRecordAside(paths_, stem);
    }
    // Comes after adoption, which may have put the record into a folder of the same date.
    if (interrupted.state != WriteState::Clear)
        RemoveEmptyDateFolders(paths_, interrupted.key);
    rescueDue_ = false;
}

// In the work area the file is found again without the journal, which adopting it needs for a new key.
void RecordWriter::SetAsideUnlisted(const KeyField& key)
{
    const std::string stem = paths_.RecordStem(key);
    // Closing the adopted record writes a new track index.
    RemoveIfPresent(stem + kTrackExtension);
    if (!Inspect(stem + kMediaExtension))
        return;
    if (Inspect(paths_.RescueStem() + kMediaExtension))
        KeepRecordAside(paths_, stem);
    else
        MoveMedia(stem, paths_.RescueStem());
}

// Writers that gave records literal names kept no journal: an unlisted record of theirs has the next number.
std::optional<std::string> RecordWriter::UnlistedLiteralRecord() const
{
    constexpr size_t kDigits = 8;
    const std::optional<TMediaDBRecordEntry>& last = catalog_.LastEntry();
    if (!last || !IsLiteral(last->key))
        return std::nullopt;
    const std::string name = LiteralName(last->key);
    // The last eight characters are read as hexadecimal: after a name ending in 0000001f, the file
    // ending in 00000020 is looked for.
    const auto number = ParseNumber<uint32_t>(name.substr(name.size() - std::min(name.size(), kDigits)), 16);
    if (name.size() < kDigits || !number)
        return std::nullopt;
    const auto stemAfter = [&](uint32_t steps) {
        return paths_.Folder() + paths_.Prefix() + Format("%08x", *number + steps);
    };
    if (!Inspect(stemAfter(1) + kMediaExtension))
        return std::nullopt;
    // One interrupted record explains one unlisted file. With two in a row the catalog itself has
    // lost entries.
    if (Inspect(stemAfter(2) + kMediaExtension))
        throw StoreError{kMdbErrDamaged};
    return stemAfter(1);
}

// Overwrites header_, index_ and key_, so it may only run while no record is open.
bool RecordWriter::Adopt(const std::string& stem, Adoption purpose)
{
    std::optional<Frame> first;
    bool cutTail = false;
    {
        MediaScan scan{stem + kMediaExtension, paths_.Name()};
        header_ = scan.Header();
        index_.Begin(kMaxIndexSize, header_.inputMask, header_.continuation);
        while (const std::optional<Frame> frame = scan.Next()) {
            index_.Add(*frame, scan.FrameOffset());
            if (!first)
                first = frame;
        }
        header_.dataEnd = scan.DataEnd();
        cutTail = scan.EndsTorn() && !scan.WasClosed();
    }
    if (index_.Empty())
        return false;

    uint32_t latest = LatestTime(first->kind);
    // A latest time of 0 can never show a jump back, so a rebuild compares with the other kind's
    // time instead.
    if (latest == 0 && purpose == Adoption::Rebuild)
        latest = LatestTime(first->kind == kVideo ? kAudio : kVideo);
    const std::optional<TMediaDBRecordEntry> previous = catalog_.LastEntry();
    // Only a candidate, taken from the file's own header: Close still compares codecs and segments
    // before it lets the record continue.
    predecessor_ = previous && header_.continuation ? std::optional{previous->key} : std::nullopt;
    nextFollows_ = false;
    try {
        Announce(first->seconds, JumpedBack(first->seconds, latest));
        Check(MakeWritable(stem + kMediaExtension), kMdbErrRename);
        RemoveIfPresent(stem + kTrackExtension);
        MoveMedia(stem, stem_);
        CheckOpen(media_.Open(stem_ + kMediaExtension, FileMode::Update), kMdbErrMediaFileMissing);
        if (cutTail)
            Check(media_.Truncate(header_.dataEnd), kMdbErrWrite);
        Close();
    } catch (...) {
        // Closes the file but leaves it in place, with rescueDue_ set and the journal still naming
        // it.
        Abandon();
        throw;
    }
    rescueDue_ = false;
    // Close has replaced this flag with its own verdict, which is true only if there was a
    // previous entry, so previous can be dereferenced.
    if (header_.continuation)
        Attempt([&] { MarkInputsRunning(paths_.RecordStem(previous->key) + kTrackExtension, true); });
    return true;
}

} // namespace korvane::mediadb
