// The baseline H.263 decoder, for the standard picture header and the servers' own. The output is 4:2:0.
// See video_codec.h for the calling pattern; this decoder picks its kernels itself.
#pragma once

#include "codecs/video/video_codec.h"

namespace korvane {

inline constexpr uint32_t kH263DecVersion = 3;

using TH263DecOption = VideoCodecOption;

struct TH263DecInitOptions {
    uint32_t version = kH263DecVersion;
    uint32_t maxWidth = 0;
    uint32_t maxHeight = 0;
    uint32_t outputWidth = 0; // the luma pitch; chroma has half of it
    uint32_t outputHeight = 0;
    uint32_t userDataCapacity = 0;
    uint32_t ringSize = 0;
    uint32_t retryCount = 0;
    void* lockContext = nullptr;
    void* refillContext = nullptr;
    uint32_t customFormats = 0; // non-zero: pictures carry the servers' own header
    uint32_t deblocking = 0;
    uint32_t deringing = 0;
    uint32_t lumaOnlyDeblocking = 0;
    uint32_t outputOnDecode = 0;
    BitEngineMode readerMode = BitEngineMode::Linear;
    BitEngineWaitCallback refill = nullptr;
    BitEngineLockCallback lock = nullptr;
    BitEngineLockCallback unlock = nullptr;
    void* callerMemory = nullptr; // null, or H263Dec_GetMemorySize bytes
    uint8_t* outputY = nullptr;
    uint8_t* outputU = nullptr;
    uint8_t* outputV = nullptr;
    uint8_t* userData = nullptr; // receives the PSUPP bytes
};

struct TH263DecFrameInfo {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t userDataBytes = 0;
    uint32_t timeResolution = 0; // ticks a second: always 30000
    uint32_t seconds = 0;
    uint32_t ticks = 0;
    uint32_t bytesConsumed = 0;
    uint32_t pictureValid = 0;
};

uint32_t H263Dec_GetMemorySize(const TH263DecInitOptions* options);
Result H263Dec_Initial(HVideoDecoder* handle, const TH263DecInitOptions* options);
Result H263Dec_OneFrame(HVideoDecoder decoder, TH263DecFrameInfo* info);
Result H263Dec_GetDecFrame(HVideoDecoder decoder);
Result H263Dec_SetOptions(HVideoDecoder decoder, const TH263DecOption* option);
Result H263Dec_Release(HVideoDecoder* handle);
Result H263Dec_GetInfo(const TH263DecFrameInfo* info, uint16_t* width, uint16_t* height, uint32_t* valid,
                       uint32_t* stackedFields, uint32_t* interlaced);

} // namespace korvane
