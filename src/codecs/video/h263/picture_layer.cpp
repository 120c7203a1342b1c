/*
 * Decodes one H.263 picture without optional modes, row by row, and hands its blocks to the
 * reconstructor. Each row may begin with a group header; each macroblock then yields its type,
 * pattern, quantiser, vectors and coefficients in stream order. The running quantiser and the
 * segment number carry over from one macroblock to the next. The first failure ends the picture
 * and returns false.
 */
#include "codecs/video/h263/picture_layer.h"

#include "codecs/video/common/scans.h"
#include "codecs/video/h263/coefficients.h"

namespace korvane::video {
namespace {

constexpr unsigned kGroupStartCodeBits = 17;

constexpr BlockSyntax kSyntax{kInterCoefficients, Escapes::H263};

class PictureLayer {
public:
    PictureLayer(BitReader& in, const TH263PictureHeader& header, Reconstructor& picture)
        : in_(in),
          picture_(picture),
          predicted_(header.codingType == VopType::Predicted),
          quantiser_(static_cast<int>(header.quantiser))
    {}

    bool Decode()
    {
        for (int row = 0; row < picture_.Rows(); ++row) {
            if (!ReadGroupHeader())
                return false;
            for (int column = 0; column < picture_.Columns(); ++column) {
                if (!DecodeMacroblock(picture_.Seek(column, row)) || !in_.Ok())
                    return false;
            }
        }
        return true;
    }

private:
    // A header may stand in front of any row. Its number is not checked, so groups of two and four rows work too.
    bool ReadGroupHeader()
    {
        if (in_.Peek(kGroupStartCodeBits - 1) != 0)
            return true;
        // A seventeenth zero means that zero bits fill up the byte before the start code;
        // otherwise the code begins right here.
        if (in_.Peek(kGroupStartCodeBits) == 0)
            in_.Align();
        if (!in_.Accept(kGroupStartCodeBits, 1))
            return false;
        in_.Skip(5 + 2); // group number, frame identifier
        quantiser_ = static_cast<int>(in_.Read(5));
        // A new number cuts vector prediction off from the rows above the header.
        ++segment_;
        // Zero must not get through, since ReadCoefficients takes it as kRawLevels and would leave
        // levels undequantised.
        return quantiser_ != 0;
    }

    bool DecodeMacroblock(Macroblock& macroblock)
    {
        macroblock.segment = segment_;
        // Four vectors are refused, so ReadVectors reads at most one here.
        if (!ReadType(in_, predicted_, macroblock) || macroblock.type == MacroblockType::Inter4V)
            return false;
        if (!macroblock.coded) {
            picture_.CopyReference();
            return true;
        }
        if (!ReadLumaPattern(in_, macroblock))
            return false;
        ReadQuantiser(in_, macroblock, quantiser_);
        return macroblock.IsIntra() ? DecodeIntra(macroblock) : DecodeInter(macroblock);
    }

    bool DecodeIntra(const Macroblock& macroblock)
    {
        for (int index = 0; index < kBlocks; ++index) {
            CoefficientBlock& block = picture_.Block(index);
            const uint32_t dc = in_.Read(8); // 128 could be mistaken for part of a start code, so 255 stands for it
            // DC is sent even for blocks without other coefficients, which is why those start at
            // position 1. A code of 100 gives 800, and 255 gives 1024.
            block.at[0] = static_cast<int16_t>(8 * (dc == 255 ? 128 : dc));
            if (macroblock.HasCoefficients(index) && !ReadCoefficients(in_, kSyntax, kZigzagScan, 1, quantiser_, block))
                return false;
        }
        picture_.StoreIntra();
        return true;
    }

    bool DecodeInter(Macroblock& macroblock)
    {
        // The vector precedes the coefficients in the stream, so it must be read first. An fcode
        // of 1 keeps components within -32 to 31 half samples.
        return ReadVectors(in_, picture_.Grid(), macroblock, 1) &&
               picture_.DecodeInter(macroblock, [&](CoefficientBlock& block) {
                   return ReadCoefficients(in_, kSyntax, kZigzagScan, 0, quantiser_, block);
               });
    }

    BitReader& in_;
    Reconstructor& picture_;
    bool predicted_;
    int quantiser_;
    // Starts at 0 and so differs from kBorderSegment.
    int32_t segment_ = 0;
};

} // namespace

bool DecodeH263Picture(BitReader& in, const TH263PictureHeader& header, VectorRange range, Reconstructor& picture)
{
    if (header.optionalModes != 0)
        return false;
    // Vectors may reach outside the reference in this range, so its border has to be filled before
    // decoding begins.
    if (header.codingType == VopType::Predicted && range == VectorRange::IntoBorder)
        picture.PadReference();
    picture.StartPicture(range, 0);
    if (!PictureLayer{in, header, picture}.Decode())
        return false;
    // After success the reader stands on a byte boundary; after a failure it stays where decoding
    // stopped.
    in.Align();
    return true;
}

} // namespace korvane::video
