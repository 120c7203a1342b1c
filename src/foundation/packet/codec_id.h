// Codec identifiers: one bit for each codec, video in the low byte and audio in the high byte, so that they also
// combine into masks.
#pragma once

#include <cstdint>

namespace korvane {

enum EMediaCodecId : uint32_t {
    kCodecNone = 0,
    kCodecJpeg = 0x0001,
    kCodecH263 = 0x0002,
    kCodecMpeg4 = 0x0004,
    kCodecH264 = 0x0008,
    kCodecDummyVideo = 0x00FF,
    kCodecG7221 = 0x0100,
    kCodecG729A = 0x0200,
    kCodecAac = 0x0400,
    kCodecGamr = 0x0800,
    kCodecSamr = 0x1000,
    kCodecG711U = 0x2000,
    kCodecG711A = 0x4000,
    kCodecDummyAudio = 0xFF00,
};

// The codec of one stream or frame, as the typed fields hold it.
using CodecId = EMediaCodecId;

inline constexpr uint32_t kVideoCodecMask = 0x00FF;
inline constexpr uint32_t kAudioCodecMask = 0xFF00;

constexpr bool IsAudioCodec(uint32_t codec)
{
    return (codec & kAudioCodecMask) != 0;
}

constexpr bool IsVideoCodec(uint32_t codec)
{
    return !IsAudioCodec(codec) && (codec & kVideoCodecMask) != 0;
}

constexpr bool IsDummyCodec(uint32_t codec)
{
    return codec == kCodecDummyVideo || codec == kCodecDummyAudio;
}

} // namespace korvane
