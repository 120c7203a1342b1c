// From the framing in which codecs arrive to the one that an MP4 file wants. Pure functions of hostile bytes.
#pragma once

#include "foundation/base/bytes.h"

#include <array>
#include <optional>
#include <vector>

namespace korvane {

struct Mpeg4Headers {
    ByteView bytes;
    bool describeLayer = false;
};

// What stands before the first picture or group of pictures; nothing when the frame has neither.
std::optional<Mpeg4Headers> FindMpeg4Headers(ByteView frame);
// Makes `layer` the headers without their user data, which an encoder may change at will: what a decoder needs.
void DecoderPartOfMpeg4Headers(ByteView headers, std::vector<uint8_t>& layer);

// The latest of each kind, as records behind big-endian 16-bit lengths.
struct H264ParameterSets {
    std::vector<uint8_t> sequence;
    std::vector<uint8_t> picture;

    // For the set-up packet, behind width and height. Nothing until both kinds have come.
    std::optional<std::vector<uint8_t>> TrackParameters() const;
    bool IsComplete() const { return !sequence.empty() && !picture.empty(); }
    bool operator==(const H264ParameterSets&) const = default;
};

// Makes `sample` the frame's NAL units, each behind a 32-bit length in place of its start code, and notes the parameter
// sets among them. False when the frame holds no picture.
bool ConvertH264Frame(ByteView frame, std::vector<uint8_t>& sample, H264ParameterSets& sets);

inline constexpr uint32_t kAacFrameSamples = 1024;

struct AacFrame {
    ByteView block;
    uint32_t sampleRate = 0; // both 0 unless an ADTS header tells
    uint32_t channels = 0;
};

// Takes the next frame from raw or ADTS input, without its header. The block is empty for a damaged one.
AacFrame TakeAacFrame(ByteReader& in);
// By the first channel element of a raw block; 0 when it has none at its start.
uint32_t AacChannelsOf(ByteView block);
// The AudioSpecificConfig of AAC-LC.
std::array<uint8_t, 2> AacConfiguration(uint32_t sampleRate, uint32_t channels);

} // namespace korvane
