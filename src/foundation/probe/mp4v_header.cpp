#include "foundation/probe/mp4v_header.h"

#include "foundation/probe/mp4v_syntax.h"

namespace korvane {
namespace {

// Runs `parse(cursor, discardedUserData)` at the engine's position. Running out of data outranks whatever the zeros
// beyond the end made of the fields.
template <class Parse>
Result ParseAt(HGBEngine reader, Parse parse)
{
    if (!reader)
        return kFailed;
    BitReader in = GBEngine_Borrow(reader);
    TVideoDecUserData discarded;
    const Result result = parse(in, discarded);
    return Failed(GBEngine_Resume(reader, in)) ? kFailed : result;
}

Result ReadPlane(BitReader& in, TMp4VObjectPlane& plane)
{
    constexpr uint32_t kLongestField = 32;
    plane.present = in.Accept(32, mp4v::kPlaneStartCode);
    if (!plane.present)
        return kOk;
    plane.codingType = static_cast<VopType>(in.Read(2));
    if (plane.codingType == VopType::Sprite || plane.timeIncrementBits > kLongestField ||
        plane.quantPrecision > kLongestField)
        return kFailed;
    mp4v::ReadElapsedSeconds(in);
    if (!in.Flag())
        return kErrMissingMarker;
    if (plane.timeIncrementBits == 0)
        in.Accept(1, 0); // at one tick a second the increment still takes a bit
    in.Skip(plane.timeIncrementBits);
    if (!in.Flag())
        return kErrMissingMarker;

    plane.coded = in.Flag();
    if (!plane.coded) {
        plane.codingType = VopType::Predicted;
        return kOk;
    }
    if (plane.codingType == VopType::Predicted)
        in.Skip(1);                    // vop_rounding_type
    in.Skip(3 + plane.quantPrecision); // intra_dc_vlc_thr, vop_quant
    if (plane.codingType != VopType::Intra)
        in.Skip(3); // vop_fcode_forward
    return kOk;
}

} // namespace

bool Mp4VHeader_IsVOS(HGBEngine reader)
{
    return GBEngine_ShowBits(reader) == mp4v::kSequenceStartCode;
}

Result Mp4VHeader_SkipUserData(HGBEngine reader)
{
    return ParseAt(reader, [](BitReader& in, auto& data) { return mp4v::ReadUserData(in, data) ? kOk : kFailed; });
}

Result Mp4VHeader_NextStartCode(HGBEngine reader)
{
    return ParseAt(reader, [](BitReader& in, auto&) {
        mp4v::NextStartCode(in);
        return kOk;
    });
}

Result Mp4VHeader_ParseVOS(HGBEngine reader, TMp4VObjectSequence* sequence)
{
    return ParseAt(reader, [&](BitReader& in, auto& data) {
        bool present = false;
        return sequence ? mp4v::ReadSequence(in, *sequence, present, data, data) : kFailed;
    });
}

Result Mp4VHeader_ParseVOL(HGBEngine reader, TMp4VObjectLayer* layer)
{
    return ParseAt(reader,
                   [&](BitReader& in, auto& data) { return layer ? mp4v::ReadLayer(in, *layer, data) : kFailed; });
}

Result Mp4VHeader_FindGOVOrVOP(HGBEngine reader)
{
    return ParseAt(reader, [](BitReader& in, auto&) { return mp4v::FindGroupOrPlane(in) ? kOk : kFailed; });
}

Result Mp4VHeader_ParseGOV(HGBEngine reader, bool* present)
{
    if (!present)
        return kFailed;
    std::optional<uint32_t> seconds;
    const Result result =
        ParseAt(reader, [&](BitReader& in, auto& data) { return mp4v::ReadGroup(in, seconds, data); });
    *present = seconds.has_value();
    return result;
}

Result Mp4VHeader_ParseVOP(HGBEngine reader, TMp4VObjectPlane* plane)
{
    return ParseAt(reader, [&](BitReader& in, auto&) { return plane ? ReadPlane(in, *plane) : kFailed; });
}

Result Mp4VHeader_ParseShortHeader(HGBEngine reader, TMp4VShortHeader* header)
{
    if (!header)
        return kFailed;
    TH263PictureHeader picture;
    const Result result =
        ParseAt(reader, [&](BitReader& in, auto& data) { return mp4v::ReadShortHeader(in, picture, data); });
    if (!Failed(result))
        *header = {picture.codingType, picture.sourceFormat};
    return result;
}

} // namespace korvane
