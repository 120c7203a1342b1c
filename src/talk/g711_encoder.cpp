#include "talk/g711_encoder.h"

#include <algorithm>
#include <bit>
#include <memory>
#include <utility>

#include "foundation/base/trace.h"

namespace korvane {

struct TG711EncState {
    uint32_t inCallerMemory;
    uint32_t samplesPerCall;
    EG711EncMode mode;
};

namespace {

constexpr uint32_t kMemorySize = 19;
static_assert(sizeof(TG711EncState) + alignof(TG711EncState) - 1 <= kMemorySize);

constexpr unsigned kPositiveBit = 0x80;
constexpr unsigned kMantissaBits = 4;
constexpr unsigned kMantissaMask = 0x0F;

// A negative sample is coded by its ones' complement, as the ITU-T G.191 encoders do.
unsigned Magnitude(int16_t sample)
{
    return static_cast<unsigned>(sample < 0 ? ~sample : sample);
}

uint8_t EncodeALaw(int16_t sample)
{
    constexpr unsigned kEvenBits = 0x55;
    const unsigned level = Magnitude(sample) >> 4;
    const unsigned segment = std::bit_width(level >> kMantissaBits);
    const unsigned mantissa = (segment == 0 ? level : level >> (segment - 1)) & kMantissaMask;
    return static_cast<uint8_t>(((sample >= 0 ? kPositiveBit : 0) | segment << kMantissaBits | mantissa) ^ kEvenBits);
}

uint8_t EncodeMuLaw(int16_t sample)
{
    constexpr unsigned kBias = 33;
    constexpr unsigned kClip = 8191;
    constexpr unsigned kLevelBits = 0x7F;
    const unsigned level = std::min((Magnitude(sample) >> 2) + kBias, kClip);
    const unsigned segment = std::bit_width(level >> 6);
    const unsigned mantissa = level >> (segment + 1) & kMantissaMask;
    return static_cast<uint8_t>((sample >= 0 ? kPositiveBit : 0) |
                                ((segment << kMantissaBits | mantissa) ^ kLevelBits));
}

const char* Refusal(const TG711EncInitOptions& options)
{
    constexpr uint32_t kVersionBits = 0xFFFFFF;
    if ((options.version & kVersionBits) != (kG711EncVersion & kVersionBits))
        return "Invalid g.711 encoder library version !!";
    if (options.samplesPerCall == 0)
        return "unkown the size of PCM sequence in each process\n";
    if (options.mode != EG711EncMode::ALaw && options.mode != EG711EncMode::MuLaw)
        return "EG711EncMode error\n";
    return nullptr;
}

} // namespace

uint32_t G711Enc_GetMemorySize(const TG711EncInitOptions* /*options*/)
{
    return kMemorySize;
}

Result G711Enc_Initial(HG711Enc* handle, const TG711EncInitOptions* options)
{
    if (!handle || !options)
        return kFailed;
    if (const char* refusal = Refusal(*options)) {
        KORVANE_TRACE(Error, nullptr, "%s", refusal);
        return kFailed;
    }
    const TG711EncState state{options->memory != nullptr, options->samplesPerCall, options->mode};
    if (void* place = options->memory) {
        size_t room = kMemorySize;
        *handle = new (std::align(alignof(TG711EncState), sizeof state, place, room)) TG711EncState{state};
    } else {
        *handle = new (std::nothrow) TG711EncState{state};
    }
    return *handle ? kOk : kFailed;
}

Result G711Enc_OneFrame(HG711Enc encoder, const TG711EncFrameIO* io)
{
    if (!encoder || !io || !io->input || !io->output)
        return kFailed;
    const int16_t* end = io->input + encoder->samplesPerCall;
    if (encoder->mode == EG711EncMode::ALaw)
        std::transform(io->input, end, io->output, EncodeALaw);
    else
        std::transform(io->input, end, io->output, EncodeMuLaw);
    return kOk;
}

Result G711Enc_Release(HG711Enc* handle)
{
    const HG711Enc encoder = handle ? std::exchange(*handle, nullptr) : nullptr;
    if (encoder && !encoder->inCallerMemory)
        delete encoder;
    return kOk;
}

} // namespace korvane
