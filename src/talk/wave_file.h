// Reads and writes RIFF WAVE files. An object belongs to one thread at a time. Every failure is kWaveErrFailed.
#pragma once

#include <optional>
#include <vector>

#include "foundation/base/bytes.h"
#include "foundation/base/result.h"
#include "foundation/file/file.h"

namespace korvane {

inline constexpr Result kWaveErrFailed = ResultCode(0x80004005);
inline constexpr uint16_t kWaveFormatPcm = 1;

struct WaveFormat {
    uint16_t tag = kWaveFormatPcm;
    uint16_t channels = 0;
    uint32_t sampleRate = 0;
    uint32_t bytesPerSecond = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
    std::vector<uint8_t> extra; // never for PCM

    bool operator==(const WaveFormat&) const = default;
};

enum class WaveMode { Read = 1, Write = 2 };

class CWaveFile {
public:
    CWaveFile() = default;
    CWaveFile(const CWaveFile&) = delete;
    CWaveFile& operator=(const CWaveFile&) = delete;
    ~CWaveFile() { IgnoreResult(Close()); }

    // For reading, a name that is no file is looked for among the host program's "WAVE" and "WAV" resources.
    // `format` is needed for writing only.
    Result Open(const char* name, const WaveFormat* format, WaveMode mode);
    Result OpenFromMemory(std::vector<uint8_t> content);

    const WaveFormat& GetFormat() const { return format_; }
    // Bytes of sound: those that the file really holds, or those written so far.
    uint32_t GetSize() const { return dataSize_; }

    // Reading starts again at the first sample.
    Result ResetFile();
    // `count` is short only at the end of the sound.
    Result Read(ByteSpan out, size_t& count);
    Result Write(ByteView bytes);
    // Completes the sizes of a written file. The file is released even when that fails.
    Result Close();

private:
    enum class State { Closed, Reading, Writing };

    struct Chunk {
        uint64_t offset; // of its content
        uint32_t size;
    };

    Result BeginReading(uint64_t length);
    bool ReadAt(uint64_t offset, ByteSpan out) const;
    std::optional<Chunk> FindChunk(uint32_t id, uint64_t end) const;
    bool ReadFormat(const Chunk& chunk);
    bool WriteHeader();

    State state_ = State::Closed;
    File file_;
    std::vector<uint8_t> memory_; // stands in for the file while that is not open
    WaveFormat format_;
    uint64_t dataOffset_ = 0;
    uint32_t dataSize_ = 0;
    uint32_t readPosition_ = 0;
};

// A copy of the host program's sound resource of that name; empty when there is none.
std::vector<uint8_t> LoadWaveResource(const char* name);

} // namespace korvane
