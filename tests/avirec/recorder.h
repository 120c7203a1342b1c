// A session, and made-up pictures and sound to feed it with.
#pragma once

#include "avirec/avirec.h"
#include "support/files.h"

#include <cmath>
#include <numbers>

namespace korvane::test {

inline constexpr uint32_t kRecordingStart = 1700000000;

// Mono or stereo at half the full level.
inline std::vector<int16_t> Tone(double hertz, uint32_t rate, size_t frames, uint32_t channels = 1)
{
    std::vector<int16_t> samples(frames * channels);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(16000 * std::sin(2 * std::numbers::pi * hertz * double(i / channels) / rate));
    return samples;
}

inline TAviRecStartParam StartParam(const std::string& name, uint32_t frameRate = 10)
{
    return {.frameRate = frameRate,
            .audioEnabled = true,
            .videoEnabled = true,
            .fileName = name,
            .flags = kAviRecSizeFromPicture | kAviRecFormatFromAudio};
}

struct Recorder {
    explicit Recorder(const TAviRecParam& param = {})
    {
        const AviRecOwnerCallbacks noDecoder{[](void*, void**, const AviRecSink*) { return kErrNotSupported; },
                                             [](void*, void**) { return kErrNotSupported; },
                                             [](void*, const TDataPacketInfo*) { return kErrNotSupported; }};
        IgnoreResult(AviRec_CreateSettings(&settings, this, &noDecoder));
        IgnoreResult(AviRec_Create(settings, &session, &param));
    }
    Recorder(const Recorder&) = delete;
    ~Recorder()
    {
        IgnoreResult(AviRec_Release(&session));
        IgnoreResult(AviRec_ReleaseSettings(&settings));
    }

    Result Start(const TAviRecStartParam& param) { return AviRec_Start(session, &param); }
    Result Stop() { return AviRec_Stop(session); }

    // `ms` counts from kRecordingStart.
    Result Picture(uint32_t ms, uint32_t width, uint32_t height, ByteView pixels)
    {
        const AviRecMedia media{pixels, kRecordingStart + ms / 1000, ms % 1000, width, height};
        return AviRec_InputPicture(session, AviRecKind::Picture, &media);
    }
    Result Grey(uint32_t ms, uint8_t level = 128) { return Picture(ms, 32, 24, Bytes(32 * 24 * 3, level)); }

    Result Sound(uint32_t ms, std::span<const int16_t> samples, uint32_t rate = 8000, uint32_t channels = 1,
                 CodecId codec = CodecId::Aac)
    {
        const AviRecMedia media{.data = {reinterpret_cast<const uint8_t*>(samples.data()), samples.size_bytes()},
                                .seconds = kRecordingStart + ms / 1000,
                                .milliseconds = ms % 1000,
                                .codec = codec,
                                .sampleRate = rate,
                                .channels = channels};
        return AviRec_InputPicture(session, AviRecKind::Audio, &media);
    }

    // A tone of 440 Hz in blocks of 20 ms.
    Result PlayTone(uint32_t fromMs, uint32_t lengthMs, uint32_t rate, uint32_t channels = 1)
    {
        const std::vector<int16_t> tone = Tone(440, rate, size_t{rate} * lengthMs / 1000, channels);
        const size_t block = rate / 50 * channels;
        Result result = kOk;
        for (uint32_t index = 0; index < lengthMs / 20 && result == kOk; ++index)
            result = Sound(fromMs + 20 * index, std::span{tone}.subspan(index * block, block), rate, channels);
        return result;
    }

    HAviRecSettings settings = nullptr;
    HAviRec session = nullptr;
};

// How far the sound strays from a pure tone, at its worst sample. A click shows as thousands.
inline double WorstKink(std::span<const int16_t> sound, double hertz, uint32_t rate)
{
    const double factor = 2 * std::cos(2 * std::numbers::pi * hertz / rate);
    double worst = 0;
    for (size_t i = 2; i < sound.size(); ++i)
        worst = std::max(worst, std::abs(sound[i] - factor * sound[i - 1] + sound[i - 2]));
    return worst;
}

} // namespace korvane::test
