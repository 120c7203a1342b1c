#include "codecs/audio/g7221/g7221_decoder.h"

#include <cstdio>

#include "codecs/audio/common/instance.h"
#include "codecs/audio/g7221/spectrum.h"

namespace korvane {

using namespace audio;

struct G7221DecoderState {
    InstanceMemory memory;
    bool swapBytes = true;
    HGBEngine reader = nullptr;
    int16_t* output = nullptr;
    uint32_t frameBytes = 0;
    bool erased = false;
    g7221::SpectrumDecoder spectra{};
    g7221::Synthesiser synthesiser{};
};

namespace {

bool BitRateKnown(uint32_t bitRate)
{
    return bitRate == kG7221LowBitRate || bitRate == kG7221HighBitRate;
}

bool RecordUsable(const TG7221DecInitOptions* options)
{
    return options && MajorVersionIs(options->version, kG7221Version) && BitRateKnown(options->bitRate);
}

TGBEngineOptions MakeBitReaderOptions(const TG7221DecInitOptions& options)
{
    TGBEngineOptions reader = ReaderOptions(options, false);
    reader.ringSize = options.ringSize;
    return reader;
}

Result ReadSpectrum(G7221DecoderState& decoder, g7221::Spectrum& spectrum)
{
    std::array<uint8_t, G7221FrameBytes(kG7221HighBitRate)> bytes;
    const uint32_t length = std::min(decoder.frameBytes, GBEngine_GetBytesLeft(decoder.reader));
    if (const Result read = PBEngine_PutBuffer(decoder.reader, bytes.data(), length); Failed(read))
        return read;
    for (uint32_t i = 1; decoder.swapBytes && i < length; i += 2)
        std::swap(bytes[i - 1], bytes[i]);
    // An odd last byte is the low half of a word whose high half, which is read first, never came.
    const uint32_t usable = decoder.swapBytes ? length & ~1u : length;
    spectrum = decoder.spectra.Decode({bytes.data(), usable}, static_cast<int>(8 * decoder.frameBytes));

    // Passing the bytes that are missing fails, and tells the owner that the input has ended.
    if (GBEngine_SkipBytes(decoder.reader, decoder.frameBytes - length) != kOk)
        return kG7221InputEnded;
    return GBEngine_CommitRead(decoder.reader);
}

} // namespace

uint32_t CallerMemorySize(const TG7221DecInitOptions& options)
{
    const TGBEngineOptions reader = MakeBitReaderOptions(options);
    return InstanceSize<G7221DecoderState>(GBEngine_GetMemorySize(&reader));
}

Result G7221Dec_Initial(HG7221Dec* handle, const TG7221DecInitOptions* options)
{
    if (!handle || !RecordUsable(options) || options->noSwap > 1)
        return kFailed;
    const TGBEngineOptions reader = MakeBitReaderOptions(*options);
    *handle = CreateInstance<G7221DecoderState>(options->memory, GBEngine_GetMemorySize(&reader), options->noSwap == 0);
    if (!*handle)
        return kFailed;
    if (!CreateReader(**handle, reader))
        std::printf("Initialize GB Engine object fail!!\n");
    else if (G7221Dec_Reset(*handle, options) == kOk)
        return kOk;
    DiscardDecoder(handle);
    return kFailed;
}

Result G7221Dec_Reset(HG7221Dec decoder, const TG7221DecInitOptions* options)
{
    if (!decoder || !RecordUsable(options) || (options->output && !OutputUsable(options->output)))
        return kFailed;
    *decoder = {decoder->memory, decoder->swapBytes, decoder->reader, options->output,
                G7221FrameBytes(options->bitRate)};
    return kOk;
}

Result G7221Dec_SetOptions(HG7221Dec decoder, const TG7221DecOptions* options)
{
    if (!decoder || !options || !MajorVersionIs(options->version, kG7221Version))
        return kFailed;
    if (options->flags & kG7221FlagInput) {
        if (!options->input || options->inputLength == 0 ||
            GBEngine_SetBuffer(decoder->reader, options->input, options->inputLength) != kOk)
            return kFailed;
    }
    if (options->flags & kG7221FlagOutput) {
        if (!OutputUsable(options->output))
            return kFailed;
        decoder->output = options->output;
    }
    if (options->flags & kG7221FlagBitRate) {
        if (!BitRateKnown(options->bitRate))
            return kFailed;
        decoder->frameBytes = G7221FrameBytes(options->bitRate);
    }
    if (options->flags & kG7221FlagErasure)
        decoder->erased = options->erased != 0;
    return kOk;
}

Result G7221Dec_OneFrame(HG7221Dec decoder, TG7221DecFrameInfo* info)
{
    if (info)
        info->samples = 0;
    if (!decoder || !decoder->output)
        return kFailed;
    g7221::Spectrum spectrum;
    Result result = kOk;
    if (decoder->erased)
        spectrum = decoder->spectra.Conceal();
    else
        result = ReadSpectrum(*decoder, spectrum);
    decoder->synthesiser.Synthesize(spectrum, decoder->output);
    if (info)
        *info = {kG7221FrameSamples, GBEngine_GetByteCount(decoder->reader)};
    return result;
}

Result G7221Dec_Release(HG7221Dec* handle)
{
    return ReleaseDecoder(handle);
}

} // namespace korvane
