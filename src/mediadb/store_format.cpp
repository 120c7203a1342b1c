#include "mediadb/store_format.h"

#include "foundation/base/text.h"
#include "foundation/packet/codec_table.h"

namespace korvane::mediadb {
namespace {

constexpr uint16_t kRecordsPerFolder = 500;

constexpr uint8_t kHasVideoBit = 0x40;
constexpr uint8_t kHasAudioBit = 0x20;
constexpr uint8_t kInputMaskPresentBit = 0x04;

void WriteSpan(ByteWriter& out, const TimeSpan& span)
{
    out.U32BE(span.first);
    out.U32BE(span.latest);
}

TimeSpan ReadSpan(ByteReader& in)
{
    return {in.U32BE(), in.U32BE()};
}

} // namespace

std::atomic<Hierarchy> hierarchySetting{Hierarchy::Flat};

void WriteSignature(ByteWriter& out, Magic magic)
{
    out.U32BE(static_cast<uint32_t>(magic));
    out.U32BE(kFormatVersion);
}

Result ReadSignature(ByteReader& in, Magic magic)
{
    const uint32_t found = in.U32BE();
    const uint32_t version = in.U32BE();
    if (found != static_cast<uint32_t>(magic))
        return kMdbErrMagic;
    return version == kFormatVersion ? kOk : kMdbErrFormatVersion;
}

TMediaDBRecordKey TMediaDBRecordKey::From(const KeyField& field)
{
    ByteReader in{field};
    return {in.U8(), in.U16BE(), in.U16BE(), in.U8(), in.U8(), in.U16BE(), in.U16BE()};
}

KeyField TMediaDBRecordKey::Field() const
{
    KeyField field{};
    ByteWriter out{field};
    out.U8(kind);
    out.U16BE(segment);
    out.U16BE(year);
    out.U8(month);
    out.U8(day);
    out.U16BE(folder);
    out.U16BE(sequence);
    return field;
}

bool TMediaDBRecordKey::SameSeries(const TMediaDBRecordKey& other) const
{
    return kind == other.kind && segment == other.segment && year == other.year && month == other.month &&
           day == other.day;
}

void TMediaDBRecordKey::Advance()
{
    if (sequence + 1 < kRecordsPerFolder) {
        ++sequence;
    } else {
        sequence = 0;
        ++folder;
    }
}

bool IsLiteral(const KeyField& key)
{
    return key[0] > static_cast<uint8_t>(Hierarchy::DateFolders);
}

std::string LiteralName(const KeyField& key)
{
    std::string name(key.begin(), std::ranges::find(key, 0));
    if (!IsValidFileName(name))
        throw StoreError{kMdbErrDamaged};
    return name;
}

KeyField ReadKey(ByteReader& in)
{
    KeyField key{};
    std::ranges::copy(in.Bytes(kKeySize), key.begin());
    return key;
}

std::optional<uint8_t> CodecCode(CodecId codec)
{
    const CodecRow* row = FindCodec(codec);
    return row && row->store == StoreKeeping::WithCode ? std::optional{row->storeCode} : std::nullopt;
}

bool IsRecordable(CodecId codec)
{
    const CodecRow* row = FindCodec(codec);
    return row && row->store != StoreKeeping::Refused;
}

TMediaDBRecordEntry TMediaDBRecordEntry::Decode(ByteView bytes)
{
    ByteReader in{bytes};
    TMediaDBRecordEntry entry;
    const uint8_t flags = in.U8();
    entry.continuation = flags & kContinuationBit;
    entry.tracks[kVideo].present = flags & kHasVideoBit;
    entry.tracks[kAudio].present = flags & kHasAudioBit;
    entry.tracks[kVideo].codecCode = flags >> 1 & 0x0F;
    entry.tracks[kAudio].codecCode = static_cast<uint8_t>((flags & 1) << 3 | in.U8() >> 5);
    in.Skip(2);
    for (TrackSummary& track : entry.tracks)
        track.time = ReadSpan(in);
    entry.key = ReadKey(in);
    entry.mediaSize = in.U32BE();
    for (TrackSummary& track : entry.tracks) {
        track.firstOffset = in.U32BE();
        track.latestOffset = in.U32BE();
        if (!track.present)
            track = {};
    }
    return entry;
}

std::array<uint8_t, TMediaDBRecordEntry::kSize> TMediaDBRecordEntry::Encode() const
{
    const TrackSummary& video = tracks[kVideo];
    const TrackSummary& audio = tracks[kAudio];
    std::array<uint8_t, kSize> bytes{};
    ByteWriter out{bytes};
    out.U8(static_cast<uint8_t>((continuation ? kContinuationBit : 0) | (video.present ? kHasVideoBit : 0) |
                                (audio.present ? kHasAudioBit : 0) | video.codecCode << 1 | audio.codecCode >> 3));
    out.U8(static_cast<uint8_t>(audio.codecCode << 5));
    out.Zeros(2);
    for (const TrackSummary& track : tracks)
        WriteSpan(out, track.time);
    out.Bytes(key);
    out.U32BE(mediaSize);
    for (const TrackSummary& track : tracks) {
        out.U32BE(track.firstOffset);
        out.U32BE(track.latestOffset);
    }
    return bytes;
}

bool TMediaDBRecordEntry::SameCodecs(const TMediaDBRecordEntry& other) const
{
    return std::ranges::equal(tracks, other.tracks, [](const TrackSummary& a, const TrackSummary& b) {
        return a.present == b.present && a.codecCode == b.codecCode;
    });
}

Buffer EncodeLocationFile(const Segments& segments)
{
    Buffer bytes(kLocationHeaderSize + segments.size() * TMediaDBSegmentEntry::kSize);
    ByteWriter out{bytes};
    WriteSignature(out, Magic::Location);
    out.U16BE(static_cast<uint16_t>(segments.size()));
    for (const TMediaDBSegmentEntry& segment : segments) {
        out.U16BE(segment.id);
        out.U32BE(segment.firstIndex);
        out.U32BE(segment.indexCount);
        for (const TimeSpan& span : segment.times)
            WriteSpan(out, span);
    }
    return bytes;
}

Segments DecodeLocationFile(ByteView bytes)
{
    ByteReader in{bytes};
    if (ReadSignature(in, Magic::Location) != kOk)
        throw StoreError{kMdbErrDamaged};
    const size_t count = in.U16BE();
    if (!in.Ok() || in.Remaining() != count * TMediaDBSegmentEntry::kSize)
        throw StoreError{kMdbErrLocationFileLength};
    Segments segments(count);
    for (TMediaDBSegmentEntry& segment : segments) {
        segment = {in.U16BE(), in.U32BE(), in.U32BE(), {ReadSpan(in), ReadSpan(in)}};
        if (segment.indexCount == 0)
            throw StoreError{kMdbErrDamaged};
    }
    return segments;
}

std::string IndexFileId::Digits() const
{
    return Format("%04x%04x", segment, number);
}

IndexHeader IndexHeader::Decode(ByteView bytes)
{
    ByteReader in{bytes};
    const Result signature = ReadSignature(in, Magic::RecordIndex);
    const IndexHeader header{in.U16BE(), in.U32BE()};
    if (signature != kOk || !in.Ok() || header.count > kMaxEntries)
        throw StoreError{kMdbErrDamaged};
    return header;
}

std::array<uint8_t, IndexHeader::kSize> IndexHeader::Encode() const
{
    std::array<uint8_t, kSize> bytes{};
    ByteWriter out{bytes};
    WriteSignature(out, Magic::RecordIndex);
    out.U16BE(count);
    out.U32BE(next);
    return bytes;
}

MediaHeader MediaHeader::Decode(ByteView bytes)
{
    constexpr uint32_t kFirstVersionLittleEndian = 0x01000000;
    ByteReader in{bytes};
    in.Skip(8);
    const uint32_t version = in.U32BE();
    const uint8_t flags = in.U8();
    const uint8_t lowInputs = in.U8() >> 6;
    in.Skip(2);
    MediaHeader header;
    header.name = in.Text(in.U8());
    in.Skip(4);
    if (in.U32BE() == FourCC("data") || version == kFirstVersionLittleEndian)
        header.continuation = flags & kContinuationBit;
    if (flags & kInputMaskPresentBit)
        header.inputMask = static_cast<uint8_t>((flags & 3) << 2 | lowInputs);
    return header;
}

Buffer MediaHeader::Encode() const
{
    constexpr size_t kHeaderBoxFixedSize = 13;
    Buffer bytes(Size());
    ByteWriter out{bytes};
    out.U32BE(static_cast<uint32_t>(kHeaderBoxFixedSize + name.size()));
    out.U32BE(FourCC("dbhd"));
    out.U32BE(kFormatVersion);
    out.U8(static_cast<uint8_t>((continuation ? kContinuationBit : 0) | kindCount << 3 | kInputMaskPresentBit |
                                (inputMask >> 2 & 3)));
    out.U8(static_cast<uint8_t>(inputMask << 6));
    out.Zeros(2);
    out.U8(static_cast<uint8_t>(name.size()));
    out.Text(name);
    out.U32BE(static_cast<uint32_t>(dataEnd - out.Position() - 4));
    out.U32BE(FourCC("data"));
    return bytes;
}

} // namespace korvane::mediadb
