/*
 * Decodes one MPEG-4 plane or short-header picture a call, behind a set of handle-based functions.
 * Decode takes in sequence and layer headers where they occur, then follows one of two paths, each
 * of which checks the picture's format before it touches a macroblock. Conclude comes after it: it
 * moves the clock on by what the plane header said and finishes the picture only if decoding
 * succeeded. The headers last read are kept from frame to frame.
 */
#include "codecs/video/mp4v_decoder.h"

#include "codecs/video/h263/motion_decoder.h"
#include "codecs/video/h263/picture_layer.h"
#include "codecs/video/mpeg4/plane_layer.h"
#include "foundation/base/bytes.h"

namespace korvane {
namespace {

using namespace video;

constexpr uint32_t kMajorVersion = 5;
constexpr uint32_t kHighestMinorVersion = 1;

class Mpeg4Decoder final : public MotionDecoder {
public:
    struct Buffers : Reconstructor::Buffers {
        Buffers(Carver& carver, int width, int height)
            : Reconstructor::Buffers(carver, width, height),
              edges(carver.Take<MacroblockEdges>(TextureDecoder::EdgeEntries(width / kMacroblockSize)))
        {}
        MacroblockEdges* edges;
    };

    Mpeg4Decoder(const DecoderSettings& settings, const Buffers& buffers)
        : MotionDecoder(settings, buffers), edges_(buffers.edges)
    {}

    void Describe(TMp4VDecFrameInfo& info) const
    {
        DescribePicture(info);
        if (!layer_.shortHeader)
            info.timeResolution = layer_.timeResolution;
        info.codingType = layer_.shortHeader ? shortHeader_.codingType : plane_.type;
        info.stackedFields = StackedFields();
        info.interlaced = capture_.interlaced;
    }

private:
    bool Decode(BitReader& in) override
    {
        // Emptied first, so that a frame whose plane header is never read leaves the clock where
        // it was.
        planeSeconds_.reset();
        if (!ReadStreamHeaders(in)) {
            // No later picture can be decoded by headers that were refused, nor by the ones before them.
            needsSetUp_ = true;
            return false;
        }
        return layer_.shortHeader ? DecodeShortHeaderPicture(in) : DecodePlane(in);
    }

    bool ReadStreamHeaders(BitReader& in)
    {
        in.Align();
        const uint32_t code = in.Window();
        // A sequence or object start code leads to both headers, a layer start code to the layer
        // header alone. At other codes the layer read earlier stays in force, so a decoder still
        // to be set up can't go that way.
        if (needsSetUp_ || code == mp4v::kSequenceStartCode || mp4v::IsVideoObjectStartCode(code)) {
            if (!ReadSequence(in))
                return false;
        } else if (!mp4v::IsLayerStartCode(code)) {
            return true;
        }
        // Quarter-sample vectors are refused; a short-header layer is not asked about them.
        return !Failed(mp4v::ReadLayer(in, layer_, settings_.userData)) && in.Ok() &&
               (layer_.shortHeader || !layer_.quarterSample);
    }

    bool ReadSequence(BitReader& in)
    {
        TMp4VObjectSequence sequence;
        bool present = false;
        uint8_t text[kCaptureModeTextLength];
        TVideoDecUserData modeText{sizeof text, 0, text};
        if (Failed(mp4v::ReadSequence(in, sequence, present, modeText, settings_.userData)))
            return false;
        // A recognised mode replaces the capture flags. Other text only clears the field flag, and
        // text that fills the buffer, so may be cut short, changes nothing.
        if (const VideoCaptureMode mode = CaptureModeOf(AsText(modeText.Bytes())); mode != VideoCaptureMode::None)
            capture_ = CaptureFlags::Of(mode);
        else if (present && modeText.stored < sizeof text)
            capture_.fields = false;
        return true;
    }

    // Keeps the pictures and the clock while size and tick rate stay the same. A new tick rate
    // alone is enough to set up again and to count seconds from zero.
    bool EnsureFormat(PictureSize size, uint32_t timeResolution)
    {
        if (!needsSetUp_ && HasSize(size) && timeResolution == timeResolution_)
            return true;
        if (!SetUp(size))
            return false;
        picture_.ClearCurrent();
        timeResolution_ = timeResolution;
        secondsBase_ = 0;
        return true;
    }

