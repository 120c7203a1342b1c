// The AAC-LC decoder (ISO/IEC 13818-7, 14496-3): one raw data block of up to two channels in, 1024 samples per
// channel out. The stream may be raw, ADTS or ADIF; the first frame after creation or reset decides which.
// The caller owns the input and output buffers. One thread at a time may use a handle; handles share only constants.
#pragma once

#include <cstdint>

#include "foundation/bits/gb_engine.h"

namespace korvane {

struct TAACDecState;
using HAACDec = TAACDecState*;

inline constexpr Result kAacErrBadVersion = ResultCode(0x80020001);
inline constexpr Result kAacErrOutOfMemory = ResultCode(0x80020002);
inline constexpr Result kAacErrBitReader = ResultCode(0x80020003);
inline constexpr Result kAacErrBadOutputMode = ResultCode(0x80020004);

inline constexpr uint32_t kAacVersion = 0x06000004;
inline constexpr uint32_t kAacFrameSamples = 1024;
inline constexpr uint32_t kAacMaxChannels = 2;
inline constexpr uint32_t kAacProfileLowComplexity = 1;
inline constexpr uint32_t kAacIndexFromRate = 15;

inline constexpr uint32_t kAacFlagRing = 1; // creation only
inline constexpr uint32_t kAacFlagInput = 2;
inline constexpr uint32_t kAacFlagOutput = 4;
inline constexpr uint32_t kAacFlagOutputMode = 8;

inline constexpr uint32_t kAacOutputPlanar = 0;
inline constexpr uint32_t kAacOutputInterleaved = 1;

struct TAACDecInitOptions {
    uint32_t version = kAacVersion;
    uint32_t flags = 0;
    void* memory = nullptr; // CallerMemorySize bytes of the caller's, or null to allocate
    BitEngineLockCallback lock = nullptr;
    BitEngineLockCallback unlock = nullptr;
    BitEngineWaitCallback refill = nullptr;
    void* lockContext = nullptr;
    void* refillContext = nullptr;
    uint32_t profile = kAacProfileLowComplexity;
    uint32_t sampleRate = 0;                    // of a raw stream
    uint32_t samplingIndex = kAacIndexFromRate; // of a raw stream: 0 to 11, or kAacIndexFromRate
    uint32_t ringSize = 0;
    int16_t* output = nullptr; // kAacMaxChannels * kAacFrameSamples, whatever the stream holds
};

struct TAACDecOptions {
    uint32_t version = kAacVersion;
    uint32_t flags = 0;
    int16_t* output = nullptr;
    const uint8_t* input = nullptr;
    uint32_t inputLength = 0;
    uint32_t outputMode = kAacOutputPlanar; // a mono frame puts it back to planar
};

struct TAACDecFrameInfo {
    uint32_t outputBytes = 0;
    uint32_t samplesPerChannel = 0;
    uint32_t sampleRate = 0;
    uint32_t frameCounter = 0; // frames decoded since creation or reset
    uint32_t channels = 0;
};

uint32_t AACDec_GetMemorySize(const TAACDecInitOptions* options);
Result AACDec_Initial(HAACDec* handle, const TAACDecInitOptions* options);
// Forgets the stream and the output buffer and starts again from the record. The bit reader keeps its input.
Result AACDec_Reset(HAACDec decoder, const TAACDecInitOptions* options);
// Applies output, input and output mode in that order.
Result AACDec_SetOptions(HAACDec decoder, const TAACDecOptions* options);
// `info` may be null. An undecodable frame gives kFailed; in an ADTS stream, when the input holds a further sync
// word, it gives one silent frame instead and the next call starts at that word.
Result AACDec_OneFrame(HAACDec decoder, TAACDecFrameInfo* info);
Result AACDec_Release(HAACDec* handle);

// What a caller's block must hold for a decoder made from `options`.
uint32_t CallerMemorySize(const TAACDecInitOptions& options);
// The decoder's input: a ring's producer writes into it, and it knows what is left to decode. It stays the decoder's.
GBEngine& BitReaderOf(TAACDecState& decoder);

} // namespace korvane
