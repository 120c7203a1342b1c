/*
 * Wraps the frame decoder in a handle that reads a bit stream and writes to the caller's buffer.
 * G729Dec_Initial builds the instance, then its reader, and applies the buffers through
 * G729Dec_SetOptions. G729Dec_OneFrame parses a frame, commits the bits it took and then decodes
 * it. An output buffer must be set before the first frame.
 */
#include "codecs/audio/g729/g729_decoder.h"

#include "codecs/audio/common/instance.h"
#include "codecs/audio/g729/frame_decoder.h"

namespace korvane {

using namespace audio;

struct TG729DecState {
    InstanceMemory memory;
    g729::FrameDecoder core;
    HGBEngine reader = nullptr;
    int16_t* output = nullptr;
    bool typedFrames = false;
};

namespace {

// Sizing and creation both use this, so the memory a caller is told to provide matches the reader
// that is built in it.
TGBEngineOptions MakeBitReaderOptions(const TG729DecInitOptions& options)
{
    return ReaderOptions(options, options.ring != 0, (options.flags & kG729DecFlagLock) != 0,
                         (options.flags & kG729DecFlagRefill) != 0);
}

g729::CodedFrame ReadFrame(BitReader& in, bool typed)
{
    // Without type bytes each frame is taken as speech. A type byte that matches no branch below
    // has no fields to read, and FrameDecoder handles it as untransmitted noise.
    g729::CodedFrame frame{typed ? static_cast<EG729FrameType>(in.Read(8)) : eG729Speech};
    const auto read = [&](int& field, int width) { field = static_cast<int>(in.Read(width)); };
    // Erased frames of these two types still carry their fields. Decoding ignores the values, but
    // they must be read for the next frame to start at the right bit.
    if (frame.type == eG729Speech || frame.type == eG729ErasedSpeech)
        ForEachField(frame.speech, read);
    else if (frame.type == eG729SID || frame.type == eG729ErasedSID)
        ForEachField(frame.sid, read);
    return frame;
}

} // namespace

uint32_t CallerMemorySize(const TG729DecInitOptions& options)
{
    const TGBEngineOptions reader = MakeBitReaderOptions(options);
    return InstanceSize<TG729DecState>(GBEngine_GetMemorySize(&reader));
}

Result G729Dec_Initial(HG729Dec* handle, const TG729DecInitOptions* options)
{
    if (!handle || !options || !MajorVersionIs(options->version, kG729Version) ||
        !RingUsable(options->ring, options->ringSize))
        return kFailed;
    const TGBEngineOptions reader = MakeBitReaderOptions(*options);
    const bool postFilter = (options->flags & kG729DecFlagPostFilter) != 0 && options->postFilter != 0;
    *handle =
        CreateInstance<TG729DecState>(options->memory, GBEngine_GetMemorySize(&reader), g729::FrameDecoder(postFilter));

    // With a ring, input arrives through the reader, so the input flag is masked out and `input`
    // is not attached.
    const TG729DecOptions buffers = {.flags = options->ring != 0 ? options->flags & ~kG729DecFlagInput : options->flags,
                                     .input = options->input,
                                     .inputLength = options->inputLength,
                                     .output = options->output,
                                     .typedFrames = options->typedFrames};
    // The order matters: G729Dec_SetOptions may attach input to the reader, which must exist by
    // then. The failure path below is also reached when no instance was created.
    if (*handle && CreateReader(**handle, reader) && G729Dec_SetOptions(*handle, &buffers) == kOk)
        return kOk;
    DiscardDecoder(handle);
    return kFailed;
}

Result G729Dec_SetOptions(HG729Dec decoder, const TG729DecOptions* options)
{
    if (!decoder || !options || !MajorVersionIs(options->version, kG729Version))
        return kFailed;
    if (options->flags & kG729DecFlagInput) {
        if (!options->input || options->inputLength == 0 ||
            GBEngine_SetBuffer(decoder->reader, options->input, options->inputLength) != kOk)
            return kFailed;
    }
    if (options->flags & kG729DecFlagOutput) {
        if (!OutputUsable(options->output))
            return kFailed;
        decoder->output = options->output;
    }
    if (options->flags & kG729DecFlagTypedFrames)
        decoder->typedFrames = options->typedFrames != 0;
    return kOk;
}

Result G729Dec_OneFrame(HG729Dec decoder, TG729DecFrameInfo* info)
{
    if (!decoder || !decoder->output)
        return kFailed;
    g729::CodedFrame frame;
    const BitReader end =
        ParseWhenComplete(decoder->reader, [&](BitReader& in) { frame = ReadFrame(in, decoder->typedFrames); });
    // Decoding waits until the bits are consumed. A call that fails here leaves the decoder's
    // histories and the output as they were, so the next frame still follows the last one decoded.
    if (!Consume(decoder->reader, end, info ? &info->bytesTaken : nullptr))
        return kFailed;
    decoder->core.Decode(frame, decoder->output);
    return kOk;
}

Result G729Dec_Release(HG729Dec* handle)
{
    return ReleaseDecoder(handle);
}

GBEngine& BitReaderOf(TG729DecState& decoder)
{
    return *decoder.reader;
}

} // namespace korvane
