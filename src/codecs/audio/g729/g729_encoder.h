// The ITU-T G.729 Annex A/B encoder: 80 samples of 8 kHz mono in, one typed frame (11, 3 or 1 bytes) out.
// The caller owns the input and output buffers. One thread at a time may use a handle; handles share nothing.
// Every failure is kFailed.
#pragma once

#include "codecs/audio/g729/g729_frame.h"
#include "foundation/bits/pb_engine.h"

namespace korvane {

struct TG729EncState;
using HG729Enc = TG729EncState*;

// Which fields of a record apply.
inline constexpr uint32_t kG729EncFlagLock = 1;
inline constexpr uint32_t kG729EncFlagFlush = 2;
inline constexpr uint32_t kG729EncFlagInput = 4;
inline constexpr uint32_t kG729EncFlagOutput = 8;
inline constexpr uint32_t kG729EncFlagDtx = 16;

struct TG729EncInitOptions {
    uint32_t version = kG729Version;
    uint32_t flags = 0;
    void* memory = nullptr; // CallerMemorySize bytes of the caller's, or null to allocate
    BitEngineLockCallback lock = nullptr;
    BitEngineLockCallback unlock = nullptr;
    BitEngineWaitCallback flush = nullptr;
    void* lockContext = nullptr;
    void* flushContext = nullptr;
    uint32_t ring = 0;     // non-zero: write into a ring instead of attached buffers
    uint32_t ringSize = 0; // a power of two, at least 64
    const int16_t* input = nullptr;
    uint8_t* output = nullptr;
    uint32_t outputSize = 0;
    uint32_t dtx = 0; // non-zero: pauses become SID and no-data frames
};

struct TG729EncOptions {
    uint32_t version = kG729Version;
    uint32_t flags = 0;
    const int16_t* input = nullptr; // the next kG729FrameSamples; the encoder never advances it
    uint8_t* output = nullptr;
    uint32_t outputSize = 0;
    uint32_t dtx = 0;
};

struct TG729EncFrameInfo {
    uint32_t frameType = eG729NoData;
    uint32_t byteCount = 0; // written since the output was last set; in ring mode, waiting in the ring
};

Result G729Enc_Initial(HG729Enc* handle, const TG729EncInitOptions* options);
// Applies input, output and the DTX flag in that order; a failure keeps what was applied before it.
Result G729Enc_SetOptions(HG729Enc encoder, const TG729EncOptions* options);
// `info` may be null. Fails when the frame does not fit; the encoder has then still consumed the samples.
Result G729Enc_OneFrame(HG729Enc encoder, TG729EncFrameInfo* info);
Result G729Enc_Release(HG729Enc* handle);

// What a caller's block must hold for an encoder made from `options`.
uint32_t CallerMemorySize(const TG729EncInitOptions& options);
// The encoder's output: a ring's consumer takes the frames from it. It stays the encoder's.
PBEngine& BitWriterOf(TG729EncState& encoder);

} // namespace korvane
