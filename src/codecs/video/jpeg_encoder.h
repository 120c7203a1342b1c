// The baseline JFIF encoder: a window of a planar 4:2:0 or 4:2:2 picture, or of its luma alone, to one JPEG stream.
//
// For each picture: SetOptions(Planes), SetOptions(Output), OneFrame. The planes and the buffer stay the caller's.
// An instance is used by one thread at a time. Entries answer 0 or -1; a full buffer fails the frame.
#pragma once

#include "codecs/video/video_codec.h"
#include "foundation/bits/pb_engine.h"

namespace korvane {

inline constexpr uint32_t kJPEGEncVersion = 0x100000B;

using HJPEGEncoder = class JpegEncoder*;
using TJPEGEncOption = VideoCodecOption;

enum class JpegLumaTable : uint32_t {
    Smooth = 0, // and any value not named here
    AnnexK = 1,
    AnnexKFine = 2, // four fifths of it
};

struct TJPEGEncInitOptions {
    uint32_t version = kJPEGEncVersion;
    uint32_t width = 0; // of the window
    uint32_t height = 0;
    uint32_t inputWidth = 0; // the luma pitch; chroma has half of it, rounded up
    uint32_t inputHeight = 0;
    uint32_t offsetX = 0;
    uint32_t offsetY = 0;
    uint32_t qualityScale = 50;   // multiplies the quantisers: 50 gives the base tables, more is coarser
    uint32_t restartInterval = 0; // in MCUs
    uint32_t interleaved = 1;     // otherwise one scan for each component
    uint32_t adaptiveOrder = 0;   // gives the last picture's commonest symbols the shortest codes
    uint32_t writeJfif = 1;
    JpegLumaTable lumaTable = JpegLumaTable::AnnexK;
    uint32_t colour = 1;
    ChromaSampling chromaFormat = ChromaSampling::Yuv420;
    VideoCaptureMode modeText = VideoCaptureMode::None;
    uint32_t ringSize = 0;
    uint32_t retryCount = 0;
    void* lockContext = nullptr;
    void* flushContext = nullptr;
    BitEngineMode writerMode = BitEngineMode::LinearJpeg;
    BitEngineWaitCallback flush = nullptr;
    BitEngineLockCallback lock = nullptr;
    BitEngineLockCallback unlock = nullptr;
    void* callerMemory = nullptr; // null, or JPEGEnc_GetMemorySize bytes
    const uint8_t* inputY = nullptr;
    const uint8_t* inputU = nullptr;
    const uint8_t* inputV = nullptr;
    const uint8_t* userData = nullptr; // goes into an APP2 segment
};

struct JpegEncFrame {
    uint32_t userDataLength = 0; // in
    uint32_t bytesWritten = 0;   // out
};

uint32_t JPEGEnc_GetMemorySize(const TJPEGEncInitOptions* options);
Result JPEGEnc_Initial(HJPEGEncoder* handle, const TJPEGEncInitOptions* options);
Result JPEGEnc_OneFrame(HJPEGEncoder encoder, JpegEncFrame* frame);
Result JPEGEnc_SetOptions(HJPEGEncoder encoder, const TJPEGEncOption* option);
Result JPEGEnc_Release(HJPEGEncoder* handle);

} // namespace korvane
