// What all video codecs share: handles, the option record, kernel tables.
//
// The calls for one decoder are GetKernelTable (where it has one), Initial, then for each frame SetOptions(Input),
// OneFrame, GetInfo and, unless output on decode is on, GetDecFrame; Release comes last. Every entry answers 0 or -1.
// An instance is used by one thread at a time, takes all its memory in Initial and shares nothing but constant tables.
//
// The JPEG and MPEG-4 records are also handed to optional decoder libraries, so their 32-bit layout is pinned. Flags in
// records are words for that reason: 1 is on.
#pragma once

#include <cstddef>
#include <cstdint>

#include "foundation/bits/gb_engine.h"

namespace korvane {

using HVideoDecoder = class VideoDecoder*;

// Whether a record or offset of `bytes` spans `words` words in the 32-bit product.
constexpr bool SpansWin32Words(size_t bytes, size_t words)
{
    return sizeof(void*) != sizeof(uint32_t) || bytes == words * sizeof(uint32_t);
}

enum class VideoOptionId : uint32_t {
    Restart = 1,         // waits for data again; H.263 and MPEG-4 also take the next frame's headers afresh
    Planes = 2,          // Y, U, V: a decoder's output, the encoder's input
    Input = 3,           // data, length: the compressed frame to decode
    Output = 3,          // data, size: the encoder's buffer
    ResetBits = 4,       // empties the bit reader or writer
    UserData = 5,        // buffer
    Quality = 7,         // encoder: scale in percent
    ChromaFormat = 8,    // encoder: ChromaSampling
    Deblocking = 9,      // flag
    Colour = 10,         // encoder: flag
    WindowSize = 14,     // encoder: width, height
    InputSize = 21,      // encoder: width, height
    OutputSize = 22,     // width, height; refused when the current picture does not fit
    OutputOnDecode = 23, // flag; answers -1, but takes effect, when the current picture is too tall
    Deringing = 24,      // flag; not JPEG
    WindowOffset = 30,   // encoder: x, y
    ModeText = 36,       // encoder: VideoCaptureMode
    LumaTable = 39,      // encoder: JpegLumaTable
};

struct VideoCodecOption {
    VideoOptionId id{};
    uintptr_t a = 0;
    uintptr_t b = 0;
    uintptr_t c = 0;
};
static_assert(SpansWin32Words(sizeof(VideoCodecOption), 4));

// Builds an option from numbers, enumerators and pointers: VideoOption(VideoOptionId::Input, data, length).
template <class... Values>
VideoCodecOption VideoOption(VideoOptionId id, Values... values)
{
    return {id, (uintptr_t)values...};
}

enum class ChromaSampling : uint32_t { Yuv420 = 1, Yuv422 = 2, Yuv444 = 11 };

// How a server captured a picture, as told by a ten-character text in the stream.
enum class VideoCaptureMode : uint32_t {
    None = 0,
    FrameProgressive = 1, // "FM_PG Mode"
    FieldProgressive = 2, // "FL_PG Mode": two fields, one above the other
    FrameInterlaced = 3,  // "FM_IL Mode"
    FieldInterlaced = 4,  // "FL_IL Mode"
};

// The pixel kernels chosen for this processor. A successful Initial takes the table over; after a failed one the
// caller frees it.
struct VideoKernels;
void VideoDec_FreeKernelTable(VideoKernels** table);

// The decoder's bit reader, through which a producer feeds a decoder that was created in a ring mode.
HGBEngine VideoDec_GetReader(HVideoDecoder decoder);

} // namespace korvane
