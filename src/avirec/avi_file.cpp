/*
 * Writes an AVI file chunk by chunk behind a header block of fixed size. Append puts the data
 * straight into the file at end_ and keeps only a small entry in chunks_, from which the index,
 * the stream lengths and the final size are later worked out. The header is written with open
 * sizes when a stream gets its first chunk, and again by Seal when Finish ends the file. If that
 * ending fails, Salvage gives up chunks from the end to make room for the index.
 */
#include "avirec/avi_file.h"

#include <algorithm>

namespace korvane {
namespace {

constexpr uint32_t kHeaderRoom = 4096; // up to the first chunk
constexpr size_t kMaxFormatBytes = 3072;
constexpr uint32_t kCodeBytes = 4;
constexpr uint32_t kChunkHeaderBytes = 8;
constexpr uint32_t kListHeaderBytes = kChunkHeaderBytes + kCodeBytes;
constexpr uint32_t kIndexEntryBytes = 16;

constexpr uint32_t kHasIndex = 0x10;
constexpr uint32_t kIsInterleaved = 0x100;
// Goes into an index entry's flags; kHasIndex has the same value but belongs to the main header.
constexpr uint32_t kKeyFrameEntry = 0x10;
constexpr uint32_t kDefaultQuality = UINT32_MAX;
constexpr uint64_t kMicrosecondsPerSecond = 1000000;

// An odd length is followed by a pad byte: 5 data bytes take 8 + 5 + 1 = 14.
uint64_t StoredBytes(uint32_t dataBytes)
{
    return uint64_t{kChunkHeaderBytes} + dataBytes + dataBytes % 2;
}

// The size is not known until body has run, so its four bytes are reserved and filled in
// afterwards, which also lets chunks nest. The pad byte is added after the size is taken, because
// RIFF does not count it.
template <typename Body>
void PutChunk(ByteWriter& out, std::string_view id, Body body)
{
    out.Text(id);
    ByteWriter size{out.Reserve(sizeof(uint32_t))};
    const size_t start = out.Position();
    body();
    size.U32LE(static_cast<uint32_t>(out.Position() - start));
    out.Zeros(out.Position() % 2);
}

} // namespace

bool AviFile::Create(const std::string& path, FileMode mode)
{
    Finish();
    path_ = path;
    // Room for both kinds now, so that adding a stream in WriteChunk needs no memory.
    streams_.reserve(2);
    end_ = kHeaderRoom;
    largestChunk_ = 0;
    return file_.Open(path, mode) == FileStatus::Ok;
}

bool AviFile::Describe(AviRecKind kind, AviStreamInfo info)
{
    if (info.format.size() > kMaxFormatBytes)
        return false;
    (kind == AviRecKind::Picture ? video_ : audio_) = std::move(info);
    return true;
}

uint64_t AviFile::FinishedBytes() const
{
    // One chunk of 5 bytes ends at 4096 + 14 = 4110, and with its index the file has 4110 + 8 + 16
    // = 4134 bytes.
    return IsOpen() ? end_ + kChunkHeaderBytes + uint64_t{kIndexEntryBytes} * chunks_.size() : 0;
}

bool AviFile::Append(AviRecKind kind, ByteView data, bool keyFrame)
{
    if (!IsOpen())
        return false;
    // The entry comes first: if there is no memory for it, the file is as it was.
    const bool fits = FinishedBytes() + kAviChunkOverhead + data.size() < kAviMaxFileBytes;
    // The sum above leaves out a pad byte, but its comparison is strict, so an odd length stays
    // within the limit too.
    const Chunk chunk{static_cast<uint32_t>(data.size()), kind, keyFrame};
    chunks_.push_back(chunk);
    if (fits && WriteChunk(chunk, data))
        return true;
    // end_ has not moved, so without its entry the failed chunk is forgotten and the file ends
    // after the one before.
    chunks_.pop_back();
    Finish();
    return false;
}

bool AviFile::WriteChunk(const Chunk& chunk, ByteView data)
{
    largestChunk_ = std::max(largestChunk_, chunk.size);
    // A new kind takes the next stream number. The header is rewritten at once, so that it names
    // the stream even if the file is never finished.
    if (std::ranges::find(streams_, chunk.kind) == streams_.end()) {
        streams_.push_back(chunk.kind);
        if (!WriteHeader(Ending::Unfinished))
            return false;
    }
    std::array<uint8_t, kChunkHeaderBytes> header;
    ByteWriter out{header};
    out.U32LE(ChunkId(chunk.kind));
    out.U32LE(chunk.size);
    constexpr std::array<uint8_t, 1> kPadding{};

    file_.Seek(end_);
    for (const ByteView piece : {ByteView{header}, data, ByteView{kPadding}.first(chunk.size % 2)}) {
        if (!piece.empty() && file_.Write(piece) != FileStatus::Ok)
            return false;
    }
    // Moves only when header, data and padding are all written, so end_ never points into a
    // partial chunk.
    end_ = file_.Position();
    return true;
}

bool AviFile::Finish()
{
    if (!IsOpen())
        return true;
    const bool empty = chunks_.empty();
    // An ending that needed Salvage counts as incomplete even if the file then plays, because
    // chunks or the index may be gone.
    const bool complete = empty || Seal(Ending::Indexed);
    if (!complete)
        Salvage();
    file_.Close();
    streams_.clear();
    chunks_.clear();
    if (empty)
        RemoveFile(path_);
    return complete;
}

// The file is cut last, so that an attempt which fails has given up none of its room.
bool AviFile::Seal(Ending ending)
{
    // A stream that has lost all its chunks, or whose first one failed, must not be in the header.
    // The loop needs a chunk to be left; the first one belongs to the first stream, so that stream
    // stays.
    while (std::ranges::find(chunks_, streams_.back(), &Chunk::kind) == chunks_.end())
        streams_.pop_back();
    if (ending == Ending::WithoutIndex) {
        // The header is written even if the cut fails: its sizes stop at end_, so leftover bytes
        // lie outside the RIFF data.
        const bool cut = file_.Truncate(end_) == FileStatus::Ok;
        return WriteHeader(ending) && cut;
    }
    return WriteIndex() && WriteHeader(ending) && file_.Truncate(FinishedBytes()) == FileStatus::Ok;
}

// Drops chunks until the index fits into room that the file already has: first with the tail that failed writes have
// left, then without. The first chunk always stays.
void AviFile::Salvage()
{
    uint64_t length = 0;
    if (file_.Length(length) != FileStatus::Ok)
        length = end_;
    // Both rooms are fixed before the first pass, so the second is end_ as it was before any chunk
    // was dropped. With both at 100000, ten chunks need 168 bytes more; dropping a last chunk of
    // 5000 data bytes gives 94992 + 152 = 95144, which fits.
    for (const uint64_t room : {length, end_}) {
        while (chunks_.size() > 1 && FinishedBytes() > room) {
            end_ -= StoredBytes(chunks_.back().size);
            chunks_.pop_back();
        }
        if (Seal(Ending::Indexed))
            return;
    }
    Seal(Ending::WithoutIndex);
}

bool AviFile::WriteIndex()
{
    // The index goes out in pieces, so a long one needs no more memory. Its own 8-byte header
    // leaves the first piece room for 1023 entries; later pieces hold 1024.
    std::array<uint8_t, 1024 * kIndexEntryBytes> piece;
    ByteWriter out{piece};
    out.Text("idx1");
    out.U32LE(static_cast<uint32_t>(chunks_.size()) * kIndexEntryBytes);
    file_.Seek(end_);
    uint64_t offset = kCodeBytes; // from the "movi" code
    for (const Chunk& chunk : chunks_) {
        if (out.Remaining() < kIndexEntryBytes) {
            if (file_.Write(out.Written()) != FileStatus::Ok)
                return false;
            out = ByteWriter{piece};
        }
        out.U32LE(ChunkId(chunk.kind));
        out.U32LE(chunk.keyFrame ? kKeyFrameEntry : 0);
        out.U32LE(static_cast<uint32_t>(offset));
        out.U32LE(chunk.size);
        // Offsets point at chunk headers: the first is 4, and after a chunk of 5 bytes the next is
        // 4 + 14 = 18.
        offset += StoredBytes(chunk.size);
    }
    return file_.Write(out.Written()) == FileStatus::Ok;
}

// An unfinished file has 0 for its two open sizes, which readers take as "to the end".
bool AviFile::WriteHeader(Ending ending)
{
    // For one indexed chunk of 5 bytes the RIFF size is 4134 - 8 = 4126, index included, and the
    // "movi" size is 4110 - 4092 = 18, without it.
    const auto sizeFrom = [&](uint64_t start, uint64_t end) {
        return ending == Ending::Unfinished ? 0 : static_cast<uint32_t>(end - start);
    };
    const bool hasVideo = std::ranges::find(streams_, AviRecKind::Picture) != streams_.end();
    std::array<uint8_t, kHeaderRoom> header;
    ByteWriter out{header};
    out.Text("RIFF");
    out.U32LE(sizeFrom(kChunkHeaderBytes, ending == Ending::Indexed ? FinishedBytes() : end_));
    out.Text("AVI ");
    PutChunk(out, "LIST", [&] {
        out.Text("hdrl");
        PutChunk(out, "avih", [&] {
            // Microseconds per frame: 25 frames a second give 40000.
            out.U32LE(hasVideo ? static_cast<uint32_t>(kMicrosecondsPerSecond * video_.scale / video_.rate) : 0);
            out.U32LE(0); // highest data rate
            out.U32LE(0); // padding granularity
            out.U32LE(kIsInterleaved | (ending == Ending::Indexed ? kHasIndex : 0));
            out.U32LE(LengthOf(AviRecKind::Picture));
            out.U32LE(0); // initial frames
            out.U32LE(static_cast<uint32_t>(streams_.size()));
            out.U32LE(largestChunk_);
            out.U32LE(hasVideo ? video_.width : 0);
            out.U32LE(hasVideo ? video_.height : 0);
            out.Zeros(4 * sizeof(uint32_t));
        });
        for (const AviRecKind kind : streams_)
            PutChunk(out, "LIST", [&] { PutStream(out, kind); });
    });
    // Fills all but the 12 bytes of the list header that follows, so that the first chunk lands at
    // 4096 however long the formats are.
    PutChunk(out, "JUNK", [&] { out.Zeros(out.Remaining() - kListHeaderBytes); });
    out.Text("LIST");
    out.U32LE(sizeFrom(kHeaderRoom - kCodeBytes, end_));
    out.Text("movi");
    return out.Ok() && file_.WriteAt(0, header) == FileStatus::Ok;
}

void AviFile::PutStream(ByteWriter& out, AviRecKind kind) const
{
    const bool isVideo = kind == AviRecKind::Picture;
    const AviStreamInfo& info = InfoOf(kind);
    out.Text("strl");
    PutChunk(out, "strh", [&] {
        out.Text(isVideo ? "vids" : "auds");
        out.U32LE(info.handler);
        out.U32LE(0); // flags
        out.U32LE(0); // priority and language
        out.U32LE(0); // initial frames
        out.U32LE(info.scale);
        out.U32LE(info.rate);
        out.U32LE(0); // start
        out.U32LE(LengthOf(kind));
        out.U32LE(isVideo ? largestChunk_ : 0);
        out.U32LE(isVideo ? kDefaultQuality : 0);
        // For sound, the block in which the length above is counted. AviWriter leaves it at 0 for
        // pictures, where each chunk is one frame.
        out.U32LE(info.blockBytes);
        out.U32LE(0); // the frame's top left corner
        out.U16LE(static_cast<uint16_t>(info.width));
        out.U16LE(static_cast<uint16_t>(info.height));
    });
    PutChunk(out, "strf", [&] { out.Bytes(info.format); });
}

// Numbers follow the order of the first chunks: if sound came first, it is "00wb" and a compressed
// picture "01dc". Handler 0 marks uncompressed pictures. There must be a stream already.
uint32_t AviFile::ChunkId(AviRecKind kind) const
{
    const bool first = streams_.front() == kind;
    if (kind == AviRecKind::Audio)
        return first ? RiffCode("00wb") : RiffCode("01wb");
    if (video_.handler == 0)
        return first ? RiffCode("00db") : RiffCode("01db");
    return first ? RiffCode("00dc") : RiffCode("01dc");
}

// In frames or in blocks.
uint32_t AviFile::LengthOf(AviRecKind kind) const
{
    uint32_t count = 0;
    uint32_t bytes = 0;
    for (const Chunk& chunk : chunks_) {
        if (chunk.kind == kind) {
            ++count;
            bytes += chunk.size;
        }
    }
    // An empty picture counts as a frame, which keeps the timing. 3200 bytes of sound in 2-byte
    // blocks have length 1600; a sound stream's blockBytes must not be 0.
    return kind == AviRecKind::Picture ? count : bytes / audio_.blockBytes;
}

} // namespace korvane
