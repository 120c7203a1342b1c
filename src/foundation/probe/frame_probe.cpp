#include "foundation/probe/frame_probe.h"

#include <algorithm>
#include <new>

#include "foundation/base/bytes.h"
#include "foundation/bits/instance_memory.h"
#include "foundation/probe/h264_size.h"
#include "foundation/probe/jpeg_markers.h"
#include "foundation/probe/mp4v_syntax.h"

namespace korvane {

struct FrameProbe {
    FrameProbeType type;
    ByteView frame;
    void* allocation;
};

namespace {

constexpr uint32_t kMajorVersion = 1;

struct JpegSegment {
    uint8_t marker = 0;
    uint16_t payloadLength = 0;
};

// Reads the next segment's marker and length, and leaves `in` at its payload. Nothing at what is not a segment.
std::optional<JpegSegment> NextSegment(ByteReader& in)
{
    while (in.U8() == jpeg::kMarkerPrefix) {
        while (in.Peek() == jpeg::kMarkerPrefix)
            in.Skip(1);
        const uint8_t marker = in.U8();
        if (marker == jpeg::kSoi)
            continue;
        const uint16_t length = in.U16BE();
        if (length < sizeof length)
            return std::nullopt;
        return JpegSegment{marker, static_cast<uint16_t>(length - sizeof length)};
    }
    return std::nullopt;
}

std::optional<PictureSize> ProbeJpeg(ByteView frame)
{
    ByteReader in{frame};
    for (auto segment = NextSegment(in); segment && segment->marker != jpeg::kSos; segment = NextSegment(in)) {
        if (segment->marker == jpeg::kSof0) {
            in.Skip(1); // precision
            const uint32_t height = in.U16BE();
            const uint32_t width = in.U16BE();
            return width != 0 && height != 0 ? std::optional{PictureSize{width, height}} : std::nullopt;
        }
        in.Skip(segment->payloadLength);
    }
    return std::nullopt;
}

// The headers up to the first scan's, after which `in` stands.
bool SkipToScan(ByteReader& in)
{
    for (auto segment = NextSegment(in); segment && segment->marker != jpeg::kEoi; segment = NextSegment(in)) {
        in.Skip(segment->payloadLength);
        if (segment->marker == jpeg::kSos)
            return in.Ok();
    }
    return false;
}

std::optional<PictureSize> ProbeH263(ByteView frame, bool custom)
{
    BitReader in{frame};
    TH263PictureHeader header;
    if (!FindH263PictureStart(in) ||
        Failed(custom ? ReadH263CustomHeader(in, header) : ReadH263PictureType(in, header)))
        return std::nullopt;
    return custom ? H263CustomSize(header) : H263StandardSize(header.sourceFormat);
}

// The first layer header's, as far as the picture size.
Result ReadMpeg4Layer(ByteView frame, TMp4VObjectLayer& layer)
{
    BitReader in{frame};
    while (!in.AtEnd() && !mp4v::IsLayerStartCode(in.Window()))
        in.Skip(8);
    in.Skip(32);
    const Result result = mp4v::ReadLayerSize(in, layer);
    return in.Ok() ? result : kFailed;
}

std::optional<PictureSize> ProbeMpeg4(ByteView frame)
{
    TMp4VObjectLayer layer;
    if (Failed(ReadMpeg4Layer(frame, layer)))
        return std::nullopt;
    return PictureSize{layer.width, layer.height};
}

} // namespace

std::optional<PictureSize> ProbePictureSize(FrameProbeType type, ByteView frame)
{
    switch (type) {
    case FrameProbeType::Jpeg: return ProbeJpeg(frame);
    case FrameProbeType::H263: return ProbeH263(frame, false);
    case FrameProbeType::H263Custom: return ProbeH263(frame, true);
    case FrameProbeType::Mpeg4: return ProbeMpeg4(frame);
    case FrameProbeType::H264: return ProbeH264Size(frame);
    }
    return std::nullopt;
}

bool HasEmptyPictureSize(FrameProbeType type, ByteView frame)
{
    TMp4VObjectLayer layer;
    return type == FrameProbeType::Mpeg4 && ReadMpeg4Layer(frame, layer) == kErrEmptyPicture;
}

// Coded data holds 0xFF only before a stuffed 0 or a restart marker (ITU-T T.81 B.1.1.5), so the end marker cannot
// be mistaken for data.
bool IsWholeJpeg(ByteView picture)
{
    ByteReader in{picture};
    if (in.Peek() != jpeg::kMarkerPrefix || !SkipToScan(in))
        return false;
    constexpr uint8_t kEnd[] = {jpeg::kMarkerPrefix, jpeg::kEoi};
    const ByteView rest = picture.subspan(in.Position());
    return std::search(rest.begin(), rest.end(), std::begin(kEnd), std::end(kEnd)) != rest.end();
}

uint32_t FrameProbe_GetMemorySize(const FrameProbeOptions*)
{
    return InstanceBlockSize(sizeof(FrameProbe));
}

Result FrameProbe_Initial(HFrameProbe* handle, const FrameProbeOptions* options)
{
    if (!handle || !options || !InterfaceVersionAccepted(options->version, kMajorVersion, 0))
        return kFailed;
    const InstanceMemory memory = InstanceMemory::Obtain(options->callerMemory, sizeof(FrameProbe));
    if (!memory.start)
        return kFailed;
    *handle = new (memory.start) FrameProbe{options->type, {}, memory.allocation};
    return kOk;
}

Result FrameProbe_SetOptions(HFrameProbe probe, const FrameProbeOption* option)
{
    if (!probe || !option || option->id != kFrameProbeOptionInput)
        return kFailed;
    probe->frame = {static_cast<const uint8_t*>(option->data), option->data ? option->length : 0};
    return probe->frame.size() == option->length ? kOk : kFailed;
}

Result FrameProbe_OneFrame(HFrameProbe probe, PictureSize* size)
{
    const auto found = probe && size ? ProbePictureSize(probe->type, probe->frame) : std::nullopt;
    if (!found)
        return kFailed;
    *size = *found;
    return kOk;
}

Result FrameProbe_Release(HFrameProbe* handle)
{
    if (!handle)
        return kFailed;
    if (*handle)
        std::free((*handle)->allocation);
    *handle = nullptr;
    return kOk;
}

} // namespace korvane
