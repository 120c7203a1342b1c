// The MPEG-4 Visual simple-profile decoder (ISO/IEC 14496-2), short video header included. The output is 4:2:0.
// See video_codec.h for the calling pattern. The first frame, and the first after Restart, must carry the headers.
#pragma once

#include "codecs/video/video_codec.h"
#include "foundation/probe/mp4v_header.h"

namespace korvane {

inline constexpr uint32_t kMp4VDecVersion = 0x1000105;

using TMp4VKernelTable = VideoKernels;
using TMp4VDecOption = VideoCodecOption;

struct TMp4VDecInitOptions {
    uint32_t version = kMp4VDecVersion;
    TMp4VKernelTable* kernelTable = nullptr;
    uint32_t maxWidth = 0;
    uint32_t maxHeight = 0;
    uint32_t outputWidth = 0; // the luma pitch; chroma has half of it
    uint32_t outputHeight = 0;
    uint32_t userDataCapacity = 0;
    uint32_t ringSize = 0;
    uint32_t retryCount = 0;
    void* lockContext = nullptr;
    void* refillContext = nullptr;
    uint32_t deblocking = 0;
    uint32_t deringing = 0;
    uint32_t lumaOnlyDeblocking = 0;
    uint32_t fieldInterleave = 0;
    uint32_t outputOnDecode = 0;
    BitEngineMode readerMode = BitEngineMode::Linear;
    BitEngineWaitCallback refill = nullptr;
    BitEngineLockCallback lock = nullptr;
    BitEngineLockCallback unlock = nullptr;
    void* callerMemory = nullptr; // null, or Mp4VDec_GetMemorySize bytes
    uint8_t* outputY = nullptr;
    uint8_t* outputU = nullptr;
    uint8_t* outputV = nullptr;
    uint8_t* userData = nullptr;
};
static_assert(SpansWin32Words(sizeof(TMp4VDecInitOptions), 25));
static_assert(SpansWin32Words(offsetof(TMp4VDecInitOptions, readerMode), 16));

struct TMp4VDecFrameInfo {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t userDataBytes = 0;
    uint32_t timeResolution = 0; // ticks a second; a short-header picture leaves it alone and counts 30000
    uint32_t seconds = 0;
    uint32_t ticks = 0;
    VopType codingType = VopType::Intra;
    uint32_t bytesConsumed = 0;
    uint32_t pictureValid = 0;
    uint32_t stackedFields = 0; // the output holds two fields, one above the other
    uint32_t interlaced = 0;
};
static_assert(SpansWin32Words(sizeof(TMp4VDecFrameInfo), 11));

// A non-zero `forcePlain` picks the kernels that need no vector instructions.
Result Mp4VDec_GetKernelTable(TMp4VKernelTable** table, uint32_t forcePlain, uint32_t unused);
uint32_t Mp4VDec_GetMemorySize(const TMp4VDecInitOptions* options);
Result Mp4VDec_Initial(HVideoDecoder* handle, const TMp4VDecInitOptions* options);
Result Mp4VDec_OneFrame(HVideoDecoder decoder, TMp4VDecFrameInfo* info);
Result Mp4VDec_GetDecFrame(HVideoDecoder decoder);
Result Mp4VDec_SetOptions(HVideoDecoder decoder, const TMp4VDecOption* option);
Result Mp4VDec_Release(HVideoDecoder* handle);
Result Mp4VDec_GetInfo(const TMp4VDecFrameInfo* info, uint16_t* width, uint16_t* height, uint32_t* valid,
                       uint32_t* stackedFields, uint32_t* interlaced);

} // namespace korvane
