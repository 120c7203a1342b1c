// The "GB Engine": a most-significant-bit-first reader over an attached buffer or over a ring that a producer fills.
//
// One thread reads. In ring modes one other thread may call WriteRing and GBEngine_DisableWait; the owner's
// lock callbacks keep the two in step. Buffers need no padding: windows show zeros past the end. An advance fails
// with -1, moving nothing, when the whole bytes passed would exceed the data.
//
// A parser that wants speed and one check at its end borrows a BitReader (GBEngine_Borrow, GBEngine_Resume).
#pragma once

#include "foundation/bits/bit_reader.h"
#include "foundation/bits/engine_common.h"

namespace korvane {

inline constexpr uint32_t kGBEngineVersion = 5;

struct TGBEngineOptions {
    uint32_t version = kGBEngineVersion;
    uint32_t ringSize = 0;   // 0 or a power of two
    uint32_t retryCount = 0; // rounds that a ring operation waits for data
    void* lockContext = nullptr;
    void* refillContext = nullptr;
    BitEngineMode mode = BitEngineMode::Linear;
    BitEngineWaitCallback refill = nullptr; // in linear modes, a notice that the data has ended
    BitEngineLockCallback lock = nullptr;
    BitEngineLockCallback unlock = nullptr;
    void* callerMemory = nullptr; // null, or GBEngine_GetMemorySize bytes
};

// Visible so that linear reads can be inline. The reads are its members, and the functions below their handle form.
//
// A ring is stored twice in a row. The unread bytes are therefore contiguous wherever they start, and every mode
// reads the same way: from `data`, of which `visible` bytes are known to be there.
struct GBEngine {
    const uint8_t* data = nullptr; // the first uncommitted byte
    uint32_t visible = 0;
    uint32_t consumed = 0; // whole bytes passed since the last commit
    uint32_t bit = 0;      // bits read of the current byte
    bool jpeg = false;
    bool needsPriming = true;
    uint8_t* ring = nullptr;
    uint32_t ringSize = 0;
    uint32_t ringFill = 0;       // under the lock
    uint32_t ringWriteIndex = 0; // under the lock
    BitEngineHooks hooks;
    void* allocation = nullptr;

    BitReader Reader() const { return BitReader{{data, visible}, consumed * 8 + bit}; }
    uint32_t RawByte(uint32_t index) const { return index < visible ? data[index] : 0; }

    // Where the byte after the one at `index` lies once JPEG stuffing is removed.
    uint32_t NextUnstuffed(uint32_t index) const
    {
        return index + (index + 1 < visible && data[index] == 0xFF && data[index + 1] == 0 ? 2 : 1);
    }

    uint32_t UnstuffedWindow() const
    {
        const uint32_t second = NextUnstuffed(consumed), third = NextUnstuffed(second);
        return (RawByte(consumed) << 16 | RawByte(second) << 8 | RawByte(third)) >> (8 - bit) & 0xFFFF;
    }

    Result PassRaw(uint32_t bytes)
    {
        if (ring ? !AwaitAdvance(bytes) : bytes > visible - consumed) [[unlikely]]
            return EndOfData();
        consumed += bytes;
        return kOk;
    }

    Result PassUnstuffed(uint32_t bytes)
    {
        const uint32_t start = consumed;
        for (; bytes > 0; --bytes) {
            if ((ring && !AwaitAdvance(1)) || Failed(PassRaw(NextUnstuffed(consumed) - consumed))) {
                consumed = start;
                return kFailed;
            }
        }
        return kOk;
    }

    // The next 32 bits, left-aligned. JPEG modes: the next 16 unstuffed bits, in the low half.
    uint32_t ShowBits()
    {
        if (ring) [[unlikely]]
            AwaitWindow();
        return jpeg ? UnstuffedWindow() : Reader().Window();
    }

    // BitReader::AlignedWindow. JPEG modes: the two raw bytes from the current one on, in the low half.
    uint32_t ShowAlignedBits()
    {
        if (ring) [[unlikely]]
            AwaitWindow();
        return jpeg ? RawByte(consumed) << 8 | RawByte(consumed + 1) : Reader().AlignedWindow();
    }

