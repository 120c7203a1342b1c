// The ITU-T G.729 Annex A/B decoder: one 10 ms frame in, 80 samples of 8 kHz mono out.
// The caller owns the input and output buffers. One thread at a time may use a handle; handles share nothing.
// Every failure is kFailed.
#pragma once

#include "codecs/audio/g729/g729_frame.h"
#include "foundation/bits/gb_engine.h"

namespace korvane {

struct TG729DecState;
using HG729Dec = TG729DecState*;

// Which fields of a record apply.
inline constexpr uint32_t kG729DecFlagLock = 1;
inline constexpr uint32_t kG729DecFlagRefill = 2;
inline constexpr uint32_t kG729DecFlagInput = 4;
inline constexpr uint32_t kG729DecFlagOutput = 8;
inline constexpr uint32_t kG729DecFlagTypedFrames = 16;
inline constexpr uint32_t kG729DecFlagPostFilter = 32;

struct TG729DecInitOptions {
    uint32_t version = kG729Version;
    uint32_t flags = 0;
    void* memory = nullptr; // CallerMemorySize bytes of the caller's, or null to allocate
    BitEngineLockCallback lock = nullptr;
    BitEngineLockCallback unlock = nullptr;
    BitEngineWaitCallback refill = nullptr;
    void* lockContext = nullptr;
    void* refillContext = nullptr;
    uint32_t ring = 0;     // non-zero: read from a ring instead of attached buffers
    uint32_t ringSize = 0; // a power of two, at least 64
    const uint8_t* input = nullptr;
    uint32_t inputLength = 0;
    int16_t* output = nullptr; // kG729FrameSamples, 4-byte aligned
    uint32_t typedFrames = 0;  // non-zero: each frame begins with an EG729FrameType byte
    uint32_t postFilter = 0;
};

struct TG729DecOptions {
    uint32_t version = kG729Version;
    uint32_t flags = 0;
    const uint8_t* input = nullptr; // may hold several frames, one after another
    uint32_t inputLength = 0;
    int16_t* output = nullptr;
    uint32_t typedFrames = 0;
};

struct TG729DecFrameInfo {
    uint32_t bytesTaken = 0; // the type byte included
};

Result G729Dec_Initial(HG729Dec* handle, const TG729DecInitOptions* options);
// Applies input, output and the typed-frame flag in that order; a failure keeps what was applied before it.
Result G729Dec_SetOptions(HG729Dec decoder, const TG729DecOptions* options);
// `info` may be null. A call that fails writes no samples.
Result G729Dec_OneFrame(HG729Dec decoder, TG729DecFrameInfo* info);
Result G729Dec_Release(HG729Dec* handle);

// What a caller's block must hold for a decoder made from `options`.
uint32_t CallerMemorySize(const TG729DecInitOptions& options);
// The decoder's input: a ring's producer writes into it, and it knows what is left to decode. It stays the decoder's.
GBEngine& BitReaderOf(TG729DecState& decoder);

} // namespace korvane
