/*
 * Parses the header of a plane and the shorter ones of its video packets into one PlaneHeader.
 * Read must come first, since ReadPacket relies on the type and marker length it leaves.
 */
#include "codecs/video/mpeg4/plane_header.h"

namespace korvane::video {
namespace {

bool ReadTime(BitReader& in, const TMp4VObjectLayer& layer, uint32_t& seconds, uint32_t& ticks)
{
    seconds = mp4v::ReadElapsedSeconds(in);
    if (!in.Flag())
        return false;
    ticks = in.Read(mp4v::CodedIncrementBits(layer));
    return ticks <= layer.timeResolution && in.Flag();
}

// A DC is coded apart while the quantiser is below the threshold: index 3 gives 17, so 16 is apart
// and 17 is not. The first entry, 32, is above every quantiser, and the last, 1, is above none.
int ReadDcThreshold(BitReader& in)
{
    static constexpr int kThresholds[] = {32, 13, 15, 17, 19, 21, 23, 1};
    return kThresholds[in.Read(3)];
}

unsigned ReadFcode(BitReader& in, VopType type)
{
    return type == VopType::Predicted ? in.Read(3) : 1;
}

} // namespace

bool PlaneHeader::Read(BitReader& in, const TMp4VObjectLayer& layer)
{
    if (!in.Accept(32, mp4v::kPlaneStartCode))
        return false;
    type = static_cast<VopType>(in.Read(2));
    if (type > VopType::Predicted || !ReadTime(in, layer, elapsedSeconds, ticks))
        return false;
    coded = in.Flag();
    // The fields below keep their earlier values.
    if (!coded) {
        type = VopType::Predicted;
        return true;
    }
    rounding = type == VopType::Predicted && in.Flag();
    dcApartBelow = ReadDcThreshold(in);
    quantiser = static_cast<int>(in.Read(mp4v::kQuantiserBits));
    fcode = ReadFcode(in, type);
    // An fcode of 2 gives 18 bits: 17 zeros and a one.
    resyncMarkerBits = 16 + fcode;
    return quantiser != 0 && fcode != 0;
}

bool PlaneHeader::ReadPacket(BitReader& in, const TMp4VObjectLayer& layer, int number, int count)
{
    mp4v::NextStartCode(in);
    in.Skip(resyncMarkerBits);
    // The number takes just the bits the last macroblock needs: 7 for 99 macroblocks, as 98 is
    // below 128.
    if (!in.Accept(static_cast<unsigned>(std::bit_width(static_cast<unsigned>(count - 1))),
                   static_cast<uint32_t>(number)))
        return false;
    quantiser = static_cast<int>(in.Read(mp4v::kQuantiserBits));
    // The repeated time is parsed but dropped.
    if (in.Flag()) { // an extension repeats the plane's header
        uint32_t repeatedSeconds = 0, repeatedTicks = 0;
        if (!ReadTime(in, layer, repeatedSeconds, repeatedTicks) || !in.Accept(2, static_cast<uint32_t>(type)))
            return false;
        dcApartBelow = ReadDcThreshold(in);
        fcode = ReadFcode(in, type);
    }
    return quantiser != 0 && fcode != 0;
}

} // namespace korvane::video
