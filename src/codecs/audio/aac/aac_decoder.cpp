/*
 * Decodes AAC one block per call, from a bit reader into the caller's 16-bit output.
 * AACDec_OneFrame parses into a copy of the stream state and commits that copy, along with the
 * consumed input, only when the whole block was read; Render then turns the spectra into samples.
 * A block that fails leads through SkipFailedBlock to silence instead. The handle carries the
 * noise generator, the filterbanks and the output mode from frame to frame, so blocks must be
 * decoded in stream order.
 */
#include "codecs/audio/aac/aac_decoder.h"

#include "codecs/audio/aac/filterbank.h"
#include "codecs/audio/aac/stream.h"
#include "codecs/audio/common/instance.h"

namespace korvane {

using namespace audio;

// AACDec_Reset lists the first four members in this order and leaves the others to their defaults.
// A new member that must survive a reset has to be passed there too.
struct TAACDecState {
    InstanceMemory memory;
    aac::Stream stream;
    int16_t* output = nullptr;
    HGBEngine reader = nullptr;
    bool interleave = false;
    uint32_t frameCounter = 0;
    aac::NoiseGenerator noise{};
    std::array<aac::Filterbank, kAacMaxChannels> filterbanks{}; // by slot
    aac::Block block{};
};

namespace {

bool VersionAccepted(uint32_t word)
{
    return InterfaceVersionAccepted(word, kAacVersion & 0xFF, 0);
}

TGBEngineOptions MakeBitReaderOptions(const TAACDecInitOptions& options)
{
    return ReaderOptions(options, (options.flags & kAacFlagRing) != 0);
}

aac::Stream MakeStream(const TAACDecInitOptions& options)
{
    return {options.profile, options.samplingIndex, options.sampleRate};
}

// Returns the number of channels, as does Render.
uint32_t Silence(TAACDecState& decoder)
{
    const uint32_t channels = decoder.stream.Channels();
    // Zeros read the same planar or interleaved, so the output mode does not matter here.
    std::fill_n(decoder.output, channels * kAacFrameSamples, 0);
    return channels;
}

uint32_t Render(TAACDecState& decoder)
{
    aac::Block& block = decoder.block;
    for (uint32_t slot = 0; slot < kAacMaxChannels; ++slot) {
        if (block.present[slot])
            decoder.noise.FillNoiseBands(block.channels[slot]);
    }
    if (block.pair)
        ApplyJointStereo(block.channels[0], block.channels[1], block.midSide);

    // Filterbanks go by slot, since each carries its channel's overlap into the next frame, while
    // samples are packed: if only slot 1 is present, filterbank 1 writes samples[0].
    std::array<aac::Samples, kAacMaxChannels> samples;
    uint32_t channels = 0;
    for (uint32_t slot = 0; slot < kAacMaxChannels; ++slot) {
        if (block.present[slot]) {
            ApplyTns(block.channels[slot]);
            decoder.filterbanks[slot].Synthesize(block.channels[slot], samples[channels++]);
        }
    }
    // A block without any channel still counts as a decoded frame.
    if (channels == 0)
        return Silence(decoder);

    // This sticks: after one mono frame, later stereo frames stay planar until AACDec_SetOptions
    // asks for interleaving again.
    decoder.interleave = decoder.interleave && channels == 2;
    if (decoder.interleave) {
        for (uint32_t n = 0; n < kAacFrameSamples; ++n) {
            decoder.output[2 * n] = samples[0][n];
            decoder.output[2 * n + 1] = samples[1][n];
        }
    } else {
        for (uint32_t channel = 0; channel < channels; ++channel)
            std::ranges::copy(samples[channel], decoder.output + channel * kAacFrameSamples);
    }
    return channels;
}

// Moves on to the next ADTS frame. Without one, nothing in the rest of the input can be found again, and it is dropped.
bool SkipFailedBlock(TAACDecState& decoder, const aac::Stream& attempt, const BitReader& end)
{
    if (!end.Ok()) {
        IgnoreResult(GBEngine_Resume(decoder.reader, end)); // fails, and tells the owner that the input has ended
        // A full ring cannot take the rest of the block, so waiting would never end; the block is
        // skipped instead.
        if (GBEngine_GetBytesLeft(decoder.reader) < decoder.reader->ringSize)
            return false; // a ring with room may yet get the rest of the block
    }
    // Recover's result is a byte offset from this start, and the reader's position is in bits: 300
    // moves on by 2400 bits, and no result by all the bytes there are.
    const BitReader start = GBEngine_Borrow(decoder.reader);
    const std::optional<uint32_t> next = decoder.stream.Recover(attempt, start, end);
    Consume(decoder.reader, BitReader(start.Bytes(), 8 * next.value_or(start.Bytes().size())));
    return next.has_value();
}

} // namespace

// The bit reader's share depends on the options, so size the block from the same record that
// AACDec_Initial will get.
uint32_t CallerMemorySize(const TAACDecInitOptions& options)
{
    const TGBEngineOptions reader = MakeBitReaderOptions(options);
    return InstanceSize<TAACDecState>(GBEngine_GetMemorySize(&reader));
}

uint32_t AACDec_GetMemorySize(const TAACDecInitOptions* options)
{
    return options ? CallerMemorySize(*options) : 0;
}

Result AACDec_Initial(HAACDec* handle, const TAACDecInitOptions* options)
{
    if (!handle || !options)
        return kFailed;
    if (!VersionAccepted(options->version))
        return kAacErrBadVersion;
    const TGBEngineOptions reader = MakeBitReaderOptions(*options);
    if (!RingSizeAccepted(reader.ringSize))
        return kAacErrBitReader;
    *handle = CreateInstance<TAACDecState>(options->memory, GBEngine_GetMemorySize(&reader), MakeStream(*options),
                                           options->output);
    if (!*handle)
        return kAacErrOutOfMemory;
    if (CreateReader(**handle, reader))
        return kOk;
    // The state already exists here, without a usable reader, and must not reach the caller.
    DiscardDecoder(handle);
    return kAacErrBitReader;
}

// Only the memory and the reader carry over; the output mode returns to planar and the frame
// counter to 0.
Result AACDec_Reset(HAACDec decoder, const TAACDecInitOptions* options)
{
    if (!decoder || !options)
        return kFailed;
    if (!MajorVersionIs(options->version, kAacVersion))
        return kAacErrBadVersion;
    *decoder = {decoder->memory, MakeStream(*options), options->output, decoder->reader};
    return kOk;
}

// Settings applied before a failure stay: with a bad output mode, the new output and input are
// already in place.
Result AACDec_SetOptions(HAACDec decoder, const TAACDecOptions* options)
{
    if (!decoder || !options)
        return kFailed;
    if (!VersionAccepted(options->version))
        return kAacErrBadVersion;
    if (options->flags & kAacFlagOutput)
        decoder->output = options->output;
    if ((options->flags & kAacFlagInput) &&
        GBEngine_SetBuffer(decoder->reader, options->input, options->inputLength) != kOk)
        return kFailed;
    if (options->flags & kAacFlagOutputMode) {
        if (options->outputMode > kAacOutputInterleaved)
            return kAacErrBadOutputMode;
        decoder->interleave = options->outputMode == kAacOutputInterleaved;
    }
    return kOk;
}

Result AACDec_OneFrame(HAACDec decoder, TAACDecFrameInfo* info)
{
    if (!decoder || !decoder->output)
        return kFailed;
    aac::Stream attempt = decoder->stream;
    bool valid = false;
    const BitReader end = ParseWhenComplete(decoder->reader, [&](BitReader& in) {
        // The parse may run more than once, so each run starts again from the committed state.
        attempt = decoder->stream;
        valid = attempt.Read(in, decoder->block);
    });

    uint32_t channels = 0;
    if (valid && end.Ok()) {
        Consume(decoder->reader, end);
        // Must precede Render, which may ask the stream for its channel count through Silence.
        decoder->stream = attempt;
        ++decoder->frameCounter;
        channels = Render(*decoder);
    } else {
        const bool recovered = SkipFailedBlock(*decoder, attempt, end);
        // The output is silenced even if the call then fails, but the frame counter does not
        // advance.
        channels = Silence(*decoder);
        if (!recovered)
            return kFailed;
    }
    if (info) {
        *info = {static_cast<uint32_t>(channels * sizeof(aac::Samples)), kAacFrameSamples, decoder->stream.SampleRate(),
                 decoder->frameCounter, channels};
    }
    return kOk;
}

Result AACDec_Release(HAACDec* handle)
{
    return ReleaseDecoder(handle);
}

GBEngine& BitReaderOf(TAACDecState& decoder)
{
    return *decoder.reader;
}

} // namespace korvane
