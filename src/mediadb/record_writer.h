// Turns frames into records, for a locked location: decides where records and segments begin, writes the media file,
// and has the catalog list the record. It also makes records of media files that are already there.
//
// A call that failed can be repeated, for instance after room was made; no accepted frame is lost by the failure.
#pragma once

#include "foundation/file/buffered_file.h"
#include "mediadb/catalog.h"
#include "mediadb/record_index.h"

namespace korvane::mediadb {

struct RecordLimits {
    uint32_t maxFileSize = 0;
    uint32_t indexSize = 0;
    uint8_t inputMask = 0;
};

inline constexpr uint32_t kMinIndexSize = 128;
inline constexpr uint32_t kMaxIndexSize = 204800;

enum class Adoption { Rescue, Rebuild };

class RecordWriter {
public:
    RecordWriter(const LocationPaths& paths, Catalog& catalog, const RecordLimits& limits)
        : paths_(paths), catalog_(catalog), limits_(limits)
    {}

    // False when the frame cannot be used here. Its codec is recordable.
    bool Write(const Frame& frame);
    // Frames were lost: whatever comes next does not continue what came before.
    void NoteGap();
    void End();
    // Lets go of a record that would not close. Its file stays, for the rescue.
    void Abandon();

    // Whether there is a media file that was written and never listed. Needs no loaded catalog.
    bool HasWorkForRescue() const;
    void Rescue();
    // Moves a media file into the location as its next record. False, and nothing changes, when it is unreadable.
    bool Adopt(const std::string& stem, Adoption purpose);

    bool HasVideo() const { return media_.IsOpen() && index_.Tracks()[kVideo].present; }
    uint64_t UncommittedBytes() const { return media_.Length(); }

private:
    enum class Step { Drop, Continue, NewRecord, NewSegment };

    Step Decide(const Frame& frame) const;
    uint32_t LatestTime(MediaKind kind) const;
    KeyField FreeKey(uint32_t seconds, bool newSegment) const;
    void Announce(uint32_t seconds, bool newSegment);
    void Start(const Frame& frame, bool newSegment);
    void Append(const Frame& frame);
    void Close();
    void Discard();
    void SetAsideUnlisted(const KeyField& key);
    std::optional<std::string> UnlistedLiteralRecord() const;

    const LocationPaths& paths_;
    Catalog& catalog_;
    RecordLimits limits_;

    BufferedFile media_; // open as long as there is a record
    RecordIndex index_;
    KeyField key_{};
    std::string stem_;
    MediaHeader header_;
    std::optional<KeyField> predecessor_; // the record that this one, or the next, directly continues
    bool sealed_ = false;                 // the record takes no more frames
    bool nextFollows_ = false;
    bool awaitKeyFrame_ = false;
    bool rescueDue_ = false;
};

} // namespace korvane::mediadb
