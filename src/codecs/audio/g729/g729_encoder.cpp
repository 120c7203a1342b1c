#include "codecs/audio/g729/g729_encoder.h"

#include "codecs/audio/common/instance.h"
#include "codecs/audio/g729/frame_encoder.h"

namespace korvane {

using namespace audio;

struct TG729EncState {
    InstanceMemory memory;
    bool ring = false;
    bool dtx = false;
    HPBEngine writer = nullptr;
    const int16_t* input = nullptr;
    g729::FrameEncoder core{};
};

namespace {

TPBEngineOptions MakeBitWriterOptions(const TG729EncInitOptions& record)
{
    TPBEngineOptions options{.retryCount = kRingRetries};
    if (record.ring != 0) {
        options.mode = BitEngineMode::Ring;
        options.bufferSize = record.ringSize;
    }
    if (record.flags & kG729EncFlagLock) {
        options.lock = record.lock;
        options.unlock = record.unlock;
        options.lockContext = record.lockContext;
    }
    if (record.flags & kG729EncFlagFlush) {
        options.flush = record.flush;
        options.flushContext = record.flushContext;
    }
    return options;
}

// In one piece, so that a frame that does not fit leaves no stump for the next one to follow.
Result WriteFrame(HPBEngine writer, g729::CodedFrame& frame)
{
    std::array<uint8_t, 1 + kG729SpeechBytes> bytes = {frame.type};
    uint32_t position = 8;
    const auto append = [&](int field, int width) {
        for (; width > 0; ++position)
            bytes[position / 8] |= static_cast<uint8_t>((field >> --width & 1) << (7 - position % 8));
    };
    if (frame.type == eG729Speech)
        ForEachField(frame.speech, append);
    else if (frame.type == eG729SID)
        ForEachField(frame.sid, append);
    return PBEngine_PutBuffer(writer, bytes.data(), position / 8);
}

} // namespace

uint32_t CallerMemorySize(const TG729EncInitOptions& options)
{
    const TPBEngineOptions writer = MakeBitWriterOptions(options);
    return InstanceSize<TG729EncState>(PBEngine_GetMemorySize(&writer));
}

Result G729Enc_Initial(HG729Enc* handle, const TG729EncInitOptions* options)
{
    if (!handle || !options || !MajorVersionIs(options->version, kG729Version) ||
        !RingUsable(options->ring, options->ringSize))
        return kFailed;
    TPBEngineOptions writer = MakeBitWriterOptions(*options);
    *handle = CreateInstance<TG729EncState>(options->memory, PBEngine_GetMemorySize(&writer), options->ring != 0);
    if (!*handle)
        return kFailed;

    writer.callerMemory = *handle + 1;
    const TG729EncOptions buffers = {.flags = options->flags,
                                     .input = options->input,
                                     .output = options->output,
                                     .outputSize = options->outputSize,
                                     .dtx = options->dtx};
    if (PBEngine_Initial(&(*handle)->writer, &writer) == kOk && G729Enc_SetOptions(*handle, &buffers) == kOk)
        return kOk;
    // Undoes the half-made encoder; the failure is said below.
    IgnoreResult(G729Enc_Release(handle));
    return kFailed;
}

Result G729Enc_SetOptions(HG729Enc encoder, const TG729EncOptions* options)
{
    if (!encoder || !options || !MajorVersionIs(options->version, kG729Version))
        return kFailed;
    if (options->flags & kG729EncFlagInput) {
        if (!options->input)
            return kFailed;
        encoder->input = options->input;
    }
    if (options->flags & kG729EncFlagOutput) {
        if (!options->output || options->outputSize == 0 ||
            PBEngine_SetBuffer(encoder->writer, options->output, options->outputSize) != kOk)
            return kFailed;
    }
    if (options->flags & kG729EncFlagDtx)
        encoder->dtx = options->dtx != 0;
    return kOk;
}

Result G729Enc_OneFrame(HG729Enc encoder, TG729EncFrameInfo* info)
{
    if (!encoder || !encoder->input)
        return kFailed;
    // Callers cut their samples out of byte buffers, at any address.
    std::array<int16_t, kG729FrameSamples> samples;
    std::memcpy(samples.data(), static_cast<const void*>(encoder->input), sizeof samples);
    g729::CodedFrame frame = encoder->core.Encode(samples.data(), encoder->dtx);
    if (WriteFrame(encoder->writer, frame) != kOk)
        return kFailed;
    if (encoder->ring)
        // Committing to the encoder's own writer cannot fail.
        IgnoreResult(PBEngine_CommitWrite(encoder->writer));
    if (info) {
        info->frameType = frame.type;
        info->byteCount =
            encoder->ring ? PBEngine_GetUsedBytes(encoder->writer) : GBEngine_GetByteCount(encoder->writer);
    }
    return kOk;
}

Result G729Enc_Release(HG729Enc* handle)
{
    if (!handle || !*handle)
        return kFailed;
    TG729EncState* const encoder = std::exchange(*handle, nullptr);
    // Releasing the writer of an encoder that exists cannot fail.
    IgnoreResult(PBEngine_Release(&encoder->writer));
    encoder->memory.Free();
    return kOk;
}

PBEngine& BitWriterOf(TG729EncState& encoder)
{
    return *encoder.writer;
}

} // namespace korvane
