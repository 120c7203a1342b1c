/*
 * Collects bits into bytes and stores them in a linear buffer or a ring. PBEngine_PutBits keeps up
 * to 7 bits pending and sends completed bytes through the byte rule, while the raw writers bypass
 * it. Stored bytes count in written until PBEngine_CommitWrite deducts them from freeSpace; only
 * then can TakeBytes hand them out and give the room back. In ring modes freeSpace is what the two
 * threads share, hence the lock around it.
 */
#include "foundation/bits/pb_engine.h"

#include <algorithm>
#include <new>

#include "foundation/bits/instance_memory.h"

namespace korvane {

namespace {

// The version word 0x305 is major 5, minor 3. Thus 0x105 is accepted and 0x405 refused.
constexpr uint32_t kMajorVersion = 5;
constexpr uint32_t kHighestMinorVersion = 3;
constexpr uint32_t kAllOnes = 0xFFFFFFFF;

// The ring is stored once here, unlike the reader's, so TakeBytes has to copy in two pieces at the
// seam.
size_t StateSize(const TPBEngineOptions& options)
{
    return sizeof(PBEngine) + (IsRingMode(options.mode) ? options.bufferSize : 0);
}

} // namespace

uint32_t PBEngine_GetMemorySize(const TPBEngineOptions* options)
{
    return options ? static_cast<uint32_t>(InstanceBlockSize(StateSize(*options))) : 0;
}

Result PBEngine_Initial(HPBEngine* handle, const TPBEngineOptions* options)
{
    if (!handle || !options || !InterfaceVersionAccepted(options->version, kMajorVersion, kHighestMinorVersion) ||
        !RingSizeAccepted(options->bufferSize) || options->mode < BitEngineMode::LinearJpeg ||
        options->mode > BitEngineMode::RingH264)
        return kFailed;
    const InstanceMemory memory = InstanceMemory::Obtain(options->callerMemory, StateSize(*options));
    if (!memory.start)
        return kFailed;

    auto* writer = new (memory.start) PBEngine;
    writer->allocation = memory.allocation;
    // The H.264 modes have the highest numbers, so one comparison finds both.
    if (IsJpegMode(options->mode))
        writer->rule = PBEngine::ByteRule::Jpeg;
    else if (options->mode >= BitEngineMode::LinearH264)
        writer->rule = PBEngine::ByteRule::H264;
    writer->hooks = {options->flush,       options->flushContext, options->lock,      options->unlock,
                     options->lockContext, options->retryCount,   options->retryCount};
    writer->ring = IsRingMode(options->mode);
    if (writer->ring) {
        writer->buffer = memory.start + sizeof(PBEngine);
        writer->size = options->bufferSize;
    }
    // Must follow the size, from which the free space is taken.
    writer->Rewind();
    *handle = writer;
    return kOk;
}

// A buffer attached with PBEngine_SetBuffer is not freed, and bits still pending are lost.
Result PBEngine_Release(HPBEngine* handle)
{
    if (!handle)
        return kFailed;
    if (*handle)
        std::free((*handle)->allocation);
    *handle = nullptr;
    return kOk;
}

// Ring modes may swap in another ring, but not one of size 0, since indices wrap with size - 1 as
// a mask. A refusal leaves the old buffer attached; success drops pending, uncommitted and untaken
// bytes alike.
Result PBEngine_SetBuffer(HPBEngine writer, void* buffer, uint32_t size)
{
    if (!writer || (!buffer && size != 0) || (writer->ring && !std::has_single_bit(size)))
        return kFailed;
    const BitEngineHooks::Guard guard{writer->hooks};
    writer->buffer = static_cast<uint8_t*>(buffer);
    writer->size = size;
    writer->Rewind();
    return kOk;
}

Result PBEngine_PutBits(HPBEngine writer, uint32_t count, uint32_t value)
{
    if (!writer || count > 32)
        return kFailed;
    // Without this exit the mask below would shift by 32, which is undefined.
    if (count == 0)
        return kOk;
    // 7 pending bits and 32 new ones need 39, hence 64 bits. With 101 pending, adding the 7 bits
    // 1100110 makes 10: the byte 0xB9 goes out and 10 stays pending.
    const uint64_t bits = uint64_t{writer->pending} << count | (value & kAllOnes >> (32 - count));
    const uint32_t total = writer->pendingBits + count, rest = total % 8;
    // Nothing is stored on failure and the pending bits are still unchanged, so the same call can
    // be repeated.
    if (total >= 8 && Failed(writer->PutCoded(static_cast<uint32_t>(bits >> rest), total / 8)))
        return kFailed;
    writer->pending = static_cast<uint32_t>(bits) & ((1u << rest) - 1);
    writer->pendingBits = rest;
    return kOk;
}

// Two bytes of 0x12345678 are written as 0x56, 0x78.
Result PBEngine_PutBytes(HPBEngine writer, uint32_t count, uint32_t value)
{
    if (!writer || count > sizeof value)
        return kFailed;
    uint8_t bytes[sizeof value] = {};
    for (uint32_t i = 0; i < count; ++i)
        bytes[i] = static_cast<uint8_t>(value >> 8 * (count - 1 - i));
    return writer->PutRaw(bytes, count);
}

// Writes everything or nothing. Uncommitted bytes count as occupied and the consumer cannot take
// them, so a long ring write may need a commit first.
Result PBEngine_PutBuffer(HPBEngine writer, const void* source, uint32_t length)
{
    if (!writer || (!source && length != 0))
        return kFailed;
    return writer->PutRaw(static_cast<const uint8_t*>(source), length);
}

Result PBEngine_ByteAlign(HPBEngine writer)
{
    return writer ? PBEngine_PutBits(writer, writer->BitsToBoundary(), 0) : kFailed;
}

Result PBEngine_Flush(HPBEngine writer)
{
    if (!writer || writer->rule == PBEngine::ByteRule::H264)
        return kFailed;
    // With 3 bits pending this adds 0 and then 1111; when aligned it writes a whole 0x7F. The
    // distance to the boundary is taken anew after the zero.
    if (writer->rule == PBEngine::ByteRule::None && Failed(PBEngine_PutBits(writer, 1, 0)))
        return kFailed;
    return PBEngine_PutBits(writer, writer->BitsToBoundary(), kAllOnes);
}

Result PBEngine_CommitWrite(HPBEngine writer)
{
    if (!writer)
        return kFailed;
    const BitEngineHooks::Guard guard{writer->hooks};
    // The writer's own room, freeSpace - written, is the same before and after. Pending bits are
    // not handed over.
    writer->freeSpace -= writer->written;
    writer->written = 0;
    return kOk;
}

Result PBEngine_Reset(HPBEngine writer)
{
    if (!writer)
        return kFailed;
    const BitEngineHooks::Guard guard{writer->hooks};
    writer->Rewind();
    writer->hooks.EnableWait(true);
    return kOk;
}

uint32_t PBEngine_GetUsedBytes(HPBEngine writer)
{
    if (!writer)
        return 0;
    const BitEngineHooks::Guard guard{writer->hooks};
    return writer->size - writer->freeSpace;
}

Result PBEngine::TakeBytes(void* destination, uint32_t length)
{
    if (!ring || !destination)
        return kFailed;
    const BitEngineHooks::Guard guard{hooks};
    if (length > size - freeSpace)
        return kFailed;
    // In a ring of 8 with the read index at 6, taking 5 bytes copies 2 from the end and 3 from the
    // start, and the index becomes 3.
    const uint32_t beforeWrap = std::min(length, size - readIndex);
    uint8_t* next = std::copy_n(buffer + readIndex, beforeWrap, static_cast<uint8_t*>(destination));
    std::copy_n(buffer, length - beforeWrap, next);
    readIndex = (readIndex + length) & (size - 1);
    // This is the change that a writer waiting for room is looking for.
    freeSpace += length;
    return kOk;
}

// Includes bytes that the byte rule inserted, but not pending bits.
uint32_t GBEngine_GetByteCount(HPBEngine writer)
{
    return writer ? writer->written : 0;
}

// Afterwards a ring refuses every write that completes a byte, even with room left, until waiting
// is enabled or the writer reset. Linear writers test their room directly and are unaffected.
Result GBEngine_DisableWait(HPBEngine writer)
{
    if (writer)
        writer->hooks.EnableWait(false);
    return writer ? kOk : kFailed;
}

Result GBEngine_EnableWait(HPBEngine writer)
{
    if (writer)
        writer->hooks.EnableWait(true);
    return writer ? kOk : kFailed;
}

} // namespace korvane
