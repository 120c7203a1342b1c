// Codec identifiers, and sets of them.
//
// `EMediaCodecId` holds the numbers that packets, option words and the host see: one bit for each codec, video in the
// low byte and audio in the high byte, so that they also combine into masks. Inside the system a codec is a `CodecId`
// and a mask a `CodecSet`; the two never share a type. What each codec is (its names, tags and decoder) is its row of
// the codec table, codec_table.h.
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

// The codec of one stream or frame.
enum class CodecId : uint32_t {
    None = kCodecNone,
    Jpeg = kCodecJpeg,
    H263 = kCodecH263,
    Mpeg4 = kCodecMpeg4,
    H264 = kCodecH264,
    DummyVideo = kCodecDummyVideo, // a stream without pictures to show; every video bit, so in every video set
    G7221 = kCodecG7221,
    G729A = kCodecG729A,
    Aac = kCodecAac,
    Gamr = kCodecGamr,
    Samr = kCodecSamr,
    G711U = kCodecG711U,
    G711A = kCodecG711A,
    DummyAudio = kCodecDummyAudio, // likewise for sound
};

// The number that a packet, an option word or the host carries, and back. Any number gives a CodecId; one that no
// row of the table names is simply a codec that nothing here knows.
constexpr uint32_t WireValue(CodecId codec)
{
    return static_cast<uint32_t>(codec);
}

constexpr CodecId CodecFromWire(uint32_t value)
{
    return static_cast<CodecId>(value);
}

// A set of codecs, as servers, descriptions and decoders offer them.
class CodecSet {
public:
    constexpr CodecSet() = default;
    constexpr CodecSet(CodecId codec) : bits_{WireValue(codec)} {}

    static constexpr CodecSet FromWire(uint32_t bits) { return CodecSet{CodecFromWire(bits)}; }
    static constexpr CodecSet AllVideo() { return CodecSet{CodecId::DummyVideo}; }
    static constexpr CodecSet AllAudio() { return CodecSet{CodecId::DummyAudio}; }
    static constexpr CodecSet All() { return AllVideo() | AllAudio(); }

    constexpr uint32_t Wire() const { return bits_; }
    constexpr bool Empty() const { return bits_ == 0; }
    // Whether the set and the codec share a bit; so a dummy id is in any set of its kind that is not empty.
    constexpr bool Has(CodecId codec) const { return (bits_ & WireValue(codec)) != 0; }

    constexpr CodecSet operator|(CodecSet other) const { return FromWire(bits_ | other.bits_); }
    constexpr CodecSet operator&(CodecSet other) const { return FromWire(bits_ & other.bits_); }
    constexpr CodecSet Without(CodecSet other) const { return FromWire(bits_ & ~other.bits_); }
    constexpr CodecSet& operator|=(CodecSet other) { return *this = *this | other; }
    constexpr bool operator==(const CodecSet&) const = default;

private:
    uint32_t bits_ = 0;
};

constexpr CodecSet operator|(CodecId first, CodecId second)
{
    return CodecSet{first} | CodecSet{second};
}

// The rule that every packet follows: audio when the identifier has a bit in the high byte, else video.
constexpr bool IsAudioCodec(CodecId codec)
{
    return CodecSet::AllAudio().Has(codec);
}

constexpr bool IsVideoCodec(CodecId codec)
{
    return !IsAudioCodec(codec) && CodecSet::AllVideo().Has(codec);
}

constexpr bool IsDummyCodec(CodecId codec)
{
    return codec == CodecId::DummyVideo || codec == CodecId::DummyAudio;
}

} // namespace korvane
