// The container: one AVI 1.0 file with an index and at most one video and one audio stream.
//
// The header has a fixed room, so a stream can be described at any time. A stream gets its number with its first chunk;
// one that never has a chunk is left out. Nothing is buffered, and a file that was never finished plays without its
// index. One thread at a time may use an object.
#pragma once

#include "avirec/avirec_types.h"
#include "foundation/file/file.h"

#include <vector>

namespace korvane {

// Many readers take the format's sizes as signed.
inline constexpr uint64_t kAviMaxFileBytes = INT32_MAX;
// What a chunk costs beside its data: its header and its index entry.
inline constexpr uint32_t kAviChunkOverhead = 24;

struct AviStreamInfo {
    uint32_t handler = 0;
    uint32_t scale = 1; // rate / scale frames or blocks make a second
    uint32_t rate = 0;
    uint32_t blockBytes = 0; // audio
    uint32_t width = 0;      // video
    uint32_t height = 0;
    std::vector<uint8_t> format{}; // a BITMAPINFO or a WAVEFORMATEX
};

class AviFile {
public:
    ~AviFile() { Finish(); }

    bool Create(const std::string& path, FileMode mode);
    bool IsOpen() const { return file_.IsOpen(); }

    // Before the stream's first chunk. False when the format is too long for the header.
    bool Describe(AviRecKind kind, AviStreamInfo info);
    // An empty picture repeats the one before. A failure finishes the file.
    bool Append(AviRecKind kind, ByteView data, bool keyFrame);
    // False when something could not be written. On a full disk the index takes the place of the last chunks.
    // A file without a chunk is removed.
    bool Finish();

    bool HasChunks() const { return !chunks_.empty(); }
    uint64_t FinishedBytes() const;

private:
    struct Chunk {
        uint32_t size;
        AviRecKind kind;
        bool keyFrame;
    };
    enum class Ending { Unfinished, Indexed, WithoutIndex };

    bool WriteChunk(const Chunk& chunk, ByteView data);
    bool Seal(Ending ending);
    void Salvage();
    bool WriteIndex();
    bool WriteHeader(Ending ending);
    void PutStream(ByteWriter& out, AviRecKind kind) const;
    uint32_t ChunkId(AviRecKind kind) const;
    uint32_t LengthOf(AviRecKind kind) const;
    const AviStreamInfo& InfoOf(AviRecKind kind) const { return kind == AviRecKind::Picture ? video_ : audio_; }

    File file_;
    std::string path_;
    AviStreamInfo video_, audio_;
    std::vector<AviRecKind> streams_; // in the order of their numbers
    std::vector<Chunk> chunks_;
    uint64_t end_ = 0; // of the last whole chunk
    uint32_t largestChunk_ = 0;
};

} // namespace korvane
