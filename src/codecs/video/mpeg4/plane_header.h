// The headers of an MPEG-4 video object plane and of the video packets inside it (ISO/IEC 14496-2 §6.2.5).
#pragma once

#include "foundation/probe/mp4v_syntax.h"

namespace korvane::video {

struct PlaneHeader {
    VopType type = VopType::Intra;
    uint32_t elapsedSeconds = 0;
    uint32_t ticks = 0;
    bool coded = false;
    int rounding = 0;
    unsigned resyncMarkerBits = 0;
    // A video packet may change these.
    int quantiser = 0;
    int dcApartBelow = 0; // the quantiser from which on an intra DC is coded like any coefficient
    unsigned fcode = 0;

    // Refuses bidirectional and sprite planes.
    bool Read(BitReader& in, const TMp4VObjectLayer& layer);

    bool AtPacket(const BitReader& in) const
    {
        return in.AtStuffing() && in.AlignedWindow() >> (32 - resyncMarkerBits) == 1;
    }

    // The packet must go on with macroblock `number` of `count`: lost macroblocks are not skipped.
    bool ReadPacket(BitReader& in, const TMp4VObjectLayer& layer, int number, int count);
};

} // namespace korvane::video
