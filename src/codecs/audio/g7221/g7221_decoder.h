// The ITU-T G.722.1 decoder: one 20 ms frame of 60 or 80 bytes in, 320 samples of 16 kHz mono out.
// The caller owns the input and output buffers; the input is never written to. One thread at a time may use a
// handle; handles share nothing. Failures are kFailed, or kG7221InputEnded.
#pragma once

#include <cstdint>

#include "foundation/bits/gb_engine.h"

namespace korvane {

struct G7221DecoderState;
using HG7221Dec = G7221DecoderState*;

// The input ended before the frame did; samples were still written. Its top bit is clear: compare results with kOk.
inline constexpr Result kG7221InputEnded{5};

inline constexpr uint32_t kG7221Version = 4;
inline constexpr uint32_t kG7221SampleRate = 16000;
inline constexpr uint32_t kG7221FrameSamples = 320;
inline constexpr uint32_t kG7221LowBitRate = 24000;
inline constexpr uint32_t kG7221HighBitRate = 32000;

constexpr uint32_t G7221FrameBytes(uint32_t bitRate)
{
    return bitRate / (kG7221SampleRate / kG7221FrameSamples) / 8;
}

// Which fields of TG7221DecOptions apply.
inline constexpr uint32_t kG7221FlagInput = 4;
inline constexpr uint32_t kG7221FlagOutput = 8;
inline constexpr uint32_t kG7221FlagBitRate = 16;
inline constexpr uint32_t kG7221FlagErasure = 32;

struct TG7221DecInitOptions {
    uint32_t version = kG7221Version;
    uint32_t flags = 0;     // not looked at
    void* memory = nullptr; // CallerMemorySize bytes of the caller's, or null to allocate
    BitEngineLockCallback lock = nullptr;
    BitEngineLockCallback unlock = nullptr;
    void* lockContext = nullptr;
    BitEngineWaitCallback refill = nullptr;
    void* refillContext = nullptr;
    uint32_t noSwap = 0; // 0: the input is 16-bit words, low byte first; 1: it is read as it stands
    uint32_t ringSize = 0;
    uint32_t reserved[2] = {};
    int16_t* output = nullptr; // kG7221FrameSamples, 4-byte aligned
    uint32_t bitRate = kG7221LowBitRate;
};

struct TG7221DecOptions {
    uint32_t version = kG7221Version;
    uint32_t flags = 0;
    const uint8_t* input = nullptr; // may hold several frames, one after another
    uint32_t inputLength = 0;
    int16_t* output = nullptr;
    uint32_t bitRate = kG7221LowBitRate;
    uint32_t erased = 0; // non-zero: frames are lost until this is cleared, and no input is read for them
};

struct TG7221DecFrameInfo {
    uint32_t samples = 0;
    uint32_t uncommittedBytes = 0; // 0 after a whole frame; what there was of a short one
};

Result G7221Dec_Initial(HG7221Dec* handle, const TG7221DecInitOptions* options);
Result G7221Dec_Reset(HG7221Dec decoder, const TG7221DecInitOptions* options);
// Applies input, output, bit rate and erasure in that order; a failure keeps what was applied before it.
Result G7221Dec_SetOptions(HG7221Dec decoder, const TG7221DecOptions* options);
// `info` may be null.
Result G7221Dec_OneFrame(HG7221Dec decoder, TG7221DecFrameInfo* info);
Result G7221Dec_Release(HG7221Dec* handle);

// What a caller's block must hold for a decoder made from `options`.
uint32_t CallerMemorySize(const TG7221DecInitOptions& options);

} // namespace korvane
