#include "avsync/codec/picture_decoder.h"

#include "avsync/avsync_types.h"
#include "codecs/video/h263_decoder.h"
#include "codecs/video/jpeg_decoder.h"
#include "codecs/video/mp4v_decoder.h"
#include "foundation/base/bytes.h"
#include "foundation/probe/frame_probe.h"
#include "foundation/probe/jpeg_markers.h"

#include <algorithm>
#include <cstring>

namespace korvane {
namespace {

constexpr int kSizeUnit = 8;
constexpr int kMacroblock = 16;
constexpr uint32_t kRingSize = 0x100000;
constexpr Result kCodecPictureIncomplete = ResultCode(0x80010001);

// H.263 servers send one field of their larger pictures.
constexpr int kWidestWholePicture = 352;
constexpr int kPalField = 288;
constexpr int kNtscField = 240;
// Cameras of other codecs also send whole pictures of this width at those heights.
constexpr int kWholePictureWidth = 360;

// What H264DecLib.dll is created with.
struct H264DecInitOptions {
    uint32_t version = 1;
    uint32_t maxWidth = 0;
    uint32_t maxHeight = 0;
    uint32_t outputWidth = 0;
    uint32_t outputHeight = 0;
    uint8_t* outputY = nullptr;
    uint8_t* outputU = nullptr;
    uint8_t* outputV = nullptr;
};

// What a codec's OneFrame fills in, in room enough for any codec's record, a library's included.
class FrameRecord {
public:
    void* Room() { return words_.data(); }

