// The packets that the MP4 writer takes: a header, then a sample or the parameters of a new track.
// Everything here is a value or a pure function.
#pragma once

#include "foundation/base/bytes.h"

#include <optional>
#include <vector>

namespace korvane {

// Four characters with the first in the lowest byte.
constexpr uint32_t IsomTag(const char (&tag)[5])
{
    return __builtin_bswap32(FourCC(tag));
}

// The same, of four characters with the first in the highest byte.
constexpr uint32_t IsomTagOf(uint32_t fourCC)
{
    return __builtin_bswap32(fourCC);
}

inline constexpr uint32_t kIsomTagSetup = IsomTag("CONF");
inline constexpr uint32_t kIsomTagMuLaw = IsomTag("ULAW");
inline constexpr uint32_t kIsomTagALaw = IsomTag("ALAW");

// The codecs, and the parameters of their set-up packets: little-endian 32-bit words unless a width is given.
inline constexpr uint32_t kIsomJpeg = IsomTag("JPEG"); // width, height, header length, x density, y density, components
inline constexpr uint32_t kIsomMpeg4 = IsomTag("MP4V"); // width, height, unused, then the stream's headers
inline constexpr uint32_t kIsomH263 = IsomTag("H263");  // width, height, level, profile
// Width, height; bytes for profile, compatibility, level and one unused; then parameter sets, each behind a big-endian
// 16-bit length. The samples' NAL units stand behind 32-bit lengths.
inline constexpr uint32_t kIsomH264 = IsomTag("H264");
// Rate, vendor; a byte for the version and one unused; 16 bits of mode set; bytes for period and frames per sample.
inline constexpr uint32_t kIsomAmr = IsomTag("GAMR");
inline constexpr uint32_t kIsomG711 = IsomTag("G711"); // law tag, channels
inline constexpr uint32_t kIsomG722 = IsomTag("G722"); // bit rate, channels
inline constexpr uint32_t kIsomG729 = IsomTag("G729"); // annex tag, bit rate, channels
inline constexpr uint32_t kIsomAac = IsomTag("AAC4");  // channels, rate, unused, then the AudioSpecificConfig
// x, y, width, height, background and text colour (RGBA); bytes for vertical and horizontal justification and font
// size.
inline constexpr uint32_t kIsomText = IsomTag("TEXT");
inline constexpr uint32_t kIsomPrivate = IsomTag("QUEN");  // two unused, width, height; follows the track before it
inline constexpr uint32_t kIsomProperty = IsomTag("PROP"); // any bytes

struct TIsomSampleHeader {
    uint32_t totalLength = 0; // header, extra header and payload
    uint32_t tag = 0;         // the codec, or kIsomTagSetup
    uint32_t codec = 0;
    uint32_t streamId = 0;
    uint32_t seconds = 0;
    uint32_t microseconds = 0;
    uint32_t sampleNumber = 0; // shared by the pieces of one sample
    uint32_t keyFrame = 0;
    uint32_t reserved = 0;
    uint32_t complete = 1; // 0 on every piece of a sample but the last
    uint32_t extraLength = 0;
};
static_assert(sizeof(TIsomSampleHeader) == 44);

// Nothing when the header, or the total length that it claims, does not fit.
std::optional<TIsomSampleHeader> ReadIsomHeader(ByteView packet);
// Into a packet that has room for it.
void WriteIsomHeader(ByteSpan packet, const TIsomSampleHeader& header);

// Makes `packet` the header, with its lengths filled in, followed by the payload. The vector's memory is reused.
void ComposeIsomPacket(std::vector<uint8_t>& packet, TIsomSampleHeader header, ByteView payload);
// The parameters are the words, then the bytes.
std::vector<uint8_t> ComposeIsomSetup(uint32_t codec, uint32_t streamId, std::initializer_list<uint32_t> words,
                                      ByteView bytes = {});

} // namespace korvane
