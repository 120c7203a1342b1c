// What a set-up packet says about a track, in the form that the boxes need. Pure functions.
#pragma once

#include "isom/packet.h"

namespace korvane {

enum EIsomTrackKind { eIsomVideo = 0, eIsomAudio = 1, eIsomText = 3, eIsomPrivate = 4, eIsomProperty = 5 };

namespace isom {

inline constexpr uint32_t kPictureTimescale = 300;

struct TextStyle {
    uint32_t x = 0; // 16.16
    uint32_t y = 0;
    uint32_t background = 0; // RGBA
    uint32_t color = 0;
    uint8_t verticalJustification = 0;
    uint8_t horizontalJustification = 0;
    uint8_t fontSize = 0;
};

struct TrackSetup {
    uint32_t codec = 0;
    EIsomTrackKind kind = eIsomVideo;
    uint32_t timescale = kPictureTimescale;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t channels = 0;
    uint16_t sampleBits = 16;
    TextStyle text;

    uint32_t entryType = 0; // of the sample entry
    uint32_t codecBox = 0;  // the type of the box inside it; 0 for none
    uint8_t objectType = 0; // for an esds box
    std::vector<uint8_t> decoderSpecific;
};

// Nothing for an unknown codec, or parameters that are cut short or make no sense.
std::optional<TrackSetup> ParseTrackSetup(uint32_t codec, ByteView parameters);

// The content of an avcC box (ISO/IEC 14496-15), from parameter sets behind 16-bit lengths.
std::optional<std::vector<uint8_t>> BuildAvcConfiguration(ByteView profileAndLevel, ByteView records);

} // namespace isom
} // namespace korvane
