/*
 * Collects seek points, motion events and digital input events while a record is written, and
 * encodes them as the track index file. Begin clears the tables, Add feeds each frame with its
 * file offset to the video, audio and input parts, and Encode closes open events on copies and
 * joins the tables. Events carry a seek point, so the seek state has to be updated before motion
 * and inputs are looked at. MarkInputsRunning works apart from this state and patches a finished
 * file in place.
 */
#include "mediadb/record_index.h"

namespace korvane::mediadb {
namespace {

constexpr size_t kSpareEntries = 1024; // a full record goes on until its next key frame
constexpr uint32_t kSecondsBetweenPoints = 4;

constexpr uint32_t kSeekTableMagic = 0xFFFFFF00;
constexpr uint32_t kMotionTableMagic = 0xFFFFFF10;
constexpr uint32_t kInputTableMagic = 0xFFFFFF20;
// One table for each stream, motion window and input; this bounds how much of the directory
// MarkInputsRunning reads.
constexpr size_t kMaxTables = kMediaKinds + kMotionWindowCount + kDigitalInputs;
constexpr size_t kFileHeaderSize = 9;
constexpr size_t kDirectoryEntrySize = 8;
constexpr size_t kTableHeaderSize = 8;
constexpr size_t kTimeSize = 4;
constexpr size_t kOffsetSize = 4;
constexpr size_t kEventSize = 10;

// Motion and input words use the same bit for different things; which one applies follows from the
// table that holds the word.
constexpr uint16_t kAlarmBeganBit = 0x4000;
constexpr uint16_t kInputHighBit = 0x4000;
constexpr uint16_t kRunningBit = 0x2000;
constexpr uint16_t kMillisecondBits = 0x03FF;
constexpr uint8_t kLevelBits = 0x7F;

// Packs level, running flag and milliseconds into one word. A high, running input at 250 ms gives
// 0x4000 + 0x2000 + 0x00FA = 0x60FA.
uint16_t InputWord(bool high, bool running, uint16_t milliseconds)
{
    return static_cast<uint16_t>((high ? kInputHighBit : 0) | (running ? kRunningBit : 0) |
                                 (milliseconds & kMillisecondBits));
}

struct Table {
    uint32_t magic;
    Buffer bytes;
};

// Lays a table out in columns: the magic and the count, then all the times, then all the values.
// Three entries with 4-byte offsets take 8 + 3 * (4 + 4) = 32 bytes. An empty list adds no table,
// so a reader has to look tables up by magic, not by place.
template <typename Entry, typename WriteValue>
void AddTable(std::vector<Table>& tables, size_t magic, const std::vector<Entry>& entries, size_t valueSize,
              WriteValue writeValue)
{
    if (entries.empty())
        return;
    tables.push_back(
        {static_cast<uint32_t>(magic), Buffer(kTableHeaderSize + entries.size() * (kTimeSize + valueSize))});
    ByteWriter out{tables.back().bytes};
    out.U32BE(tables.back().magic);
    out.U32BE(static_cast<uint32_t>(entries.size()));
    for (const Entry& entry : entries)
        out.U32BE(entry.time);
    for (const Entry& entry : entries)
        writeValue(out, entry);
}

Buffer JoinTables(const std::vector<Table>& tables)
{
    Buffer file(kFileHeaderSize + tables.size() * kDirectoryEntrySize);
    ByteWriter out{file};
    WriteSignature(out, Magic::TrackIndex);
    out.U8(static_cast<uint8_t>(tables.size()));
    // Offsets count from the start of the file. With two tables the directory ends at 9 + 2 * 8 =
    // 25, where the first table begins; if that takes 32 bytes, the second begins at 57.
    size_t offset = file.size();
    for (const Table& table : tables) {
        out.U32BE(table.magic);
        out.U32BE(static_cast<uint32_t>(offset));
        offset += table.bytes.size();
    }
    for (const Table& table : tables)
        file.insert(file.end(), table.bytes.begin(), table.bytes.end());
    return file;
}

} // namespace

// Starts a new record. lastInputs_ is deliberately absent from the resets below: TrackInputs
// compares the first frame with it to tell whether an input's state carries on from the record
// before.
void RecordIndex::Begin(uint32_t indexSize, uint8_t inputMask, bool continuation)
{
    indexSize_ = indexSize;
    inputMask_ = inputMask;
    continuation_ = continuation;
    tracks_ = {};
    codecs_ = {};
    firstFrame_ = {};
    latestVideoPoint_ = latestPicture_ = {};
    // The tables keep their memory from record to record.
    for (auto& points : seekPoints_)
        points.clear();
    for (Window& window : windows_) {
        window.events.clear();
        window.alarm = false;
    }
    for (auto& events : inputEvents_)
        events.clear();
}

size_t RecordIndex::Capacity() const
{
    // Full reports a table at indexSize_, while entries are accepted up to this higher limit, so a
    // record can go on for a while after it counts as full.
    return indexSize_ + kSpareEntries;
}

bool RecordIndex::Full() const
{
    const auto full = [&](const auto& table) { return table.size() >= indexSize_; };
    return std::ranges::any_of(seekPoints_, full) || std::ranges::any_of(windows_, full, &Window::events) ||
           std::ranges::any_of(inputEvents_, full);
}

void RecordIndex::Add(const Frame& frame, uint32_t offset)
{
    // The default offset of a SeekPoint stands for "no frame yet". The first frame is kept because
    // motion may have to point somewhere before a video track has begun.
    if (firstFrame_.offset == SeekPoint{}.offset)
        firstFrame_ = {frame.seconds, offset};
    // A track begins with a frame that decodes alone and has a codec code. This comes before
    // AddVideo, so that the same frame can also become the track's first seek point.
    if (!tracks_[frame.kind].present && !frame.NeedsEarlierFrames() && CodecCode(frame.codec))
        BeginTrack(frame, offset);
    if (frame.kind == kVideo)
        AddVideo(frame, offset);
    else
        AddAudio(frame, offset);
    // Video frames always update the inputs; other frames do so only when they say that their
    // input bits are valid.
    if (frame.kind == kVideo || frame.inputsValid)
        TrackInputs(frame);
    lastSeconds_ = frame.seconds;
    lastMilliseconds_ = frame.milliseconds;
}

void RecordIndex::BeginTrack(const Frame& frame, uint32_t offset)
{
    codecs_[frame.kind] = frame.codec;
    tracks_[frame.kind] = {true, CodecCode(frame.codec).value_or(0), {frame.seconds, frame.seconds}, offset, offset};
}

void RecordIndex::AddVideo(const Frame& frame, uint32_t offset)
{
    TrackSummary& track = tracks_[kVideo];
    std::vector<SeekPoint>& points = seekPoints_[kVideo];
    if (track.present) {
        track.time.latest = frame.seconds;
        const bool jpeg = frame.codec == CodecId::Jpeg;
        if (jpeg || frame.keyFrame)
            latestPicture_ = {frame.seconds, offset};
        const bool due = points.empty() || frame.seconds >= latestVideoPoint_.time + kSecondsBetweenPoints;
        // Any JPEG picture can be decoded alone, so points are spaced by time: after one at second
        // 100 the next is due at 104. With other codecs each key frame is a point.
        if (jpeg ? due : frame.keyFrame) {
            // Moved on even when the table has no room left, so that later motion events still
            // refer to a recent place.
            latestVideoPoint_ = latestPicture_;
            track.latestOffset = offset;
            if (points.size() < Capacity())
                points.push_back(latestVideoPoint_);
        }
    }
    const SeekPoint point = track.present ? latestVideoPoint_ : firstFrame_;
    for (size_t i = 0; i < kMotionWindowCount; ++i)
        TrackMotion(windows_[i], frame.windows[i], frame.seconds, point);
}

void RecordIndex::AddAudio(const Frame& frame, uint32_t offset)
{
    tracks_[kAudio].time.latest = frame.seconds;
    tracks_[kAudio].latestOffset = offset;
    std::vector<SeekPoint>& points = seekPoints_[kAudio];
    const bool due = points.empty() || frame.seconds >= points.back().time + kSecondsBetweenPoints;
    if (due && points.size() < Capacity())
        points.push_back({frame.seconds, offset});
}

// A window gets at most one entry a second. A change that has to wait is entered late, or not at all when it is
// over by then, so starts and ends always pair up.
void RecordIndex::TrackMotion(Window& window, const MotionWindow& seen, uint32_t time, const SeekPoint& point)
{
    // Starts and ends alternate, so an odd count means that a start has been entered and its end
    // has not.
    const bool entered = window.events.size() % 2 != 0;
    if (seen.alert) {
        window.level = seen.level & kLevelBits;
        // Fixed when the alarm begins and kept while the entry waits, so a start that is entered
        // late still leads to where the motion began.
        if (!window.alarm && !entered)
            window.began = point;
    }
    window.alarm = seen.alert;
    const bool allowed = window.events.empty() || window.events.back().time != time;
    // Room for two more entries is held back, because ClosedMotion may have to add both a start
    // and an end. If an alarm starts and stops within second 100, its end waits for a frame of
    // another second; if the alarm is back by then, nothing is entered.
    if (window.alarm != entered && allowed && window.events.size() + 2 < Capacity())
        window.events.push_back(
            {time, static_cast<uint16_t>((entered ? 0 : kAlarmBeganBit) | window.level), window.began});
}

void RecordIndex::TrackInputs(const Frame& frame)
{
    for (size_t input = 0; input < kDigitalInputs; ++input) {
        if (!(inputMask_ >> input & 1))
            continue;
        std::vector<Event>& events = inputEvents_[input];
        const bool changed = (frame.inputs ^ lastInputs_) >> input & 1;
        // The first frame enters the input's state even without a change, so the table begins with
        // a known level. One place stays free for the entry that ClosedInput adds.
        if (events.empty() || (changed && events.back().time != frame.seconds && events.size() + 1 < Capacity())) {
            const bool running = events.empty() && continuation_ && !changed;
            events.push_back(
                {frame.seconds, InputWord(frame.inputs >> input & 1, running, frame.milliseconds), latestPicture_});
        }
    }
    lastInputs_ = frame.inputs;
}

// Completes the pairs on a copy, leaving the live window able to go on. An alarm still waiting for
// its start gets a start and an end, both at the last frame's time.
std::vector<RecordIndex::Event> RecordIndex::ClosedMotion(const Window& window) const
{
    std::vector<Event> events = window.events;
    if (window.alarm && events.size() % 2 == 0)
        events.push_back({lastSeconds_, static_cast<uint16_t>(kAlarmBeganBit | window.level), window.began});
    if (events.size() % 2 != 0)
        events.push_back({lastSeconds_, window.level, window.began});
    return events;
}

std::vector<RecordIndex::Event> RecordIndex::ClosedInput(size_t input, bool continuation, bool nextFollows) const
{
    std::vector<Event> events = inputEvents_[input];
    if (events.empty())
        return events;
    // The caller of Encode has the last word on continuation: without it, a running flag set while
    // recording is taken off the first entry.
    if (!continuation)
        events.front().word &= static_cast<uint16_t>(~kRunningBit);
    const bool high = lastInputs_ >> input & 1;
    // The closing entry shows the opposite level, as if the input changed at the last frame, and
    // its running flag tells that the state goes on in the next record. An input that ends high
    // thus closes with the high bit clear.
    events.push_back({lastSeconds_, InputWord(!high, nextFollows, lastMilliseconds_), latestPicture_});
    return events;
}

Buffer RecordIndex::Encode(bool continuation, bool nextFollows) const
{
    const auto writeOffset = [](ByteWriter& out, const SeekPoint& point) { out.U32BE(point.offset); };
    const auto writeEvent = [](ByteWriter& out, const Event& event) {
        out.U16BE(event.word);
        out.U32BE(event.from.offset);
        out.U32BE(event.from.time);
    };
    std::vector<Table> tables;
    for (const MediaKind kind : kBothKinds)
        AddTable(tables, kSeekTableMagic + kind, seekPoints_[kind], kOffsetSize, writeOffset);
    for (size_t i = 0; i < kMotionWindowCount; ++i)
        AddTable(tables, kMotionTableMagic + i, ClosedMotion(windows_[i]), kEventSize, writeEvent);
    for (size_t i = 0; i < kDigitalInputs; ++i)
        AddTable(tables, kInputTableMagic + i, ClosedInput(i, continuation, nextFollows), kEventSize, writeEvent);
    return JoinTables(tables);
}

// Sets or clears the running flag in the last entry of each input table and keeps the other bits
// of that word. It needs no RecordIndex, so it can be applied to a file already written.
void MarkInputsRunning(const std::string& trackFile, bool running)
{
    StoreFile file{trackFile, FileMode::Update, kMdbErrTrackFileMissing};
    Buffer header(
        static_cast<size_t>(std::min<uint64_t>(file.Length(), kFileHeaderSize + kMaxTables * kDirectoryEntrySize)));
    file.Read(0, header);
    ByteReader in{header};
    if (const Result signature = ReadSignature(in, Magic::TrackIndex); signature != kOk)
        throw StoreError{signature};
    for (size_t count = in.U8(); count > 0; --count) {
        const uint32_t magic = in.U32BE();
        const uint64_t table = in.U32BE();
        // The subtraction is unsigned, so one comparison checks both ends: a seek table gives
        // 0xFFFFFF00 - 0xFFFFFF20 = 0xFFFFFFE0 and is passed over. Directory entries beyond the
        // bytes that were read are skipped too.
        if (!in.Ok() || magic - kInputTableMagic >= kDigitalInputs)
            continue;
        std::array<uint8_t, 4> bytes{};
        file.Read(table + sizeof magic, bytes);
        const uint64_t entries = ByteReader{bytes}.U32BE();
        // With no entries, the position computed below would fall inside the table's own header.
        if (entries == 0)
            continue;
        // Skips the header and both columns, then steps back one value. A table at 57 with 3
        // entries gives 57 + 8 + 3 * 14 - 10 = 97, where the third event's word begins.
        const uint64_t lastWord = table + kTableHeaderSize + entries * (kTimeSize + kEventSize) - kEventSize;
        const ByteSpan word = ByteSpan{bytes}.first(2);
        file.Read(lastWord, word);
        const uint16_t others = ByteReader{word}.U16BE() & static_cast<uint16_t>(~kRunningBit);
        ByteWriter{word}.U16BE(running ? others | kRunningBit : others);
        file.Write(lastWord, word);
    }
}

} // namespace korvane::mediadb
