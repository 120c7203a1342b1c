/*
 * Wraps the AMR frame decoder in a handle that reads from a bit reader and writes to a buffer of
 * the caller's. Creation sets up the instance, then its reader, then applies the caller's record,
 * and undoes everything if a step fails. Each decoding call parses one frame, consumes its input,
 * and only then decodes it or answers it as a homing frame. The mode of the last frame and the
 * homed flag carry over from call to call. An output buffer must have been set before the first
 * frame.
 */
#include "codecs/audio/amr/amr_decoder.h"

#include "codecs/audio/amr/frame_decoder.h"
#include "codecs/audio/common/instance.h"

namespace korvane {

using namespace audio;

struct TAMRDecState {
    InstanceMemory memory;
    bool ring = false;
    HGBEngine reader = nullptr;
    int16_t* output = nullptr;
    uint32_t outputSize = 0;
    AmrInputFormat format = AmrInputFormat::Packed;
    bool rxFrameTypes = false;
    bool homed = true; // nothing has been decoded since creation or the last homing frame
    amr::EAMRMode previousMode = amr::MR475;
    amr::FrameDecoder core{};
};

namespace {

constexpr uint32_t kOutputBytes = kAmrFrameSamples * sizeof(int16_t);

TGBEngineOptions MakeBitReaderOptions(const TAMRDecInitOptions& options)
{
    return ReaderOptions(options, options.ring != 0, (options.flags & kAmrFlagLock) != 0,
                         (options.flags & kAmrFlagRefill) != 0);
}

// An unusable pointer leaves the former buffer in place. One that is only too small is stored all
// the same, so decoding then reports kAmrOutputTooSmall rather than kFailed.
Result SetOutput(TAMRDecState& decoder, int16_t* output, uint32_t size)
{
    if (!OutputUsable(output))
        return kFailed;
    decoder.output = output;
    decoder.outputSize = size;
    return size < kOutputBytes ? kAmrOutputTooSmall : kOk;
}

// Fields are applied in turn, so a failure keeps those that came before it: a bad input format
// does not take back a new output buffer.
Result ApplyRecord(TAMRDecState& decoder, const TAMRDecInitOptions& options)
{
    if (!MajorVersionIs(options.version, kAmrVersion))
        return kFailed;
    if (options.flags & kAmrFlagOutput) {
        if (const Result result = SetOutput(decoder, options.output, options.outputSize); result != kOk)
            return result;
    }
    if (options.flags & kAmrFlagInputFormat) {
        if (options.inputFormat > AmrInputFormat::Storage)
            return kFailed;
        decoder.format = options.inputFormat;
    }
    if (options.flags & kAmrFlagMapping)
        decoder.rxFrameTypes = options.rxFrameTypes != 0;
    return kOk;
}

// A homing frame resets the decoder; one that finds it reset already is answered with the encoder's homing frame.
void DecodeOrHome(TAMRDecState& decoder, const amr::Frame& frame)
{
    constexpr int16_t kEncoderHomingSample = 8;
    const bool homing = IsHomingFrame(frame, decoder.homed);
    // The first homing frame after speech is still decoded and resets the decoder afterwards. A
    // second one in a row gives 160 samples of 8.
    if (homing && decoder.homed)
        std::fill_n(decoder.output, kAmrFrameSamples, kEncoderHomingSample);
    else
        decoder.core.Decode(frame, decoder.output);
    // Must precede the reset, which puts the mode back to MR475 after a homing frame.
    decoder.previousMode = frame.mode;
    if (homing)
        // Without options a reset of a decoder that exists cannot fail.
        IgnoreResult(AMRDec_Reset(&decoder, nullptr));
    decoder.homed = homing;
}

} // namespace

uint32_t CallerMemorySize(const TAMRDecInitOptions& options)
{
    // The same options as in AMRDec_Initial, so that the size reported here covers the reader
    // which is created there.
    const TGBEngineOptions reader = MakeBitReaderOptions(options);
    return InstanceSize<TAMRDecState>(GBEngine_GetMemorySize(&reader));
}

Result AMRDec_Initial(HAMRDec* handle, const TAMRDecInitOptions* options)
{
    // Checked before anything is created, so `*handle` stays untouched when these fail.
    if (!handle || !options || !MajorVersionIs(options->version, kAmrVersion) ||
        !RingUsable(options->ring, options->ringSize))
        return kFailed;
    const TGBEngineOptions reader = MakeBitReaderOptions(*options);
    *handle = CreateInstance<TAMRDecState>(options->memory, GBEngine_GetMemorySize(&reader), options->ring != 0);
    if (*handle && CreateReader(**handle, reader) && ApplyRecord(**handle, *options) == kOk)
        return kOk;
    DiscardDecoder(handle);
    return kFailed;
}

Result AMRDec_Reset(HAMRDec decoder, const TAMRDecInitOptions* options)
{
    if (!decoder)
        return kFailed;
    // Applied first, so a bad record leaves the speech memories as they were. The reader is not
    // reset, and input still waiting in it stays.
    if (const Result result = options ? ApplyRecord(*decoder, *options) : kOk; result != kOk)
        return result;
    decoder->core = {};
    decoder->previousMode = amr::MR475;
    return kOk;
}

Result AMRDec_SetOptions(HAMRDec decoder, const TAMRDecOptions* options)
{
    if (!decoder || !options)
        return kFailed;
    if (options->flags & kAmrFlagOutput) {
        if (const Result result = SetOutput(*decoder, options->output, options->outputSize); result != kOk)
            return result;
    }
    // With a ring an attached input is ignored, and the call still succeeds.
    if ((options->flags & kAmrFlagInput) && !decoder->ring)
        return GBEngine_SetBuffer(decoder->reader, options->input, options->inputLength);
    return kOk;
}

Result AMRDec_OneFrame(HAMRDec decoder, TAMRDecFrameInfo* info)
{
    // Filled in before the checks, so it reads 320 even when the call fails.
    if (info)
        info->outputBytes = kOutputBytes;
    if (!decoder || !decoder->output)
        return kFailed;
    if (decoder->outputSize < kOutputBytes)
        return kAmrOutputTooSmall;

    std::optional<amr::Frame> frame;
    const BitReader end = ParseWhenComplete(decoder->reader, [&](BitReader& in) {
        frame = amr::ReadFrame(in, decoder->format, decoder->rxFrameTypes, decoder->previousMode);
    });
    // A header that makes no sense is consumed too, or a ring would never get past it.
    if (!Consume(decoder->reader, end, info ? &info->bytesTaken : nullptr) || !frame)
        return kFailed;
    // Decoding comes after the input was consumed, so no failure above can have touched the
    // samples or the speech memories.
    DecodeOrHome(*decoder, *frame);
    return kOk;
}

Result AMRDec_Release(HAMRDec* handle)
{
    return ReleaseDecoder(handle);
}

GBEngine& BitReaderOf(TAMRDecState& decoder)
{
    return *decoder.reader;
}

} // namespace korvane
