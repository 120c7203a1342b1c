// The AVI recorder's handles, result codes and records. See avirec.h for the functions and threads.
#pragma once

#include "foundation/base/bytes.h"
#include "foundation/base/result.h"
#include "foundation/packet/codec_id.h"

#include <array>
#include <ctime>
#include <string>
#include <variant>

// The types behind HWND and HDC, so that this header needs no Windows header.
struct HWND__;
struct HDC__;

namespace korvane {

struct TDataPacketInfo;

using HAviRecSettings = struct AviRecSettings*;
using HAviRec = struct AviRecSession*;

inline constexpr Result kAviRecNothingToRelease = ResultCode(0x00060105);
inline constexpr Result kAviRecErrAudioInput = ResultCode(0x8006010A);
inline constexpr Result kAviRecErrNoFileName = ResultCode(0x80060119);
inline constexpr Result kAviRecErrOpen = ResultCode(0x8006011C);
inline constexpr Result kAviRecErrVideoStream = ResultCode(0x8006011D);
inline constexpr Result kAviRecErrAudioStream = ResultCode(0x8006011E);
inline constexpr Result kAviRecErrCompress = ResultCode(0x8006011F);
inline constexpr Result kAviRecErrAudioConversion = ResultCode(0x80060120);
inline constexpr Result kAviRecErrWrite = ResultCode(0x80060121);
inline constexpr Result kAviRecErrNoFile = ResultCode(0x80060122);

// Four characters in the byte order of RIFF files and of Video for Windows.
constexpr uint32_t RiffCode(const char (&tag)[5])
{
    return __builtin_bswap32(FourCC(tag));
}

inline constexpr uint32_t kAviVideoCompressorType = RiffCode("vidc");
inline constexpr uint32_t kAviNoCompression = RiffCode("DIB ");
inline constexpr uint16_t kAviPcmTag = 1;

struct AviPictureShape {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t bitCount = 24;

    // Rows are padded to four bytes.
    uint32_t RowBytes() const { return (width * bitCount + 31) / 32 * 4; }
    uint32_t Bytes() const { return RowBytes() * height; }
    bool operator==(const AviPictureShape&) const = default;
};

struct AviPcmShape {
    uint32_t channels = 0;
    uint32_t sampleRate = 0;
    uint32_t bits = 16;

    bool operator==(const AviPcmShape&) const = default;
};

struct AviCompressor {
    uint32_t type = 0;
    uint32_t handler = 0;
    uint32_t keyFrameRate = 0; // one key frame in so many; 0 leaves it to the compressor
    uint32_t dataRate = 0;     // kilobytes a second; 0 for any
    uint32_t quality = 0;      // 0 to 10000
    // Kept for the owner. A stream's format is asked of the compressor when the stream is made.
    std::array<uint8_t, 44> outputFormat{};
    // When it has a size, the compressor is set only if it takes such pictures.
    AviPictureShape mustAccept{};
};

// A WAVEFORMATEX with room for its extra bytes.
struct AviAudioFormat {
    uint16_t tag = kAviPcmTag;
    uint16_t channels = 2;
    uint32_t sampleRate = 44100;
    uint32_t bytesPerSecond = 44100 * 4;
    uint16_t blockAlign = 4;
    uint16_t bits = 16;
    uint16_t extraSize = 0;
    std::array<uint8_t, 80> extra{};
};

enum class AviRecKind : uint32_t { Picture = 1, Audio = 2 };

// Capture times that jump further ahead are a clock change: the gap is not filled.
inline constexpr int64_t kAviRecLongestGapMs = 60000;

// What the open file holds so far.
struct AviRecFileSize {
    uint64_t bytes = 0;       // with the index that finishing it adds
    int64_t milliseconds = 0; // of media, in the longer stream
};

// A decoded picture or block of sound.
struct AviRecMedia {
    // Bottom-up rows of 16, 24 or 32 bits, or a BMP file of them; or 16-bit PCM.
    ByteView data{};
    uint32_t seconds = 0; // capture time since 1970
    uint32_t milliseconds = 0;

    uint32_t width = 0;
    uint32_t height = 0;

    CodecId codec = CodecId::None; // that the sound was decoded from
    uint32_t sampleRate = 0;
    uint32_t channels = 0;
};

struct AviRecDrawInfo {
    HDC__* dc = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    uint32_t seconds = 0;
    const std::tm* localTime = nullptr; // with avirec_option::LocalTime
};

// A picture that is about to be written, by its capture time.
struct AviRecPictureWritten {
    uint32_t seconds = 0; // since 1970
    uint32_t milliseconds = 0;
};

struct TAviRecParam {
    // Once for each picture that is written, however many frames of the file it fills.
    void (*onPictureWritten)(void* context, const AviRecPictureWritten& picture) = nullptr;
    // May paint on each picture before it is written.
    Result (*onDraw)(void* context, const AviRecDrawInfo* info) = nullptr;
    void* notifyContext = nullptr;
    void* drawContext = nullptr;
    // The host's millisecond tick clock, which tells a change of the camera's clock from a pause; none for the
    // system's.
    uint64_t (*tickMs)() = nullptr;
    // The draw callback also gets the time broken down. avirec_option::LocalTime changes it later.
    bool localTime = false;
};

enum AviRecStartFlag : uint32_t {
    kAviRecSizeFromPicture = 0x4,
    kAviRecFormatFromAudio = 0x8,
};

struct TAviRecStartParam {
    AviPictureShape video{};
    AviPcmShape audio{};
    uint32_t frameRate = 0;
    bool audioEnabled = false;
    bool videoEnabled = false;
    std::string fileName{};
    uint32_t flags = 0; // AviRecStartFlag
};

// A session's options, set by AviRec_SetOption; the limits close one file and open the next.
namespace avirec_option {

// The draw callback also gets the time broken down.
struct LocalTime {
    bool on = false;
    bool operator==(const LocalTime&) const = default;
};
// Raised to at least 51200 bytes and kept below 4 GB; 0 for none.
struct SizeLimit {
    uint64_t bytes = 0;
    bool operator==(const SizeLimit&) const = default;
};
// None when it is 0 minutes or not enabled.
struct TimeLimit {
    uint64_t minutes = 0;
    bool enabled = false;
    bool operator==(const TimeLimit&) const = default;
};

} // namespace avirec_option

using AviRecOption = std::variant<avirec_option::LocalTime, avirec_option::SizeLimit, avirec_option::TimeLimit>;

// Where an owner's decoder delivers.
struct AviRecSink {
    Result (*input)(void* context, AviRecKind kind, const AviRecMedia* media) = nullptr;
    void* context = nullptr;
    uint32_t pictureFormat = 0; // the owner's code
    uint32_t jpegQuality = 0;
};

// How the owner decodes for sessions that are fed with packets.
struct AviRecOwnerCallbacks {
    Result (*createDecoder)(void* owner, void** decoder, const AviRecSink* sink) = nullptr;
    Result (*releaseDecoder)(void* owner, void** decoder) = nullptr;
    Result (*inputPacket)(void* decoder, const TDataPacketInfo* packet) = nullptr;
};

} // namespace korvane
