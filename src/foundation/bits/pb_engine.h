// The "PB Engine": a most-significant-bit-first writer into an attached buffer or a ring that a consumer drains.
//
// The mode's byte rule (none, JPEG stuffing, H.264 emulation prevention) applies to what PBEngine_PutBits completes;
// PBEngine_PutBytes and PBEngine_PutBuffer write raw. One thread writes. In ring modes one other thread may call
// PBEngine_TakeBytes, PBEngine_GetUsedBytes and GBEngine_DisableWait, under the owner's lock callbacks.
#pragma once

#include "foundation/bits/engine_common.h"

namespace korvane {

inline constexpr uint32_t kPBEngineVersion = 0x305;

struct TPBEngineOptions {
    uint32_t version = kPBEngineVersion;
    uint32_t bufferSize = 0; // the ring's size: 0 or a power of two
    uint32_t retryCount = 0; // rounds that a ring operation waits for room
    void* lockContext = nullptr;
    void* flushContext = nullptr;
    BitEngineMode mode = BitEngineMode::Linear;
    BitEngineWaitCallback flush = nullptr;
    BitEngineLockCallback lock = nullptr;
    BitEngineLockCallback unlock = nullptr;
    void* callerMemory = nullptr; // null, or PBEngine_GetMemorySize bytes
};

using HPBEngine = struct PBEngine*;

uint32_t PBEngine_GetMemorySize(const TPBEngineOptions* options);
Result PBEngine_Initial(HPBEngine* handle, const TPBEngineOptions* options);
Result PBEngine_Release(HPBEngine* handle);

// The buffer stays the caller's. In ring modes its size must be a power of two.
Result PBEngine_SetBuffer(HPBEngine writer, void* buffer, uint32_t size);

// Appends the low `count` (0 to 32) bits. JPEG modes ask for room for twice the bytes completed.
Result PBEngine_PutBits(HPBEngine writer, uint32_t count, uint32_t value);
// At a byte boundary only: the low `count` (up to 4) bytes, most significant first.
Result PBEngine_PutBytes(HPBEngine writer, uint32_t count, uint32_t value);
// At a byte boundary only.
Result PBEngine_PutBuffer(HPBEngine writer, const void* source, uint32_t length);
// Pads a started byte with zeros.
Result PBEngine_ByteAlign(HPBEngine writer);
// JPEG modes pad a started byte with ones. Plain modes write MPEG-4 stuffing, also when aligned. H.264 modes refuse.
Result PBEngine_Flush(HPBEngine writer);

// Hands the bytes written to the consumer and restarts their count.
Result PBEngine_CommitWrite(HPBEngine writer);
Result PBEngine_Reset(HPBEngine writer);
// Bytes committed and not yet taken out.
uint32_t PBEngine_GetUsedBytes(HPBEngine writer);
// Ring modes, on the consumer's thread: takes committed bytes out. -1 when there are fewer.
Result PBEngine_TakeBytes(HPBEngine writer, void* destination, uint32_t length);

// Bytes written since the last commit.
uint32_t GBEngine_GetByteCount(HPBEngine writer);
Result GBEngine_DisableWait(HPBEngine writer);
Result GBEngine_EnableWait(HPBEngine writer);

} // namespace korvane
