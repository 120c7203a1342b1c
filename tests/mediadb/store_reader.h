// A reader written from docs/media-store-format.md alone. It shares no code with the store, not even its byte reader.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace korvane::test {

struct StoredEvent {
    uint32_t time, word, offset;
};

struct StoredRecord {
    std::string stem; // the path without extension
    unsigned segment = 0;
    bool continuation = false;
    std::vector<std::string> frames;
    bool hasVideo = false, hasAudio = false;             // as the entry says
    std::map<unsigned, std::vector<StoredEvent>> tables; // by the last byte of the magic; seek points have no word
};

struct StoredLocation {
    std::vector<StoredRecord> records;
    uint64_t committedBytes = 0;

    std::vector<std::string> Frames() const;
};

// Throws when the location breaks any rule of the format, has a media file that is not listed, or a journal that is
// not clear.
StoredLocation ReadLocation(const std::string& root, const std::string& name);

// Reads each track index file below a folder, whatever it belongs to, and gives their number. Throws at the first
// that breaks a rule of the format.
size_t ReadEveryTrackIndex(const std::string& folder);

// Every file below a folder, with its content; but a backup file, which is large and means nothing by itself, without.
std::map<std::string, std::string> Snapshot(const std::string& folder);

} // namespace korvane::test
