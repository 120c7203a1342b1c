// The AMR narrow-band decoder (3GPP TS 26.090 to 26.093): one 20 ms frame in, 160 samples of 8 kHz mono out.
// The caller owns the input and output buffers. One thread at a time may use a handle; handles share nothing.
// Failures are kFailed, or kAmrOutputTooSmall.
#pragma once

#include <cstdint>

#include "foundation/bits/gb_engine.h"

namespace korvane {

struct TAMRDecState;
using HAMRDec = TAMRDecState*;

// A failure although its top bit is clear: compare results with kOk.
inline constexpr Result kAmrOutputTooSmall{0x11000000};

inline constexpr uint32_t kAmrVersion = 4;
inline constexpr uint32_t kAmrSampleRate = 8000;
inline constexpr uint32_t kAmrFrameSamples = 160;
inline constexpr uint32_t kAmrMaxFrameBytes = 32; // packed or storage format, header included

// Which fields of a record apply.
inline constexpr uint32_t kAmrFlagLock = 1;
inline constexpr uint32_t kAmrFlagRefill = 2;
inline constexpr uint32_t kAmrFlagInput = 4;
inline constexpr uint32_t kAmrFlagOutput = 8;
inline constexpr uint32_t kAmrFlagInputFormat = 16;
inline constexpr uint32_t kAmrFlagMapping = 32;

enum class AmrInputFormat : uint32_t {
    Serial = 0,  // 250 16-bit words: the frame type, one word per bit, the mode
    Packed = 1,  // a byte with type and mode nibbles, then the parameters' bits
    Storage = 2, // RFC 4867 section 5.3
};

struct TAMRDecInitOptions {
    uint32_t version = kAmrVersion;
    uint32_t flags = 0;
    void* memory = nullptr; // CallerMemorySize bytes of the caller's, or null to allocate
    BitEngineLockCallback lock = nullptr;
    BitEngineLockCallback unlock = nullptr;
    BitEngineWaitCallback refill = nullptr;
    void* lockContext = nullptr;
    void* refillContext = nullptr;
    uint32_t ring = 0;         // non-zero: read from a ring instead of attached buffers
    uint32_t ringSize = 0;     // a power of two, at least 64
    int16_t* output = nullptr; // 4-byte aligned
    uint32_t outputSize = 0;   // in bytes, at least 320
    AmrInputFormat inputFormat = AmrInputFormat::Packed;
    uint32_t rxFrameTypes = 0; // non-zero: serial and packed frames carry receive types, not transmit types
};

struct TAMRDecOptions {
    uint32_t version = kAmrVersion; // not looked at
    uint32_t flags = 0;
    const uint8_t* input = nullptr; // may hold several frames, one after another
    uint32_t inputLength = 0;
    int16_t* output = nullptr;
    uint32_t outputSize = 0;
};

struct TAMRDecFrameInfo {
    uint32_t reserved = 0;
    uint32_t bytesTaken = 0;
    uint32_t outputBytes = 0;
};

Result AMRDec_Initial(HAMRDec* handle, const TAMRDecInitOptions* options);
// Clears the speech memories. `options` may be null; otherwise its output, format and mapping fields apply first.
Result AMRDec_Reset(HAMRDec decoder, const TAMRDecInitOptions* options);
Result AMRDec_SetOptions(HAMRDec decoder, const TAMRDecOptions* options);
// `info` may be null. A call that fails writes no samples and leaves the speech memories alone.
Result AMRDec_OneFrame(HAMRDec decoder, TAMRDecFrameInfo* info);
Result AMRDec_Release(HAMRDec* handle);

// What a caller's block must hold for a decoder made from `options`.
uint32_t CallerMemorySize(const TAMRDecInitOptions& options);
// The decoder's input: a ring's producer writes into it, and it knows what is left to decode. It stays the decoder's.
GBEngine& BitReaderOf(TAMRDecState& decoder);

// Turns one good speech frame of the storage format (`length` bytes are readable) into a packed frame of `*size`
// bytes, at most kAmrMaxFrameBytes. Any other frame, or a short one, gives kFailed and writes nothing.
Result AMRDec_ReorderFrame(const uint8_t* frame, uint32_t length, uint32_t* size, uint8_t* packed);

} // namespace korvane
