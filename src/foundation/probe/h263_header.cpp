#include "foundation/probe/h263_header.h"

namespace korvane {
namespace {

constexpr PictureSize kStandardSizes[] = {{128, 96}, {176, 144}, {352, 288}, {704, 576}, {1408, 1152}};
constexpr PictureSize kCustomSizes[] = {{176, 120}, {176, 144}, {352, 288}, {352, 240}, {160, 120}, {320, 240}};
constexpr PictureSize kExtendedSizes[] = {{704, 480}, {704, 240}, {704, 576}, {704, 288}, {640, 480}, {640, 240}};

std::optional<PictureSize> Lookup(std::span<const PictureSize> table, uint32_t index)
{
    return index < table.size() ? std::optional{table[index]} : std::nullopt;
}

VopType ReadCodingType(BitReader& in)
{
    return in.Flag() ? VopType::Predicted : VopType::Intra;
}

// The servers' header announces each optional group of fields with seven bits.
bool GroupPresent(BitReader& in)
{
    return in.Read(7) >= 2;
}

} // namespace

std::optional<PictureSize> H263StandardSize(uint32_t sourceFormat)
{
    return Lookup(kStandardSizes, sourceFormat - 1);
}

std::optional<PictureSize> H263CustomSize(const TH263PictureHeader& header)
{
    if (header.sourceFormat != kH263ExtendedFormat)
        return Lookup(kCustomSizes, header.sourceFormat - 1);
    return header.extendedSize ? Lookup(kExtendedSizes, *header.extendedSize) : std::nullopt;
}

bool FindH263PictureStart(BitReader& in)
{
    for (in.Align(); !in.AtEnd(); in.Skip(8)) {
        if (in.Accept(kH263StartCodeBits, kH263PictureStartCode))
            return in.Ok();
    }
    in.Skip(kH263StartCodeBits);
    return false;
}

Result ReadH263PictureType(BitReader& in, TH263PictureHeader& header)
{
    header.temporalReference = in.Read(8);
    if (!in.Flag())
        return kErrMissingMarker;
    if (in.Flag()) // would be H.261
        return kFailed;
    in.Skip(3); // split screen, document camera, freeze release
    header.sourceFormat = in.Read(3);
    header.codingType = ReadCodingType(in);
    header.optionalModes = in.Read(4);
    return in.Ok() && H263StandardSize(header.sourceFormat) ? kOk : kFailed;
}

Result ReadH263StandardHeader(BitReader& in, TH263PictureHeader& header, TVideoDecUserData& userData)
{
    if (const Result result = ReadH263PictureType(in, header); Failed(result))
        return result;
    header.quantiser = in.Read(5);
    if (in.Flag()) // continuous presence multipoint
        return kFailed;
    while (in.Flag())
        userData.Append(static_cast<uint8_t>(in.Read(8)));
    return in.Ok() ? kOk : kFailed;
}

Result ReadH263CustomHeader(BitReader& in, TH263PictureHeader& header)
{
    constexpr int kPairGroups = 3;
    in.Skip(21 + 17);
    header.temporalReference = in.Read(8);
    in.Skip(8 + 5);
    header.sourceFormat = in.Read(3);
    header.codingType = ReadCodingType(in);
    in.Skip(4);
    header.quantiser = in.Read(5);
    in.Skip(2);
    while (in.Read(8) != 0) {
        // a text, ended by a zero byte
    }
    in.Skip(1);
    for (int group = 0; group < kPairGroups; ++group) {
        if (GroupPresent(in))
            in.Skip(2 * 18);
    }
    if (GroupPresent(in)) {
        in.Skip(12);
        if (header.sourceFormat == kH263ExtendedFormat)
            header.extendedSize = in.Peek(3);
        in.Skip(6 + 18);
    }
    return in.Ok() ? kOk : kFailed;
}

} // namespace korvane