    Result SkipBits(uint32_t count)
    {
        const uint32_t odd = bit + count % 8, bytes = count / 8 + odd / 8;
        if (bytes != 0 && Failed(jpeg ? PassUnstuffed(bytes) : PassRaw(bytes)))
            return kFailed;
        bit = odd % 8;
        return kOk;
    }

    // Stores the whole left-aligned window, of which the caller keeps the top `count` bits, and passes those.
    // Refused in JPEG modes.
    Result GetBits(uint32_t count, uint32_t& window)
    {
        if (jpeg)
            return kFailed;
        window = ShowBits();
        return SkipBits(count);
    }

    Result ByteAlign() { return SkipBits((8 - bit) % 8); }

    // Ring modes, on the producer's thread. -1, writing nothing, when the bytes do not fit.
    Result WriteRing(const void* bytes, uint32_t length);

    bool AwaitBytes(uint64_t total);
    bool AwaitAdvance(uint32_t bytes);
    void AwaitWindow();
    Result EndOfData() const;
};

using HGBEngine = GBEngine*;

uint32_t GBEngine_GetMemorySize(const TGBEngineOptions* options);
Result GBEngine_Initial(HGBEngine* handle, const TGBEngineOptions* options);
Result GBEngine_Release(HGBEngine* handle);
// The release for owners, which have nobody to tell of a failure.
void GBEngine_Close(HGBEngine reader);

// Linear modes. The bytes stay the caller's and must outlive the reads.
Result GBEngine_SetBuffer(HGBEngine reader, const void* data, uint32_t length);

// Call before the first read of a buffer; a ring waits here for its first four bytes.
Result GBEngine_Start(HGBEngine reader);
// Gives up the bytes passed so far and restarts their count.
Result GBEngine_CommitRead(HGBEngine reader);
// Forgets all data.
Result GBEngine_Reset(HGBEngine reader);
Result GBEngine_DisableWait(HGBEngine reader);
Result GBEngine_EnableWait(HGBEngine reader);
uint32_t GBEngine_GetBytesLeft(HGBEngine reader);

// Raw input bytes passed since the last commit.
inline uint32_t GBEngine_GetByteCount(HGBEngine reader)
{
    return reader ? reader->consumed : 0;
}

inline uint32_t GBEngine_ShowBits(HGBEngine reader)
{
    return reader ? reader->ShowBits() : 0;
}

inline uint32_t GBEngine_ShowAlignedBits(HGBEngine reader)
{
    return reader ? reader->ShowAlignedBits() : 0;
}

inline Result GBEngine_SkipBits(HGBEngine reader, uint32_t count)
{
    return reader ? reader->SkipBits(count) : kFailed;
}

// Passes raw bytes; the bit position stays.
inline Result GBEngine_SkipBytes(HGBEngine reader, uint32_t count)
{
    return reader ? reader->PassRaw(count) : kFailed;
}

inline Result GBEngine_GetBits(HGBEngine reader, uint32_t count, uint32_t* window)
{
    return reader && window ? reader->GetBits(count, *window) : kFailed;
}

inline Result GBEngine_ByteAlign(HGBEngine reader)
{
    return reader ? reader->ByteAlign() : kFailed;
}

// On a reader at a byte boundary: copies raw bytes out and passes them.
Result PBEngine_PutBuffer(HGBEngine reader, void* destination, uint32_t length);
// On a reader: BitReader::RestOfByte, which is 0x7FFFFFFF exactly at MPEG-4 stuffing. -1 in JPEG modes.
Result PBEngine_Flush(HGBEngine reader);

// A cursor at the engine's position over all raw bytes that are there now; its positions count from the last commit.
BitReader GBEngine_Borrow(HGBEngine reader);
// Moves the engine to where a borrowed cursor stands. -1 when that ran past the end.
Result GBEngine_Resume(HGBEngine reader, const BitReader& cursor);
// Ring modes: waits for more bytes than the last GBEngine_Borrow saw. -1 when none come, and in linear modes.
Result GBEngine_AwaitMore(HGBEngine reader);

} // namespace korvane
