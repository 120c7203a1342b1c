/*
 * Connects the public H263Dec functions to a decoder for baseline H.263 pictures. The functions
 * pass handles and options on to VideoDecoder, while H263Decoder supplies the steps particular to
 * this format. Decode reads the header, sets up for a new picture size if needed and hands the
 * macroblocks to DecodeH263Picture; Conclude finishes the header only for a picture that was
 * decoded. The header is kept from one picture to the next.
 */
#include "codecs/video/h263_decoder.h"

#include "codecs/video/h263/motion_decoder.h"
#include "codecs/video/h263/picture_layer.h"

namespace korvane {
namespace {

using namespace video;

constexpr uint32_t kAnyMinorVersion = 0xFF;

class H263Decoder final : public MotionDecoder {
public:
    using Buffers = Reconstructor::Buffers;

    H263Decoder(const DecoderSettings& settings, const Buffers& buffers) : MotionDecoder(settings, buffers)
    {
        // A picture that leaves the extended size out has the last one given.
        header_.extendedSize = 0;
    }

    void Describe(TH263DecFrameInfo& info) const
    {
        DescribePicture(info);
        info.timeResolution = kH263TicksPerSecond;
    }

private:
    std::optional<PictureSize> ReadHeader(BitReader& in)
    {
        if (!FindH263PictureStart(in))
            return std::nullopt;
        // The setting, not the stream, decides which kind of header is expected.
        if (settings_.customFormats)
            return Failed(ReadH263CustomHeader(in, header_)) ? std::nullopt : H263CustomSize(header_);
        // The standard's quantisers run from 1 to 31, so 0 counts as a failed header.
        if (Failed(ReadH263StandardHeader(in, header_, settings_.userData)) || header_.quantiser == 0)
            return std::nullopt;
        return H263StandardSize(header_.sourceFormat);
    }

    bool Decode(BitReader& in) override
    {
        const auto size = ReadHeader(in);
        // SetUp runs only when it is due or the size has changed, and not at all for a header that
        // could not be read.
        if (!size || ((needsSetUp_ || !HasSize(*size)) && !SetUp(*size)))
            return false;
        // Baseline vectors stay within the picture, so the reference is not padded for them.
        return DecodeH263Picture(in, header_, VectorRange::InsidePicture, picture_);
    }

    void Conclude(bool decoded) override
    {
        if (decoded)
            FinishH263Picture(header_);
    }

    TH263PictureHeader header_;
};

} // namespace

uint32_t H263Dec_GetMemorySize(const TH263DecInitOptions* options)
{
    return VideoDecoder::MemorySize<H263Decoder>(options);
}

Result H263Dec_Initial(HVideoDecoder* handle, const TH263DecInitOptions* options)
{
    // The null test has to come first, as the version is read through the pointer.
    if (!options || !InterfaceVersionAccepted(options->version, kH263DecVersion, kAnyMinorVersion))
        return kFailed;
    auto settings = MotionDecoder::SettingsFrom(*options, BestKernels());
    // Any non-zero value makes ReadHeader expect the servers' own header.
    settings.customFormats = options->customFormats != 0;
    return VideoDecoder::Create<H263Decoder>(handle, *options, settings, nullptr);
}

Result H263Dec_OneFrame(HVideoDecoder decoder, TH263DecFrameInfo* info)
{
    return VideoDecoder::OneFrame<H263Decoder>(decoder, info);
}

Result H263Dec_GetDecFrame(HVideoDecoder decoder)
{
    return VideoDecoder::GetDecFrame(decoder);
}

Result H263Dec_SetOptions(HVideoDecoder decoder, const TH263DecOption* option)
{
    return VideoDecoder::SetOptions(decoder, option);
}

Result H263Dec_Release(HVideoDecoder* handle)
{
    return VideoDecoder::Release(handle);
}

Result H263Dec_GetInfo(const TH263DecFrameInfo* info, uint16_t* width, uint16_t* height, uint32_t* valid,
                       uint32_t* stackedFields, uint32_t* interlaced)
{
    return ReportPicture(info, width, height, valid, stackedFields, interlaced);
}

} // namespace korvane
