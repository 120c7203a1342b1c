// The fixed layouts of the store's files, as docs/media-store-format.md describes them. Values and pure functions.
#pragma once

#include <array>

#include "foundation/packet/codec_id.h"
#include "mediadb/store_io.h"

namespace korvane::mediadb {

inline constexpr uint32_t kFormatVersion = 2;

enum class Magic : uint32_t {
    Database = 0xFFFF00FF,
    Location = 0xFFFF01FF,
    RecordIndex = 0xFFFF02FF,
    Size = 0xFFFF04FF,
    TrackIndex = 0xFFFF10FF,
};

void WriteSignature(ByteWriter& out, Magic magic);
// kOk, kMdbErrMagic or kMdbErrFormatVersion.
Result ReadSignature(ByteReader& in, Magic magic);

enum class Hierarchy : uint8_t { Flat = 14, DateFolders = 15 };
// Stamped into every new key, for the whole process.
extern std::atomic<Hierarchy> hierarchySetting;

inline constexpr size_t kKeySize = 16;
// A key as it is stored: either the fields of a TMediaDBRecordKey, or a literal file name.
using KeyField = std::array<uint8_t, kKeySize>;

struct TMediaDBRecordKey {
    uint8_t kind = 0;
    uint16_t segment = 0;
    uint16_t year = 0;
    uint8_t month = 0;
    uint8_t day = 0;
    uint16_t folder = 0;
    uint16_t sequence = 0;

    static TMediaDBRecordKey From(const KeyField& field);
    KeyField Field() const;
    bool SameSeries(const TMediaDBRecordKey& other) const;
    void Advance();
};

bool IsLiteral(const KeyField& key);
// Throws kMdbErrDamaged for anything but one valid file name.
std::string LiteralName(const KeyField& key);
KeyField ReadKey(ByteReader& in);

// What a record and a segment both know about each kind of media.
enum MediaKind : size_t { kVideo, kAudio, kMediaKinds };
inline constexpr MediaKind kBothKinds[] = {kVideo, kAudio};

struct TimeSpan {
    uint32_t first = 0;
    uint32_t latest = 0;
};

// Nothing for a codec that the format cannot describe.
std::optional<uint8_t> CodecCode(CodecId codec);
// Whether frames of the codec go into records. H.264 has no code: its key frames are kept in the media file, but the
// record's entry and tables do not describe them.
bool IsRecordable(CodecId codec);

struct TrackSummary {
    bool present = false;
    uint8_t codecCode = 0;
    TimeSpan time;
    uint32_t firstOffset = 0;
    uint32_t latestOffset = 0;
};

inline constexpr uint8_t kContinuationBit = 0x80;

struct TMediaDBRecordEntry {
    static constexpr size_t kSize = 56;

    bool continuation = false;
    std::array<TrackSummary, kMediaKinds> tracks;
    KeyField key{};
    uint32_t mediaSize = 0;

    static TMediaDBRecordEntry Decode(ByteView bytes);
    std::array<uint8_t, kSize> Encode() const;
    bool SameCodecs(const TMediaDBRecordEntry& other) const;
};

struct TMediaDBSegmentEntry {
    static constexpr size_t kSize = 26;

    uint16_t id = 0;
    uint32_t firstIndex = 0;
    uint32_t indexCount = 0;
    std::array<TimeSpan, kMediaKinds> times;
};
using Segments = std::vector<TMediaDBSegmentEntry>;

inline constexpr size_t kLocationHeaderSize = 10;
inline constexpr size_t kMaxSegments = 0xFFFF;
inline constexpr size_t kMaxLocationFileSize = kLocationHeaderSize + kMaxSegments * TMediaDBSegmentEntry::kSize;
Buffer EncodeLocationFile(const Segments& segments);
Segments DecodeLocationFile(ByteView bytes);

struct IndexFileId {
    uint16_t segment = 0;
    uint32_t number = 0;

    std::string Digits() const;
};

struct IndexHeader {
    static constexpr size_t kSize = 18;
    static constexpr uint16_t kMaxEntries = 10000;

    uint16_t count = 0;
    uint32_t next = 0;

    static constexpr size_t EntryOffset(size_t position) { return kSize + position * TMediaDBRecordEntry::kSize; }
    static IndexHeader Decode(ByteView bytes);
    std::array<uint8_t, kSize> Encode() const;
};
inline constexpr size_t kMaxIndexFileSize = IndexHeader::EntryOffset(IndexHeader::kMaxEntries);

struct MediaHeader {
    static constexpr size_t kFixedSize = 25;
    static constexpr size_t kFlagsOffset = 12;
    static constexpr size_t kMaxSize = kFixedSize + 255;
    static constexpr uint8_t kAllInputs = 0x0F;

    bool continuation = false;
    uint8_t kindCount = 0;
    uint8_t inputMask = kAllInputs;
    std::string name;     // empty in the zeros of a record that was never closed
    uint32_t dataEnd = 0; // written only

    static MediaHeader Decode(ByteView bytes);
    Buffer Encode() const;
    size_t Size() const { return kFixedSize + name.size(); }
};

} // namespace korvane::mediadb
