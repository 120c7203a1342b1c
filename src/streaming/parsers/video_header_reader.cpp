#include "streaming/parsers/video_header_reader.h"

#include "foundation/probe/h263_header.h"

#include <bit>

namespace korvane {
namespace {

constexpr uint32_t kMacroblockSide = 16;
constexpr uint32_t kShortHeaderTimeResolution = 30000;

VideoFrameType TypeOf(VopType type)
{
    if (type == VopType::Intra)
        return VideoFrameType::Intra;
    return type == VopType::Predicted ? VideoFrameType::Predicted : VideoFrameType::Other;
}

} // namespace

uint32_t VideoHeaderReader::MacroblockCount() const
{
    const auto blocks = [](uint32_t pixels) { return (pixels + kMacroblockSide - 1) / kMacroblockSide; };
    return blocks(size_.width) * blocks(size_.height);
}

void VideoHeaderReader::SetFormat(PictureSize size, uint32_t timeResolution)
{
    size_ = size;
    plane_.timeResolution = timeResolution;
    plane_.timeIncrementBits = layer_.timeIncrementBits;
    plane_.quantPrecision = layer_.quantPrecision;
    plane_.macroblockNumberBits = std::bit_width(MacroblockCount() - 1);
}

// A damaged header leaves the layer that was known before.
Result VideoHeaderReader::ReadLayer()
{
    TMp4VObjectSequence sequence;
    TMp4VObjectLayer layer;
    if (Failed(Mp4VHeader_ParseVOS(bits_.get(), &sequence)) || Failed(Mp4VHeader_ParseVOL(bits_.get(), &layer)))
        return kFailed;
    layer_ = layer;
    layerKnown_ = true;
    if (!layer.shortHeader)
        SetFormat({layer.width, layer.height}, layer.timeResolution);
    return kOk;
}

Result VideoHeaderReader::ReadShortHeaderPicture(VideoFrameType& type)
{
    TMp4VShortHeader header;
    if (Failed(Mp4VHeader_ParseShortHeader(bits_.get(), &header)))
        return kFailed;
    const auto size = H263StandardSize(header.sourceFormat);
    if (!size)
        return kFailed;
    SetFormat(*size, kShortHeaderTimeResolution);
    type = TypeOf(header.codingType);
    return kOk;
}

Result VideoHeaderReader::ReadPlane(VideoFrameType& type)
{
    bool hasGroup = false;
    if (Failed(Mp4VHeader_FindGOVOrVOP(bits_.get())) || Failed(Mp4VHeader_ParseGOV(bits_.get(), &hasGroup)) ||
        Failed(Mp4VHeader_ParseVOP(bits_.get(), &plane_)))
        return kFailed;
    type = plane_.present ? TypeOf(plane_.codingType) : VideoFrameType::Other;
    return kOk;
}

Result VideoHeaderReader::GetFrameType(ByteView frame, VideoFrameType* type)
{
    if (!type)
        return kFailed;
    *type = VideoFrameType::Unknown;
    const TGBEngineOptions options{.retryCount = 1};
    if (!bits_ && Failed(GBEngine_Initial(bits_.put(), &options)))
        return kFailed;
    if (Failed(GBEngine_SetBuffer(bits_.get(), frame.data(), static_cast<uint32_t>(frame.size()))) ||
        Failed(GBEngine_Start(bits_.get())))
        return kFailed;

    if (!layerKnown_ || Mp4VHeader_IsVOS(bits_.get())) {
        if (Failed(ReadLayer()))
            return kFailed;
        if (!layer_.shortHeader)
            *type = VideoFrameType::HeadersOnly;
    }
    return layer_.shortHeader ? ReadShortHeaderPicture(*type) : ReadPlane(*type);
}

} // namespace korvane
