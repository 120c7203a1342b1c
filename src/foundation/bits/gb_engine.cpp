/*
 * Sets up the bit reader, feeds its ring and tracks how far reading has come. In ring modes
 * WriteRing raises ringFill under the lock, the reader's waits copy that fill into visible, reads
 * advance consumed, and GBEngine_CommitRead lowers ringFill to give the room back. Linear modes
 * have no producer: visible is set when a buffer is attached. In both, consumed stays at or below
 * visible, so their difference does not wrap.
 */
#include "foundation/bits/gb_engine.h"

#include <new>

#include "foundation/bits/instance_memory.h"

namespace korvane {
namespace {

// A ring reader stays this far behind its producer, so that a window never shows bytes that are yet to come.
constexpr uint32_t kRingLookAhead = 4;

// Both copies of the ring lie behind the object, so a ring of 1024 bytes adds 2048.
size_t StateSize(const TGBEngineOptions& options)
{
    return sizeof(GBEngine) + (IsRingMode(options.mode) ? 2 * size_t{options.ringSize} : 0);
}

void Rewind(GBEngine& reader, const uint8_t* data, uint32_t length)
{
    reader.data = data;
    reader.visible = length;
    reader.consumed = 0;
    reader.bit = 0;
    reader.needsPriming = true;
}

// The producer changes ringFill, so the reader works on its own snapshot and takes the lock to
// renew it.
void Refresh(GBEngine& reader)
{
    if (reader.ring) {
        const BitEngineHooks::Guard guard{reader.hooks};
        reader.visible = reader.ringFill;
    }
}

} // namespace

// The total counts from the last commit, not from the read position. The test stores the fill as
// it compares, so even a wait that gives up leaves visible at the newest fill it saw.
bool GBEngine::AwaitBytes(uint64_t total)
{
    return hooks.WaitUntil([&] { return (visible = ringFill) >= total; });
}

// With 10 bytes consumed, an advance of 2 waits for 16, so that 4 still lie ahead afterwards.
bool GBEngine::AwaitAdvance(uint32_t bytes)
{
    return AwaitBytes(uint64_t{consumed} + kRingLookAhead + bytes);
}

void GBEngine::AwaitWindow()
{
    // A window that starts inside a byte, or behind a stuffing byte, reaches one byte beyond the look-ahead.
    if (visible - consumed <= kRingLookAhead)
        AwaitAdvance(1);
}

// A ring asks its owner while it waits, so only linear modes call here. The answer is ignored, as
// the result is failure either way.
Result GBEngine::EndOfData() const
{
    if (!ring)
        hooks.OwnerGivesUp();
    return kFailed;
}

uint32_t GBEngine_GetMemorySize(const TGBEngineOptions* options)
{
    return options ? static_cast<uint32_t>(InstanceBlockSize(StateSize(*options))) : 0;
}

Result GBEngine_Initial(HGBEngine* handle, const TGBEngineOptions* options)
{
    if (!handle || !options || !InterfaceVersionAccepted(options->version, kGBEngineVersion, 0) ||
        !RingSizeAccepted(options->ringSize) || options->mode < BitEngineMode::LinearJpeg ||
        options->mode > BitEngineMode::Ring)
        return kFailed;
    const InstanceMemory memory = InstanceMemory::Obtain(options->callerMemory, StateSize(*options));
    if (!memory.start)
        return kFailed;

    auto* reader = new (memory.start) GBEngine;
    reader->allocation = memory.allocation;
    reader->jpeg = IsJpegMode(options->mode);
    // The retry count fills both the configured and the live value, so waiting starts out enabled.
    reader->hooks = {options->refill,      options->refillContext, options->lock,      options->unlock,
                     options->lockContext, options->retryCount,    options->retryCount};
    if (IsRingMode(options->mode)) {
        reader->data = reader->ring = memory.start + sizeof(GBEngine);
        reader->ringSize = options->ringSize;
    }
    *handle = reader;
    return kOk;
}

// Inside a caller's block the allocation is null and nothing is freed. The handle is cleared, so
// releasing it again does nothing and succeeds.
Result GBEngine_Release(HGBEngine* handle)
{
    if (!handle)
        return kFailed;
    if (*handle)
        std::free((*handle)->allocation);
    *handle = nullptr;
    return kOk;
}

// Clears only its own copy of the handle; the caller's still holds the old address.
void GBEngine_Close(HGBEngine reader)
{
    IgnoreResult(GBEngine_Release(&reader));
}

Result GBEngine_SetBuffer(HGBEngine reader, const void* data, uint32_t length)
{
    if (!reader || reader->ring)
        return kFailed;
    // After a refusal the previous buffer, which may be gone, must not stay attached.
    const bool usable = (data || length == 0) && length <= BitReader::kMaxBytes;
    Rewind(*reader, static_cast<const uint8_t*>(data), usable ? length : 0);
    return usable ? kOk : kFailed;
}

Result GBEngine::WriteRing(const void* bytes, uint32_t length)
{
    if (!ring || !bytes)
        return kFailed;
    const BitEngineHooks::Guard guard{hooks};
    if (length > ringSize - ringFill)
        return kFailed;
    const auto* source = static_cast<const uint8_t*>(bytes);
    const uint32_t beforeWrap = std::min(length, ringSize - ringWriteIndex);
    // In a ring of 8 with the write index at 6, 5 bytes go to 6, 7, 0, 1 and 2 of each copy, and
    // the index becomes 3. Skipping either copy would break reads that run across the seam.
    for (uint8_t* copy : {ring, ring + ringSize}) {
        std::memcpy(copy + ringWriteIndex, source, beforeWrap);
        std::memcpy(copy, source + beforeWrap, length - beforeWrap);
    }
    ringWriteIndex = (ringWriteIndex + length) & (ringSize - 1);
    ringFill += length;
    return kOk;
}

Result GBEngine_Start(HGBEngine reader)
{
    if (!reader || (reader->needsPriming && reader->ring && !reader->AwaitBytes(kRingLookAhead)))
        return kFailed;
    reader->needsPriming = false;
    return kOk;
}

Result GBEngine_CommitRead(HGBEngine reader)
{
    if (!reader)
        return kFailed;
    const BitEngineHooks::Guard guard{reader->hooks};
    // The bit offset is left alone, so a partly read byte stays the current one.
    reader->data += reader->consumed;
    reader->visible -= reader->consumed;
    if (reader->ring) {
        reader->visible = reader->ringFill -= reader->consumed;
        // One subtraction is enough, because no more than ringSize bytes can have been consumed.
        // In a ring of 8, offset 6 plus 5 consumed gives 11, which is 3 in the first copy.
        if (reader->data >= reader->ring + reader->ringSize)
            reader->data -= reader->ringSize;
    }
    reader->consumed = 0;
    if (reader->visible == 0)
        reader->needsPriming = true;
    return kOk;
}

Result GBEngine_Reset(HGBEngine reader)
{
    if (!reader)
        return kFailed;
    const BitEngineHooks::Guard guard{reader->hooks};
    // In linear modes the ring is null, so this detaches the buffer and a new one must be set.
    Rewind(*reader, reader->ring, 0);
    reader->ringFill = 0;
    reader->ringWriteIndex = 0;
    reader->hooks.EnableWait(true);
    return kOk;
}

// A running wait ends at its next round. From then on a ring reader cannot pass whole bytes, even
// ones already there, until waiting is enabled again.
Result GBEngine_DisableWait(HGBEngine reader)
{
    if (reader)
        reader->hooks.EnableWait(false);
    return reader ? kOk : kFailed;
}

Result GBEngine_EnableWait(HGBEngine reader)
{
    if (reader)
        reader->hooks.EnableWait(true);
    return reader ? kOk : kFailed;
}

uint32_t GBEngine_GetBytesLeft(HGBEngine reader)
{
    if (!reader)
        return 0;
    Refresh(*reader);
    return reader->visible - reader->consumed;
}

Result PBEngine_PutBuffer(HGBEngine reader, void* destination, uint32_t length)
{
    if (!reader || reader->bit != 0 || (!destination && length != 0))
        return kFailed;
    // A ring must keep its look-ahead beyond the copied bytes, while a linear reader may be
    // emptied to the last byte.
    if (reader->ring ? !reader->AwaitAdvance(length) : length > reader->visible - reader->consumed)
        return kFailed;
    std::copy_n(reader->data + reader->consumed, length, static_cast<uint8_t*>(destination));
    reader->consumed += length;
    return kOk;
}

Result PBEngine_Flush(HGBEngine reader)
{
    // With 5 bits read of 0xA3, the remaining 011 followed by ones gives 0x7FFFFFFF. Nothing is
    // passed.
    return reader && !reader->jpeg ? static_cast<Result>(reader->Reader().RestOfByte()) : kFailed;
}

// The cursor keeps the start and length seen here, so resume from it before committing, which
// moves the start.
BitReader GBEngine_Borrow(HGBEngine reader)
{
    if (!reader)
        return {};
    Refresh(*reader);
    return reader->Reader();
}

Result GBEngine_Resume(HGBEngine reader, const BitReader& cursor)
{
    if (!reader)
        return kFailed;
    // The second test catches a cursor over a longer span than this engine's. Position 29 becomes
    // 3 bytes and 5 bits.
    if (!cursor.Ok() || cursor.BitPosition() / 8 > reader->visible)
        return reader->EndOfData();
    reader->consumed = cursor.BitPosition() / 8;
    reader->bit = cursor.BitPosition() % 8;
    return kOk;
}

// Success raises visible, but a cursor already borrowed keeps its old length; borrow again to see
// the new bytes.
Result GBEngine_AwaitMore(HGBEngine reader)
{
    return reader && reader->ring && reader->AwaitBytes(uint64_t{reader->visible} + 1) ? kOk : kFailed;
}

} // namespace korvane
