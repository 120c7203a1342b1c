// The baseline JPEG decoder (ITU-T T.81): grey, 4:2:0, 4:2:2 and 4:4:4. See video_codec.h for the calling pattern.
//
// The output keeps the picture's own sampling, so the planes must be large enough for whichever comes: chroma has half
// the luma pitch, but the full pitch for 4:4:4, and the full height for 4:2:2 and 4:4:4. Grey comes out as 4:2:0.
#pragma once

#include "codecs/video/video_codec.h"

namespace korvane {

inline constexpr uint32_t kJPEGDecVersion = 0x1000008;

using TJPEGDecKernelTable = VideoKernels;
using TJPEGDecOption = VideoCodecOption;

struct TJPEGDecInitOptions {
    uint32_t version = kJPEGDecVersion;
    TJPEGDecKernelTable* kernelTable = nullptr;
    uint32_t maxWidth = 0; // JPEGDec_Initial rounds both up to 16, in the record too
    uint32_t maxHeight = 0;
    uint32_t outputWidth = 0; // the luma pitch
    uint32_t outputHeight = 0;
    uint32_t userDataCapacity = 0;
    uint32_t ringSize = 0;
    uint32_t retryCount = 0;
    void* lockContext = nullptr;
    void* refillContext = nullptr;
    uint32_t deblocking = 0;
    uint32_t fieldInterleave = 0;
    uint32_t outputOnDecode = 0;
    BitEngineMode readerMode = BitEngineMode::LinearJpeg;
    BitEngineWaitCallback refill = nullptr;
    BitEngineLockCallback lock = nullptr;
    BitEngineLockCallback unlock = nullptr;
    void* callerMemory = nullptr; // null, or JPEGDec_GetMemorySize bytes
    uint8_t* outputY = nullptr;
    uint8_t* outputU = nullptr;
    uint8_t* outputV = nullptr;
    uint8_t* userData = nullptr; // receives the application segments
};
static_assert(SpansWin32Words(sizeof(TJPEGDecInitOptions), 23));
static_assert(SpansWin32Words(offsetof(TJPEGDecInitOptions, readerMode), 14));

struct TJPEGDecFrameInfo {
    uint32_t width = 0;
    uint32_t height = 0;
    ChromaSampling chromaFormat = ChromaSampling::Yuv420;
    uint32_t userDataBytes = 0;
    uint32_t bytesConsumed = 0;
    uint32_t stackedFields = 0; // the output holds two fields, one above the other
    uint32_t interlaced = 0;
};
static_assert(SpansWin32Words(sizeof(TJPEGDecFrameInfo), 7));

Result JPEGDec_GetKernelTable(TJPEGDecKernelTable** table, uint32_t unused1, uint32_t unused2);
uint32_t JPEGDec_GetMemorySize(const TJPEGDecInitOptions* options);
Result JPEGDec_Initial(HVideoDecoder* handle, TJPEGDecInitOptions* options);
Result JPEGDec_OneFrame(HVideoDecoder decoder, TJPEGDecFrameInfo* info);
Result JPEGDec_GetDecFrame(HVideoDecoder decoder);
Result JPEGDec_SetOptions(HVideoDecoder decoder, const TJPEGDecOption* option);
Result JPEGDec_Release(HVideoDecoder* handle);
Result JPEGDec_GetInfo(const TJPEGDecFrameInfo* info, uint16_t* width, uint16_t* height, uint32_t* valid,
                       uint32_t* stackedFields, uint32_t* interlaced);

} // namespace korvane
