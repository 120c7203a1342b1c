/*
 * Walks a plane's macroblocks in raster order, reading their syntax here and leaving the
 * coefficients to TextureDecoder. Without data partitioning each macroblock is read and
 * reconstructed at once; with it, a whole packet is read in three passes that follow the order of
 * its partitions. Both ways share the position, the running quantiser and the segment number,
 * which a packet header brings up to date between macroblocks.
 */
#include "codecs/video/mpeg4/plane_layer.h"

namespace korvane::video {
namespace {

struct Marker {
    unsigned length;
    uint32_t bits;
};
// These close the first partition of a packet, the DC marker in intra planes and the motion marker
// in predicted ones.
constexpr Marker kDcMarker{19, 0b110'1011'0000'0000'0001};
constexpr Marker kMotionMarker{17, 0b1'1111'0000'0000'0001};

// A macroblock's place in raster order.
struct Position {
    int columns;
    int number = 0;
    int column = 0;
    int row = 0;

    void Advance()
    {
        ++number;
        if (++column == columns) {
            column = 0;
            ++row;
        }
    }
};

class PlaneLayer {
public:
    PlaneLayer(BitReader& in, const TMp4VObjectLayer& layer, PlaneHeader& header, Reconstructor& picture,
               MacroblockEdges* edges)
        : in_(in),
          layer_(layer),
          header_(header),
          picture_(picture),
          texture_(in, picture, edges, layer.dataPartitioned, layer.reversibleVlc),
          predicted_(header.type == VopType::Predicted),
          next_{picture.Columns()},
          quantiser_(header.quantiser),
          packetOpening_(layer.resyncMarkers || layer.dataPartitioned)
    {}

    bool Decode()
    {
        while (next_.number < picture_.Count()) {
            // A packet header can stand before any macroblock, or before any partitioned packet,
            // so it is looked for on each turn.
            if (layer_.resyncMarkers && header_.AtPacket(in_) && !OpenPacket())
                return false;
            if (!(layer_.dataPartitioned ? DecodePartitionedPacket() : DecodeMacroblock()) || !in_.Ok())
                return false;
            if (AtEndOfPlane())
                return ConcealRest();
        }
        return true;
    }

private:
    Macroblock& At(const Position& position) const { return picture_.Grid().At(position.column, position.row); }

    bool OpenPacket()
    {
        if (!header_.ReadPacket(in_, layer_, next_.number, picture_.Count()))
            return false;
        // Intra prediction compares segments, so a new number keeps it from reaching back into the
        // packet before.
        ++segment_;
        quantiser_ = header_.quantiser;
        packetOpening_ = true;
        return true;
    }

    // A start code at the next byte boundary reads as 0x1xx, below 0x200. The bits before it must
    // also be stuffing. In an unpartitioned predicted plane a lone set bit is a whole skipped
    // macroblock, so there the full stuffing pattern is asked for; elsewhere a zero bit is enough.
    bool AtEndOfPlane() const
    {
        constexpr uint32_t kAboveStartCodes = 0x200;
        if (in_.AlignedWindow() >= kAboveStartCodes)
            return false;
        return predicted_ && !layer_.dataPartitioned ? in_.AtStuffing() : in_.Peek(1) == 0;
    }

    // An intra plane has no reference to copy from, so it passes only if its last macroblock has
    // been reached.
    bool ConcealRest()
    {
        for (; predicted_ && next_.number < picture_.Count(); next_.Advance()) {
            picture_.Seek(next_.column, next_.row);
            picture_.CopyReference();
        }
        return next_.number == picture_.Count();
    }

    // How the DC is coded follows the previous macroblock's quantiser; a packet's first macroblock goes by its own.
    void ReadQuantiserChange(Macroblock& macroblock)
    {
        const int previous = quantiser_;
        ReadQuantiser(in_, macroblock, quantiser_);
        // With a threshold of 13 and a change from 12 to 14, the DC is still coded apart because
        // 12 is below 13. In a packet's first macroblock the 14 counts, and it is not.
        macroblock.dcCodedApart = (packetOpening_ ? quantiser_ : previous) < header_.dcApartBelow;
        packetOpening_ = false;
    }

    bool ReadPattern(Macroblock& macroblock)
    {
        macroblock.acPrediction = macroblock.IsIntra() && in_.Flag();
        return ReadLumaPattern(in_, macroblock);
    }