    template <typename Record>
    Record As() const
    {
        static_assert(sizeof(Record) <= sizeof words_);
        Record record;
        std::memcpy(static_cast<void*>(&record), words_.data(), sizeof record);
        return record;
    }

private:
    std::array<uint32_t, 64> words_{};
};

// What the picture decoder needs of a frame record.
struct DecodedFrame {
    Size size;
    PictureFormat format = PictureFormat::Yuv420;
    bool pictureValid = true;
    bool stackedFields = false;
};

template <typename Record>
Size CodedSize(const Record& record)
{
    return {static_cast<int>(record.width), static_cast<int>(record.height)};
}

// The H.264 library's record is not read: its pictures have the stream's size.
DecodedFrame ReadFrameRecord(EMediaCodecId codec, const FrameRecord& record, Size streamSize)
{
    switch (codec) {
    case kCodecJpeg: {
        const auto jpeg = record.As<TJPEGDecFrameInfo>();
        const bool fullerChroma =
            jpeg.chromaFormat == ChromaSampling::Yuv422 || jpeg.chromaFormat == ChromaSampling::Yuv444;
        return {.size = CodedSize(jpeg),
                .format = fullerChroma ? static_cast<PictureFormat>(jpeg.chromaFormat) : PictureFormat::Yuv420,
                .stackedFields = jpeg.stackedFields != 0};
    }
    case kCodecMpeg4: {
        const auto mpeg4 = record.As<TMp4VDecFrameInfo>();
        return {.size = CodedSize(mpeg4),
                .pictureValid = mpeg4.pictureValid != 0,
                .stackedFields = mpeg4.stackedFields != 0};
    }
    case kCodecH263: {
        const auto h263 = record.As<TH263DecFrameInfo>();
        return {.size = CodedSize(h263), .pictureValid = h263.pictureValid != 0};
    }
    default: return {.size = streamSize};
    }
}

int WholeMacroblocks(int length)
{
    return (length + kMacroblock - 1) / kMacroblock * kMacroblock;
}

std::optional<VideoRow> RowOf(EMediaCodecId codec)
{
    switch (codec) {
    case kCodecJpeg: return VideoRow::Jpeg;
    case kCodecH263: return VideoRow::H263;
    case kCodecMpeg4: return VideoRow::Mpeg4;
    case kCodecH264: return VideoRow::H264;
    default: return std::nullopt;
    }
}

FrameProbeType ProbeType(EMediaCodecId codec, ByteView frame, bool standardH263)
{
    const bool shortHeader = frame.size() >= 3 && frame[0] == 0 && frame[1] == 0 && (frame[2] & 0xFC) == 0x80;
    switch (codec) {
    case kCodecJpeg: return FrameProbeType::Jpeg;
    case kCodecH263: return standardH263 ? FrameProbeType::H263 : FrameProbeType::H263Custom;
    case kCodecMpeg4: return shortHeader ? FrameProbeType::H263 : FrameProbeType::Mpeg4;
    default: return FrameProbeType::H264;
    }
}

std::optional<Size> AcceptedSize(PictureSize size, bool anySize)
{
    if (size.width == 0 || size.height == 0 || size.width > uint32_t{kLargestPicture.width} ||
        size.height > uint32_t{kLargestPicture.height})
        return std::nullopt;
    const Size accepted{static_cast<int>(size.width), static_cast<int>(size.height)};
    if (anySize)
        return Size{WholeMacroblocks(accepted.width), WholeMacroblocks(accepted.height)};
    return size.width % kSizeUnit || size.height % kSizeUnit ? std::nullopt : std::optional{accepted};
}

// JPEG may change its sampling from one picture to the next. Once a stream has needed room for 4:4:4 it keeps it, so
// that mixed pictures reopen the decoder once, not at every change.
// Nothing for a frame whose room cannot be known.
std::optional<PictureFormat> CodedRoom(EMediaCodecId codec, ByteView frame, PictureFormat open)
{
    if (codec != kCodecJpeg)
        return PictureFormat::Yuv420;
    const std::optional<PictureFormat> needed = JpegRoom(frame);
    if (needed == PictureFormat::None)
        return std::nullopt;
    if (open == PictureFormat::Yuv444)
        return open;
    return needed.value_or(open == PictureFormat::None ? PictureFormat::Yuv444 : open);
}

bool IsOneField(EMediaCodecId codec, const YuvPicture& picture, const DecodeSettings& settings)
{
    if (picture.width <= kWidestWholePicture || (picture.height != kPalField && picture.height != kNtscField))
        return false;
    return settings.fieldsInAnyCodec ? picture.width != kWholePictureWidth : codec == kCodecH263;
}

bool Allocate(MemBlock& memory, PictureFormat format, int width, int height, PixelBuffer& buffer)
{
    buffer = PixelBuffer::Packed(format, width, height);
    const bool reserved = memory.Reserve(buffer.Bytes());
    buffer.data = memory.Data();
    return reserved;
}

} // namespace

std::optional<PictureFormat> JpegRoom(ByteView frame)
{
    constexpr uint8_t kComponents = 3;
    constexpr std::array<uint8_t, kComponents> k420Factors{0x22, 0x11, 0x11};
    constexpr uint8_t kLargestFactor = 4;
    std::optional<PictureFormat> room;
    for (auto at = frame.begin(); (at = std::find(at, frame.end(), jpeg::kMarkerPrefix)) != frame.end(); ++at) {
        if (at + 1 == frame.end() || !jpeg::IsFrameHeader(at[1]))
            continue;
        ByteReader in{ByteView{at + 2, frame.end()}};
        in.Skip(2 + 5); // length, precision, height and width
        const uint8_t components = in.U8();
        if (!in.Ok())
            return PictureFormat::Yuv444; // cut short: no decoder reads more of it
        if (components != 1 && components != kComponents)
            return PictureFormat::None;
        bool is420 = components == kComponents;
        for (uint8_t component = 0; component < components; ++component) {
            in.Skip(1); // identifier
            const uint8_t factors = in.U8();
            in.Skip(1); // quantisation table
            const int horizontal = factors >> 4, vertical = factors & 0x0F;
            if (in.Ok() && (horizontal < 1 || horizontal > kLargestFactor || vertical < 1 || vertical > kLargestFactor))
                return PictureFormat::None;
            is420 = is420 && factors == k420Factors[component];
        }
        if (!is420 || !in.Ok())
            return PictureFormat::Yuv444;
        room = PictureFormat::Yuv420;
    }
    return room;
}

Result PictureDecoder::Decode(EMediaCodecId codec, bool keyFrame, ByteView frame, const DecodeSettings& settings)
{
    if (const Result result = Prepare(codec, keyFrame, frame, settings); Failed(result))
        return result;
    if (deblocking_ != settings.deblocking) {
        deblocking_ = settings.deblocking;
        const VideoCodecOption option = VideoOption(VideoOptionId::Deblocking, settings.deblocking);
        // A decoder without deblocking decodes without it.
        IgnoreResult(entry_.SetOptions(handle_, &option));
    }
    bool stackedFields = false;
    if (const Result result = RunCodec(frame, stackedFields); result != kOk)
        return result;

    // A step that cannot run leaves the picture as it was coded.
    picture_ = coded_;
    const bool oneField = IsOneField(codec, coded_, settings);
    if (oneField)
        DoubleLines();
    if (oneField || !settings.deinterlace || !Deinterlace(stackedFields, settings))
        CloseDeinterlacer();
    return kOk;
}

Result PictureDecoder::Prepare(EMediaCodecId codec, bool keyFrame, ByteView frame, const DecodeSettings& settings)
{
    const std::optional<VideoRow> row = RowOf(codec);
    if (!row)
        return kErrBadArgument;
    const CodecTables::LayeredRow& layers = Codecs().Video(*row);
    const TVideoDecoderEntry& entry = layers.library ? *layers.library : layers.builtIn;
    if (!entry.OneFrame)
        return kAvSyncErrNoDecoder;

    const std::optional<PictureFormat> coded =
        CodedRoom(codec, frame, codec == stream_.codec ? stream_.room : PictureFormat::None);
    if (!coded)
        return kFailed;
    const PictureFormat room = *coded;
    const auto probed =
        keyFrame ? ProbePictureSize(ProbeType(codec, frame, settings.standardH263), frame) : std::nullopt;
    if (!probed) {
        awaitingKeyFrame_ = awaitingKeyFrame_ && !keyFrame;
        if (codec != stream_.codec || awaitingKeyFrame_)
            return kFailed;
        Stream roomier = stream_;
        roomier.room = room;
        return roomier == stream_ ? kOk : Open(roomier, entry);
    }
    const std::optional<Size> size = AcceptedSize(*probed, settings.anySize);
    awaitingKeyFrame_ = !size;
    if (!size)
        return kFailed;
    const Stream stream{codec, *size, settings.standardH263, room};
    return stream == stream_ ? kOk : Open(stream, entry);
}

Result PictureDecoder::Open(const Stream& stream, const TVideoDecoderEntry& entry)
{
    Close();
    // The spare rows are for libraries.
    PixelBuffer planes;
    if (!Allocate(codedMemory_, stream.room, stream.size.width, WholeMacroblocks(stream.size.height) + 2, planes))
        return kErrOutOfMemory;
    coded_ = planes.Planes();
    entry_ = entry;

    VideoKernels* kernels = nullptr;
    if (entry.GetKernelTable && entry.GetKernelTable(&kernels, 0, 0) != kOk)
        return kErrOutOfMemory;
    if (const Result result = CreateInstance(stream, kernels); result != kOk) {
        handle_ = nullptr;
        if (kernels)
            entry.FreeKernelTable(&kernels);
        return Failed(result) ? result : kFailed;
    }
    stream_ = stream;
    return kOk;
}

Result PictureDecoder::CreateInstance(const Stream& stream, VideoKernels* kernels)
{
    const auto create = [&](auto options) {
        options.maxWidth = options.outputWidth = stream.size.width;
        options.maxHeight = options.outputHeight = stream.size.height;
        options.outputY = coded_.planes[0];
        options.outputU = coded_.planes[1];
        options.outputV = coded_.planes[2];
        return entry_.Initial(&handle_, &options);
    };
    switch (stream.codec) {
    case kCodecJpeg:
        return create(TJPEGDecInitOptions{.kernelTable = kernels,
                                          .userDataCapacity = static_cast<uint32_t>(userData_.size()),
                                          .ringSize = kRingSize,
                                          .outputOnDecode = 1,
                                          .userData = userData_.data()});
    case kCodecH263:
        return create(
            TH263DecInitOptions{.ringSize = kRingSize, .customFormats = !stream.standardH263, .outputOnDecode = 1});
    case kCodecMpeg4:
        return create(TMp4VDecInitOptions{.kernelTable = kernels, .ringSize = kRingSize, .outputOnDecode = 1});
    default: return create(H264DecInitOptions{});
    }
}

Result PictureDecoder::RunCodec(ByteView frame, bool& stackedFields)
{
    const VideoCodecOption input = VideoOption(VideoOptionId::Input, frame.data(), frame.size());
    FrameRecord record;
    Result result = entry_.SetOptions(handle_, &input);
    if (result == kOk)
        result = entry_.OneFrame(handle_, record.Room());
    if (result == kOk && stream_.codec == kCodecH264)
        result = entry_.GetDecFrame(handle_);
    if (result != kOk)
        return result == kCodecPictureIncomplete ? kAvSyncIncompletePicture : kAvSyncErrDecode;

    const DecodedFrame decoded = ReadFrameRecord(stream_.codec, record, stream_.size);
    stackedFields = decoded.stackedFields;
    if (!decoded.pictureValid)
        return kAvSyncErrNoPictureYet;
    const Size size = decoded.size;
    if (size.width < 2 || size.height < 2 || !stream_.size.Holds(size))
        return kAvSyncErrDecode;
    coded_.format = decoded.format;
    coded_.width = size.width & ~1;
    coded_.height = size.height & ~1;
    return kOk;
}

void PictureDecoder::DoubleLines()
{
    PixelBuffer doubled;
    if (Allocate(finishedMemory_, coded_.format, coded_.width, 2 * coded_.height, doubled) &&
        converter_.DoubleLines(coded_, doubled.Planes()) == kOk)
        picture_ = doubled.Planes();
}

bool PictureDecoder::Deinterlace(bool stackedFields, const DecodeSettings& settings)
{
    YuvPicture input = coded_;
    PixelBuffer buffer;
    if (input.format == PictureFormat::Yuv444) {
        if (!Allocate(reducedMemory_, PictureFormat::Yuv420, input.width, input.height, buffer) ||
            Failed(converter_.Convert(coded_, buffer)))
            return false;
        input = buffer.Planes();
    }
    if (!Allocate(finishedMemory_, input.format, input.width, input.height, buffer))
        return false;
    const YuvPicture output = buffer.Planes();

    const DeinterlacerKey key{
        {input.width, input.height}, input.pitch, input.format, stackedFields, settings.fieldOrder};
    if (!deinterlacer_ || key != deinterlacerKey_) {
        CloseDeinterlacer();
        deinterlacerKey_ = key;
        deinterlacerEntry_ = Codecs().deinterlacer;
        const TDeinterlacerInitOptions options{.inputStride = input.pitch,
                                               .outputStride = output.pitch,
                                               .width = input.width,
                                               .height = input.height,
                                               .fieldOrder = settings.fieldOrder,
                                               .layout =
                                                   stackedFields ? FieldLayout::Separate : FieldLayout::Interleaved,
                                               .inputFormat = input.format,
                                               .outputFormat = output.format,
                                               .output = output.planes};
        if (deinterlacerEntry_.Initial(&deinterlacer_, &options) != kOk) {
            deinterlacer_ = nullptr;
            return false;
        }
    }

    const auto setPlanes = [&](DeinterlacerOptionId id, const YuvPicture& planes) {
        const auto option = DeinterlacerOption::Planes(id, planes.planes);
        return deinterlacerEntry_.SetOptions(deinterlacer_, &option) == kOk;
    };
    const YuvPicture lowerHalf = input.Crop(0, input.height / 2, input.width, input.height / 2);
    DeinterlacerFrame frame{settings.method};
    if (!setPlanes(DeinterlacerOptionId::FirstField, input) ||
        (stackedFields && !setPlanes(DeinterlacerOptionId::SecondField, lowerHalf)) ||
        !setPlanes(DeinterlacerOptionId::Output, output) || deinterlacerEntry_.OneFrame(deinterlacer_, &frame) != kOk)
        return false;
    picture_ = output;
    return true;
}

void PictureDecoder::CloseDeinterlacer()
{
    if (deinterlacer_)
        // Clean-up: nobody is left to hear of a failure.
        IgnoreResult(deinterlacerEntry_.Release(&deinterlacer_));
    deinterlacer_ = nullptr;
}

void PictureDecoder::Close()
{
    if (handle_)
        // Clean-up: nobody is left to hear of a failure.
        IgnoreResult(entry_.Release(&handle_));
    handle_ = nullptr;
    CloseDeinterlacer();
    stream_ = {};
    deblocking_.reset();
    coded_ = picture_ = {};
    for (MemBlock* memory : {&codedMemory_, &reducedMemory_, &finishedMemory_})
        memory->Reset();
}

} // namespace korvane
