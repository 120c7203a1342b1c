// The MP4 and 3GP writer: timestamped, compressed samples in, ISO base media files out. docs/internals/mp4.md has the
// file layout and the invariants; packet.h has what tracks and samples are given as.
//
// A writer always has an output file open, unless opening one failed: Isom_Finish completes it and begins the next,
// with the same tracks. It takes no locks, so the caller serialises the calls on one handle. Handles share nothing.
//
// A file that holds samples is never deleted. When a write fails, the file is completed with what could be stored, the
// next one is begun, and the call gives kIsomErrWrite.
#pragma once

#include "foundation/base/result.h"
#include "isom/packet.h"

namespace korvane {

inline constexpr uint32_t kIsomVersion = 0x603;
inline constexpr uint32_t kIsomNoLimit = 0xFFFFFFFF;
inline constexpr size_t kIsomMaxTracks = 8;
inline constexpr size_t kIsomMaxPathLength = 259;
// A sample gathered from pieces grows no larger: the piece that would take it beyond is refused with kErrBadArgument,
// and the pieces before it are dropped. A sender that never marks a piece complete cannot fill the memory.
inline constexpr size_t kIsomMaxSampleBytes = 16 << 20;

inline constexpr Result kIsomErrNoSamples = ResultCode(0x80060001);
// The size limit is reached, or the sample would take the file past 4 GB or a duration past 31 bits.
inline constexpr Result kIsomErrFileFull = ResultCode(0x80060003);
inline constexpr Result kIsomErrOpen = ResultCode(0x80060004);
inline constexpr Result kIsomErrWrite = ResultCode(0x80060005);
inline constexpr Result kIsomErrMode = ResultCode(0x80060008);
inline constexpr Result kIsomErrNoTrack = ResultCode(0x80060009);
inline constexpr Result kIsomErrEmptySample = ResultCode(0x8006000A);
inline constexpr Result kIsomErrNoFile = ResultCode(0x8006000B); // there is one now: try again
inline constexpr Result kIsomErrNeedKeyFrame = ResultCode(0x8006000C);

enum EIsomFileKind : uint32_t {
    eIsomFile = 1,       // samples go to the file as they come
    eIsomMemoryClip = 2, // the latest samples stay in memory, within the time and size limits, until Isom_Finish
    eIsomMemorySpan = 3, // likewise, within the time limit alone
};

struct TIsomCreateParam {
    uint32_t version = kIsomVersion;
    EIsomFileKind kind = eIsomFile;
    uint32_t is3gp = 0;
    const char* language = "eng"; // ISO 639-2
    uint32_t mode = 0;            // anything but 1
    const char* directory = nullptr;
    const char* prefix = nullptr;      // of generated file names; 64 characters count
    uint32_t sizeLimit = kIsomNoLimit; // bytes; eIsomMemorySpan writes kIsomNoLimit back
    uint32_t timeLimit = kIsomNoLimit; // seconds, for the memory modes
    uint32_t reserved = 0;
    uint32_t joinPieces = 0; // non-zero: packets with one sample number are joined before they count as a sample
    // The first file, which replaces one of that name. Without it, or after it, names are generated.
    const char* fileName = nullptr;
};

// Unknown options are ignored.
enum class IsomOption : uint32_t {
    FileName = 0,      // const char*; replaces a file of that name. Only before the file's first sample
    Clip = 1,          // IsomClip
    GrowSizeLimit = 3, // no value; by 102400 bytes
    SizeLimit = 4,     // uint32_t
};

// What Isom_Finish takes from memory. The seconds count from the start of a window that is as long as the time limit
// and ends at the newest sample. Equal values take everything.
struct IsomClip {
    uint32_t startSeconds = 0;
    uint32_t endSeconds = 0;
    uint32_t byteBudget = kIsomNoLimit; // eIsomMemoryClip only
};

using HIsom = class IsomWriter*;

Result Isom_Create(HIsom* handle, TIsomCreateParam* param);
Result Isom_SetOption(HIsom handle, IsomOption option, const void* value);
// Retires a track that has the same stream and codec. Its slot stays taken.
Result Isom_AddTrack(HIsom handle, ByteView packet);
// A sample that is earlier than the one before it is re-stamped, in the packet too. A refused sample changes nothing.
// `projectedSize` receives an estimate of the finished file's size without this sample.
Result Isom_WriteSample(HIsom handle, ByteSpan packet, uint32_t* projectedSize = nullptr);
// The room on the disk that finishing the current file will take at most: the open chunks and the index.
Result Isom_GetUnwrittenSize(HIsom handle, uint64_t* bytes);
// A final name must not be taken; otherwise the finished file keeps its name and the result is kIsomErrWrite.
// The next file is begun at once, and when that fails, so does the call. A caller that wants no next file releases.
Result Isom_Finish(HIsom handle, const char* finalName = nullptr);
// Removes the current file if it has no samples, and finishes it if it has.
Result Isom_Release(HIsom* handle);

} // namespace korvane
