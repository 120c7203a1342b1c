/*
 * Builds MPEG-4 headers and planes bit by bit from a seeded random generator. Plane writes the
 * plane header and cuts the picture into packets, Packet orders the parts of its macroblocks, and
 * RandomMacroblock draws those parts, calling Coefficients for the coded blocks. The methods share
 * the generator, the tick count and the running quantiser, so the content depends on the order of
 * calls. Planes fit only headers written with the same tools.
 */
#include "codecs/video/mpeg4_writer.h"

#include "codecs/video/h263/code_words.h"
#include "codecs/video/mpeg4/code_words.h"

namespace korvane::test {
namespace {

using namespace video;

// The order matters: a predicted plane draws from the whole list, an intra plane from kIntra and
// the one after it.
enum Type { kInter, kInterQuant, kInter4V, kIntra, kIntraQuant, kNotCoded };

// Low, so that random levels stay far from overflow.
constexpr int kQuantiser = 3;

BitString CodeOf(std::span<const ValueCode> codes, int value)
{
    // The result of the search is used unchecked, so the value must be in the table.
    const ValueCode& code = *std::ranges::find(codes, value, &ValueCode::value);
    return BitString{}.Put(code.length, code.bits);
}

} // namespace

BitString Mpeg4Writer::Headers(std::string_view modeText) const
{
    return SequenceHeader(modeText).Put(LayerHeader({{"width", 16 * tools_.columns},
                                                     {"height", 16 * tools_.rows},
                                                     {"resyncDisable", tools_.packetLength == 0},
                                                     {"partitioned", tools_.partitioned},
                                                     {"reversible", tools_.reversible}}));
}

BitString Mpeg4Writer::Time() const
{
    // The first two bits are a 0, for no whole second passed, and a marker bit. The ticks are
    // never reduced and have to fit five bits, which limits how many planes one writer can
    // produce.
    return BitString{}.Put(2, 1).Put(5, ticks_).Put(1, 1);
}

BitString Mpeg4Writer::Coefficients(bool intra, int first)
{
    BitString out;
    // Events are drawn until one fits, and a rejected draw writes nothing. An event that is not
    // the last may reach position 62 at most, which leaves 63 free for the last one.
    for (int index = first;;) {
        BitString code;
        RunLevel event;
        if (!tools_.reversible) {
            const CoefficientCode& listed = (intra ? kIntraCoefficientCodes : kInterCoefficientCodes)[Random(102)];
            code.Put(listed.length, listed.bits);
            event = listed.event;
        } else if (Random(12) != 0) {
            const ReversibleCode& listed = kReversibleCodes[Random(std::size(kReversibleCodes))];
            code.Put(listed.length, listed.bits);
            event = intra ? listed.intra : listed.inter;
        } else {
            // About one event in twelve uses the escape form, which spells out run and level. Its
            // sign follows the closing five bits, just as it follows a listed code, so one line
            // below writes it for all forms.
            event = {Random(2), Random(50), 28 + Random(8)};
            code.Put(5, 1).Put(1, event.last).Put(6, event.run).Put(1, 1).Put(11, event.level).Put(5, 0b10000);
        }
        // An intra DC must not wander out of the range of samples.
        if (index + event.run > 62 + event.last || (intra && index + event.run == 0 && event.level > 3))
            continue;
        out.Put(code).Put(1, Random(2));
        index += event.run + 1;
        if (event.last)
            return out;
    }
}

Mpeg4Writer::Macroblock Mpeg4Writer::RandomMacroblock(bool predicted)
{
    Macroblock out;
    const int type = predicted ? Random(kNotCoded + 1) : kIntra + Random(2), pattern = Random(64);
    const bool intra = type == kIntra || type == kIntraQuant;
    const auto mcbpc = predicted ? std::span<const ValueCode>{kInterMcbpcCodes} : kIntraMcbpcCodes;
    if (tools_.stuffing && Random(8) == 0)
        out.type.Put(predicted, 0).Put(CodeOf(mcbpc, kMcbpcStuffing));
    // A bool serves as the bit count here, so an intra plane writes no bit for not coded. The AC
    // prediction bit below is likewise written for intra macroblocks only.
    out.type.Put(predicted, type == kNotCoded);
    if (type == kNotCoded)
        return out;
    out.type.Put(CodeOf(mcbpc, Mcbpc(type, pattern % 4)));
    // Inter macroblocks store the luma pattern inverted. Pattern 45 splits into luma 11 and chroma
    // 1, and an inter macroblock then codes 15 - 11 = 4.
    out.pattern.Put(intra, Random(2)).Put(CodeOf(kCbpyCodes, intra ? pattern / 4 : 15 - pattern / 4));
    if (type == kInterQuant || type == kIntraQuant) {
        // The quantiser steps up when below 3 and down otherwise, by 1 or 2, so it stays between 1
        // and 4 and never reaches an invalid 0.
        const int size = Random(2), up = quantiser_ < kQuantiser;
        out.dquant.Put(1, up).Put(1, size);
        quantiser_ += up ? size + 1 : -size - 1;
    }
    for (int component = 0; component < (intra ? 0 : type == kInter4V ? 8 : 2); ++component) {
        // Codes run from -32 to 31. A code of zero has no extra bits, the others have fcode - 1 of
        // them.
        const int code = Random(64) - 32;
        out.vectors.Put(CodeOf(kMotionCodes, code)).Put(code != 0 ? tools_.fcode - 1 : 0, random_());
    }
    for (int block = 0; block < 6; ++block) {
        const bool dcApart = intra && !tools_.dcAsCoefficient;
        if (const int size = Random(3); dcApart)
            out.dc[block].Put(CodeOf(block < 4 ? kLumaDcSizeCodes : kChromaDcSizeCodes, size)).Put(size, random_());
        // With the DC coded apart, true becomes 1 and the coefficients start after it. Otherwise
        // they start at 0 and include the DC.
        if (pattern & (32 >> block))
            out.ac[block] = Coefficients(intra, dcApart);
    }
    return out;
}

BitString Mpeg4Writer::Packet(bool predicted, int macroblocks)
{
    // Each packet starts from the quantiser that Plane writes in front of it, whatever the changes
    // in the previous packet led to.
    quantiser_ = kQuantiser;
    BitString first, second, texture;
    for (int i = 0; i < macroblocks; ++i) {
        const Macroblock mb = RandomMacroblock(predicted);
        if (!tools_.partitioned) {
            first.Put(mb.type).Put(mb.pattern).Put(mb.dquant).Put(mb.vectors);
            for (int block = 0; block < 6; ++block)
                first.Put(mb.dc[block]).Put(mb.ac[block]);
            continue;
        }
        first.Put(mb.type).Put(mb.vectors);
        second.Put(mb.pattern);
        // The quantiser change and the DC belong to the second partition of a predicted plane but
        // to the first of an intra plane. The AC coefficients come last in both.
        BitString& levels = (predicted ? second : first).Put(mb.dquant);
        for (int block = 0; block < 6; ++block) {
            levels.Put(mb.dc[block]);
            texture.Put(mb.ac[block]);
        }
    }
    // A marker closes the first partition: the 17-bit motion marker in predicted planes, the
    // 19-bit DC marker in intra planes.
    if (tools_.partitioned)
        predicted ? first.Put(17, 0x1F001) : first.Put(19, 0x6B001);
    return first.Put(second).Put(texture);
}

BitString Mpeg4Writer::Plane(bool predicted, int macroblocks, bool misnumbered)
{
    const int count = tools_.columns * tools_.rows, end = macroblocks < 0 ? count : macroblocks;
    const int length = tools_.packetLength != 0 ? tools_.packetLength : count;
    // Threshold 7 tells the decoder to expect the intra DC among the coefficients, matching what
    // RandomMacroblock writes.
    const unsigned threshold = tools_.dcAsCoefficient ? 7 : 0, fcodeBits = predicted ? 3 : 0;
    ++ticks_;
    BitString out;
    // The rounding bit exists only in predicted planes and takes the lowest bit of the tick count,
    // so it alternates from plane to plane.
    out.Put(32, 0x1B6).Put(2, predicted).Put(Time()).Put(1, 1).Put(predicted, ticks_).Put(3, threshold);
    out.Put(5, kQuantiser).Put(fcodeBits, tools_.fcode);
    for (int number = 0; number < end; number += length) {
        if (number != 0) {
            // The first packet needs no header, as the plane's own serves. The macroblock number
            // takes just the bits that the last number needs: 7 for 99 macroblocks, since 98 is
            // below 128.
            out.Put(predicted ? 16 + tools_.fcode : 17, 1).Put(std::bit_width(count - 1u), number + misnumbered);
            out.Put(5, kQuantiser).Put(1, tools_.headerExtension);
            if (tools_.headerExtension)
                out.Put(Time()).Put(2, predicted).Put(3, threshold).Put(fcodeBits, tools_.fcode);
        }
        out.Put(Packet(predicted, std::min(length, end - number))).Stuff();
    }
    return out;
}

} // namespace korvane::test