    bool DecodeShortHeaderPicture(BitReader& in)
    {
        return !Failed(mp4v::ReadShortHeader(in, shortHeader_, settings_.userData)) && shortHeader_.quantiser != 0 &&
               EnsureFormat(*H263StandardSize(shortHeader_.sourceFormat), kH263TicksPerSecond) &&
               DecodeH263Picture(in, shortHeader_, VectorRange::IntoBorder, picture_);
    }

    bool DecodePlane(BitReader& in)
    {
        std::optional<uint32_t> groupSeconds;
        if (!EnsureFormat({layer_.width, layer_.height}, layer_.timeResolution) || !mp4v::FindGroupOrPlane(in) ||
            Failed(mp4v::ReadGroup(in, groupSeconds, settings_.userData)) || !plane_.Read(in, layer_) || !in.Ok())
            return false;
        // Stored before the macroblocks are decoded, so that Conclude has it even if they fail.
        // With a base of 12, no group header and 1 elapsed second this is 13; a group header at 40
        // would make it 41.
        planeSeconds_ = groupSeconds.value_or(secondsBase_) + plane_.elapsedSeconds;

        // An uncoded plane has no macroblocks to read: the reference is shown again, but the
        // plane's own time still counts.
        if (!plane_.coded)
            picture_.RepeatReference();
        else if (!DecodeMpeg4Plane(in, layer_, plane_, picture_, edges_))
            return false;
        if (!in.AtEnd()) // some servers leave the stuffing out
            mp4v::NextStartCode(in);
        return true;
    }

    void Conclude(bool decoded) override
    {
        // A damaged plane's header still tells how many seconds have passed.
        secondsBase_ = planeSeconds_.value_or(secondsBase_);
        if (!decoded)
            return;
        if (layer_.shortHeader)
            FinishH263Picture(shortHeader_);
        else
            FinishPicture({secondsBase_, plane_.ticks}, static_cast<uint32_t>(plane_.quantiser));
    }

    MacroblockEdges* edges_;
    TMp4VObjectLayer layer_;
    PlaneHeader plane_;
    TH263PictureHeader shortHeader_;
    // The tick rate of the last set-up; layer_ may already hold a newer one.
    uint32_t timeResolution_ = 0;
    // The seconds reached by the last plane, to which the next one adds its elapsed seconds.
    uint32_t secondsBase_ = 0;
    std::optional<uint32_t> planeSeconds_; // of the frame being decoded, once its header is read
};

} // namespace

Result Mp4VDec_GetKernelTable(TMp4VKernelTable** table, uint32_t forcePlain, uint32_t)
{
    return NewKernelTable(table, forcePlain != 0 ? kPlainKernels : BestKernels());
}

uint32_t Mp4VDec_GetMemorySize(const TMp4VDecInitOptions* options)
{
    return VideoDecoder::MemorySize<Mpeg4Decoder>(options);
}

Result Mp4VDec_Initial(HVideoDecoder* handle, const TMp4VDecInitOptions* options)
{
    if (!options || !options->kernelTable ||
        !InterfaceVersionAccepted(options->version, kMajorVersion, kHighestMinorVersion))
        return kFailed;
    auto settings = MotionDecoder::SettingsFrom(*options, *options->kernelTable);
    // Only the value 1 turns this on; 2 counts as off.
    settings.fieldInterleave = options->fieldInterleave == 1;
    return VideoDecoder::Create<Mpeg4Decoder>(handle, *options, settings, options->kernelTable);
}

Result Mp4VDec_OneFrame(HVideoDecoder decoder, TMp4VDecFrameInfo* info)
{
    return VideoDecoder::OneFrame<Mpeg4Decoder>(decoder, info);
}

Result Mp4VDec_GetDecFrame(HVideoDecoder decoder)
{
    return VideoDecoder::GetDecFrame(decoder);
}

Result Mp4VDec_SetOptions(HVideoDecoder decoder, const TMp4VDecOption* option)
{
    return VideoDecoder::SetOptions(decoder, option);
}

Result Mp4VDec_Release(HVideoDecoder* handle)
{
    return VideoDecoder::Release(handle);
}

Result Mp4VDec_GetInfo(const TMp4VDecFrameInfo* info, uint16_t* width, uint16_t* height, uint32_t* valid,
                       uint32_t* stackedFields, uint32_t* interlaced)
{
    return ReportPicture(info, width, height, valid, stackedFields, interlaced);
}

} // namespace korvane