    bool DecodeMacroblock()
    {
        const Position position = next_;
        next_.Advance();
        Macroblock& macroblock = At(position);
        macroblock.segment = segment_;
        // Most macroblocks of a predicted plane take this short way.
        if (predicted_ && ReadNotCoded(in_, macroblock)) {
            // A skipped macroblock uses up the packet's opening too: the next one goes by the
            // previous quantiser.
            ReadQuantiserChange(macroblock);
            picture_.Seek(position.column, position.row);
            picture_.CopyReference();
            return true;
        }
        if (!ReadType(in_, predicted_, macroblock) || (macroblock.coded && !ReadPattern(macroblock)))
            return false;
        ReadQuantiserChange(macroblock);
        return ReadVectors(in_, picture_.Grid(), macroblock, header_.fcode) &&
               texture_.Decode(position.column, position.row);
    }

    bool ReadQuantiserAndDc(Macroblock& macroblock)
    {
        ReadQuantiserChange(macroblock);
        // The six differences are kept in the macroblock, because the coefficients they belong to
        // come only in a later partition.
        for (int block = 0; block < kBlocks && macroblock.IsIntra() && macroblock.dcCodedApart; ++block) {
            if (!ReadDcDifference(in_, block, macroblock.dcDifferences[block]))
                return false;
        }
        return true;
    }

    // Moves `next_` behind the packet, whose length only the marker tells.
    bool ReadFirstPartition()
    {
        const Marker marker = predicted_ ? kMotionMarker : kDcMarker;
        // Stands in for a macroblock after the last one, so that stuffing can still be read there
        // while a real type code fails.
        Macroblock beyondPicture;
        do {
            Macroblock& macroblock = next_.number < picture_.Count() ? At(next_) : beyondPicture;
            const TypeCode code = ReadTypeOrStuffing(in_, predicted_, macroblock);
            // In a do-while loop this jumps to the condition, so the marker is looked for after
            // stuffing as well.
            if (code == TypeCode::Stuffing)
                continue;
            if (code == TypeCode::Invalid || &macroblock == &beyondPicture)
                return false;
            macroblock.segment = segment_;
            if (!(predicted_ ? ReadVectors(in_, picture_.Grid(), macroblock, header_.fcode)
                             : ReadQuantiserAndDc(macroblock)))
                return false;
            next_.Advance();
        } while (!in_.Accept(marker.length, marker.bits));
        return true;
    }

    bool DecodePartitionedPacket()
    {
        const Position first = next_;
        if (!ReadFirstPartition())
            return false;
        // The second partition: patterns, and in a predicted plane also quantisers and DCs, which
        // an intra plane had in its first.
        for (Position position = first; position.number < next_.number; position.Advance()) {
            Macroblock& macroblock = At(position);
            if (macroblock.coded && (!ReadPattern(macroblock) || (predicted_ && !ReadQuantiserAndDc(macroblock))))
                return false;
        }
        // A loop of its own, since the coefficients of the packet's first macroblock come behind
        // the patterns of its last.
        for (Position position = first; position.number < next_.number; position.Advance()) {
            if (!texture_.Decode(position.column, position.row))
                return false;
        }
        return true;
    }

    BitReader& in_;
    const TMp4VObjectLayer& layer_;
    PlaneHeader& header_;
    Reconstructor& picture_;
    TextureDecoder texture_;
    const bool predicted_;
    Position next_;
    int quantiser_;
    int32_t segment_ = 0;
    // Set until a packet's first macroblock has settled its quantiser. In a layer with neither
    // markers nor partitions it is never set, and the first macroblock compares the plane's
    // quantiser.
    bool packetOpening_;
};

} // namespace

bool DecodeMpeg4Plane(BitReader& in, const TMp4VObjectLayer& layer, PlaneHeader& header, Reconstructor& picture,
                      MacroblockEdges* edges)
{
    // Vectors may point into the border around the reference, so it has to be filled before the
    // first macroblock is predicted.
    if (header.type == VopType::Predicted)
        picture.PadReference();
    picture.StartPicture(VectorRange::IntoBorder, header.rounding);
    return PlaneLayer{in, layer, header, picture, edges}.Decode();
}

} // namespace korvane::video
