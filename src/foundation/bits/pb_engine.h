// The "PB Engine": a most-significant-bit-first writer into an attached buffer or a ring that a consumer drains.
//
// The mode's byte rule (none, JPEG stuffing, H.264 emulation prevention) applies to what PBEngine_PutBits completes;
// PBEngine_PutBytes and PBEngine_PutBuffer write raw. One thread writes. In ring modes one other thread may call
// TakeBytes, PBEngine_GetUsedBytes and GBEngine_DisableWait, under the owner's lock callbacks.
#pragma once

#include <algorithm>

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

// Visible so that the consumer of a ring can call its members; the functions below are the writer's handle form.
struct PBEngine {
    enum class ByteRule { None, Jpeg, H264 };

    ByteRule rule = ByteRule::None;
    bool ring = false;
    uint8_t* buffer = nullptr;
    uint32_t size = 0;
    uint32_t freeSpace = 0; // under the lock in ring modes
    uint32_t readIndex = 0; // under the lock
    uint32_t writeIndex = 0;
    uint32_t written = 0; // since the last commit
    uint32_t pending = 0; // right-aligned
    uint32_t pendingBits = 0;
    uint32_t zeroRun = 0;
    BitEngineHooks hooks;
    void* allocation = nullptr;

    void Rewind()
    {
        freeSpace = size;
        readIndex = writeIndex = written = pending = pendingBits = zeroRun = 0;
    }

    bool HasRoom(uint32_t bytes) const
    {
        const auto fits = [&] { return bytes <= freeSpace - written; };
        return ring ? hooks.WaitUntil(fits) : fits();
    }

    void Store(uint8_t byte)
    {
        buffer[writeIndex] = byte;
        if (++writeIndex == size)
            writeIndex = 0;
        ++written;
    }

    Result PutRaw(const uint8_t* bytes, uint32_t count)
    {
        if (pendingBits != 0 || !HasRoom(count))
            return kFailed;
        std::for_each_n(bytes, count, [this](uint8_t byte) { Store(byte); });
        zeroRun = 0;
        return kOk;
    }

    // Writes the low `count` bytes of `value` through the byte rule.
    Result PutCoded(uint32_t value, uint32_t count)
    {
        constexpr uint8_t kEmulationPrevention = 3;
        uint8_t coded[2 * sizeof value];
        uint32_t length = 0, run = zeroRun;
        for (uint32_t i = count; i-- > 0;) {
            const auto byte = static_cast<uint8_t>(value >> 8 * i);
            if (rule == ByteRule::H264 && run == 2 && byte <= kEmulationPrevention) {
                coded[length++] = kEmulationPrevention;
                run = 0;
            }
            run = byte == 0 ? run + 1 : 0;
            coded[length++] = byte;
            if (rule == ByteRule::Jpeg && byte == 0xFF)
                coded[length++] = 0;
        }
        if (!HasRoom(rule == ByteRule::Jpeg ? 2 * count : length))
            return kFailed;
        std::for_each_n(coded, length, [this](uint8_t byte) { Store(byte); });
        zeroRun = run;
        return kOk;
    }

    uint32_t BitsToBoundary() const { return (8 - pendingBits) % 8; }

    // Ring modes, on the consumer's thread: takes committed bytes out. -1 when there are fewer.
    Result TakeBytes(void* destination, uint32_t length);
};

using HPBEngine = PBEngine*;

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

// Bytes written since the last commit.
uint32_t GBEngine_GetByteCount(HPBEngine writer);
Result GBEngine_DisableWait(HPBEngine writer);
Result GBEngine_EnableWait(HPBEngine writer);

} // namespace korvane
