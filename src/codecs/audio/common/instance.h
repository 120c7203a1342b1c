// What the public faces of the audio codecs have in common: one block of memory holding the state and its bit
// engine, the checks on their records, and the reading of one whole frame.
#pragma once

#include <new>
#include <type_traits>
#include <utility>

#include "foundation/bits/gb_engine.h"
#include "foundation/bits/instance_memory.h"

namespace korvane::audio {

inline constexpr uint32_t kRingRetries = 500;

// The minor version and the top byte are not looked at.
constexpr bool MajorVersionIs(uint32_t word, uint32_t version)
{
    return InterfaceVersionAccepted(word, version & 0xFF, 0xFF);
}

constexpr bool RingUsable(uint32_t ring, uint32_t ringSize)
{
    constexpr uint32_t kSmallestRing = 64;
    return ring == 0 || (ringSize >= kSmallestRing && RingSizeAccepted(ringSize));
}

inline bool OutputUsable(const int16_t* output)
{
    return output != nullptr && reinterpret_cast<uintptr_t>(output) % 4 == 0;
}

// From any of the decoders' creation records.
template <class Record>
TGBEngineOptions ReaderOptions(const Record& record, bool ring, bool withLock = true, bool withRefill = true)
{
    TGBEngineOptions options{.retryCount = kRingRetries};
    if (ring) {
        options.mode = BitEngineMode::Ring;
        options.ringSize = record.ringSize;
    }
    if (withLock) {
        options.lock = record.lock;
        options.unlock = record.unlock;
        options.lockContext = record.lockContext;
    }
    if (withRefill) {
        options.refill = record.refill;
        options.refillContext = record.refillContext;
    }
    return options;
}

template <class State>
uint32_t InstanceSize(uint32_t engineSize)
{
    return static_cast<uint32_t>(InstanceBlockSize(sizeof(State) + engineSize));
}

// Builds a State, which has an InstanceMemory `memory`, with room behind it for its bit engine. Null without memory.
template <class State, class... Arguments>
State* CreateInstance(void* callerBlock, uint32_t engineSize, Arguments... arguments)
{
    static_assert(alignof(State) <= kInstanceAlignment && std::is_trivially_destructible_v<State>);
    const InstanceMemory memory = InstanceMemory::Obtain(callerBlock, sizeof(State) + engineSize);
    return memory.start ? new (memory.start) State{memory, arguments...} : nullptr;
}

// For a State with an HGBEngine `reader`.
template <class State>
bool CreateReader(State& state, TGBEngineOptions options)
{
    options.callerMemory = &state + 1;
    return GBEngine_Initial(&state.reader, &options) == kOk;
}

template <class State>
Result ReleaseDecoder(State** handle)
{
    if (!handle || !*handle)
        return kFailed;
    State* const state = std::exchange(*handle, nullptr);
    // Releasing the reader of a decoder that exists cannot fail.
    IgnoreResult(GBEngine_DisableWait(state->reader));
    IgnoreResult(GBEngine_Release(&state->reader));
    state->memory.Free();
    return kOk;
}

// Undoes a decoder whose creation failed part way; the creation reports the failure itself.
template <class State>
void DiscardDecoder(State** handle)
{
    IgnoreResult(ReleaseDecoder(handle));
}

// Runs `parse` on the unread input, and again from the same place whenever it ran off the end and a ring has more to
// offer. Nothing is consumed. The cursor returned is not Ok() when the input ended first.
template <class Parser>
BitReader ParseWhenComplete(HGBEngine reader, Parser parse)
{
    for (;;) {
        BitReader cursor = GBEngine_Borrow(reader);
        parse(cursor);
        if (cursor.Ok() || GBEngine_AwaitMore(reader) != kOk)
            return cursor;
    }
}

// Consumes the input up to `cursor`. False, consuming nothing, when that lies beyond the end.
inline bool Consume(HGBEngine reader, const BitReader& cursor, uint32_t* bytes = nullptr)
{
    if (GBEngine_Resume(reader, cursor) != kOk)
        return false;
    if (bytes)
        *bytes = GBEngine_GetByteCount(reader);
    return GBEngine_CommitRead(reader) == kOk;
}

} // namespace korvane::audio
