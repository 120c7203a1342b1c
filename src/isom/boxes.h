// The bytes around the samples: ISO/IEC 14496-12 and -14, and 3GPP TS 26.244. Pure functions.
#pragma once

#include "isom/track.h"

#include <array>

namespace korvane::isom {

inline constexpr uint32_t kMediaBoxOffset = 28;
inline constexpr uint32_t kFileHeaderSize = kMediaBoxOffset + 8;

struct MovieInfo {
    uint16_t language = 0;    // packed
    uint32_t createdAt = 0;   // seconds since 1970
    uint32_t clockOffset = 0; // the host's seconds minus the stream's, modulo 2^32
    bool mergeChunks = true;  // list neighbouring chunks of a track as one
};

uint16_t PackLanguage(std::string_view letters);

// ftyp, and the header of an mdat whose size is still 0.
std::array<uint8_t, kFileHeaderSize> ComposeFileHeader(bool is3gp);
// The skip boxes and the moov of the tracks that have samples in their index, of which there is at least one.
std::vector<uint8_t> ComposeTrailer(const Tracks& tracks, const MovieInfo& movie);
// The most that the trailer can take once the current chunks, and one sample more, are in the file.
uint64_t MaxTrailerSize(const Tracks& tracks);

} // namespace korvane::isom
