/*
 * Turns compressed frames into planar pictures in memory that the decoder owns. For each frame
 * Prepare finds the codec's row, the picture size and the chroma room, and reopens the codec when
 * any of these differs from stream_; RunCodec then writes into the planes that Open handed over,
 * described by coded_. picture_ starts as a view of coded_ and moves to finishedMemory_ only when
 * line doubling or deinterlacing has succeeded. Size and room must be settled before the codec
 * runs, because its planes are allocated from them.
 */
#include "avsync/codec/picture_decoder.h"

#include "avsync/avsync_types.h"
#include "foundation/base/bytes.h"
#include "foundation/packet/codec_table.h"
#include "foundation/probe/frame_probe.h"
#include "foundation/probe/jpeg_markers.h"

#include <algorithm>

namespace korvane {
namespace {

constexpr int kSizeUnit = 8;
constexpr int kMacroblock = 16;
constexpr Result kCodecPictureIncomplete = ResultCode(0x80010001);

// H.263 servers send one field of their larger pictures.
constexpr int kWidestWholePicture = 352;
constexpr int kPalField = 288;
constexpr int kNtscField = 240;
// Cameras of other codecs also send whole pictures of this width at those heights.
constexpr int kWholePictureWidth = 360;

// Rounds up: 1080 becomes 1095 / 16 * 16 = 1088, and 1088 stays 1088.
int WholeMacroblocks(int length)
{
    return (length + kMacroblock - 1) / kMacroblock * kMacroblock;
}

std::optional<VideoRow> RowOf(CodecId codec)
{
    const CodecRow* row = FindCodec(codec);
    return row ? row->videoRow : std::nullopt;
}

FrameProbeType ProbeType(CodecId codec, ByteView frame, bool standardH263)
{
    // An MPEG-4 stream may carry H.263 pictures in its short-header form. Their start code is 22
    // bits long, so the mask drops the two low bits of the third byte, which already belong to the
    // next field.
    const bool shortHeader = frame.size() >= 3 && frame[0] == 0 && frame[1] == 0 && (frame[2] & 0xFC) == 0x80;
    switch (codec) {
    case CodecId::Jpeg: return FrameProbeType::Jpeg;
    case CodecId::H263: return standardH263 ? FrameProbeType::H263 : FrameProbeType::H263Custom;
    case CodecId::Mpeg4: return shortHeader ? FrameProbeType::H263 : FrameProbeType::Mpeg4;
    default: return FrameProbeType::H264;
    }
}

// The limits are compared unsigned, before the casts, so that a huge coded size cannot turn into a
// negative int. With anySize, 100 x 60 becomes 112 x 64; without it the same picture is refused,
// because 100 % 8 is 4.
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
std::optional<PictureFormat> CodedRoom(CodecId codec, ByteView frame, PictureFormat open)
{
    if (codec != CodecId::Jpeg)
        return PictureFormat::Yuv420;
    const std::optional<PictureFormat> needed = JpegRoom(frame);
    if (needed == PictureFormat::None)
        return std::nullopt;
    if (open == PictureFormat::Yuv444)
        return open;
    // Without a frame header there is nothing to measure: an open JPEG stream keeps its room, and
    // with none open the larger 4:4:4 is taken.
    return needed.value_or(open == PictureFormat::None ? PictureFormat::Yuv444 : open);
}

// An H.263 picture of 704 x 288 is one field; 352 x 288 is not, being too narrow, nor is 704 x
// 576, whose height is neither field height. With fieldsInAnyCodec the codec no longer matters,
// but 360 x 288 is then a whole picture, even in H.263.
bool IsOneField(CodecId codec, const YuvPicture& picture, const DecodeSettings& settings)
{
    if (picture.width <= kWidestWholePicture || (picture.height != kPalField && picture.height != kNtscField))
        return false;
    return settings.fieldsInAnyCodec ? picture.width != kWholePictureWidth : codec == CodecId::H263;
}

// The buffer only borrows the block's storage, so it is good until the block is next reserved or
// reset. Its geometry is filled in even on failure; use it only after true.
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
    // The search moves on by one byte, not by segment length, so headers inside other segments are
    // found too, as are those after a run of prefix bytes.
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
            // A factor is judged only if it was really read; a header that ends early goes on to
            // the 4:4:4 answer below. Factors of 0x21, for example, split into 2 and 1, which is
            // in range but not 4:2:0.
            if (in.Ok() && (horizontal < 1 || horizontal > kLargestFactor || vertical < 1 || vertical > kLargestFactor))
                return PictureFormat::None;
            is420 = is420 && factors == k420Factors[component];
        }
        if (!is420 || !in.Ok())
            return PictureFormat::Yuv444;
        // A 4:2:0 header does not settle the matter, since a later one may still ask for more
        // room.
        room = PictureFormat::Yuv420;
    }
    return room;
}

Result PictureDecoder::Decode(CodecId codec, bool keyFrame, ByteView frame, const DecodeSettings& settings)
{
    if (const Result result = Prepare(codec, keyFrame, frame, settings); Failed(result))
        return result;
    // deblocking_ is empty after each reopening and then differs from both true and false, so a
    // new codec is told the setting before its first frame.
    if (deblocking_ != settings.deblocking) {
        deblocking_ = settings.deblocking;
        // A decoder without deblocking decodes without it.
        IgnoreResult(codec_->SetDeblocking(settings.deblocking));
    }
    bool stackedFields = false;
    if (const Result result = RunCodec(frame, stackedFields); result != kOk)
        return result;

    // A step that cannot run leaves the picture as it was coded.
    picture_ = coded_;
    const bool oneField = IsOneField(codec, coded_, settings);
    if (oneField)
        DoubleLines();
    // Deinterlace runs only for whole pictures with the setting on. When it is passed over or
    // fails, the deinterlacer is closed, and the next picture that needs one starts with a new
    // instance.
    if (oneField || !settings.deinterlace || !Deinterlace(stackedFields, settings))
        CloseDeinterlacer();
    return kOk;
}

Result PictureDecoder::Prepare(CodecId codec, bool keyFrame, ByteView frame, const DecodeSettings& settings)
{
    // A picture predicted from a refused key frame is refused with it; a key frame has a verdict of its own.
    const bool predictedFromRefused = refused_ && !keyFrame;
    // Set ahead of the checks, so that each early return up to the room check leaves the frame
    // refused. Once these are passed, the flag falls back to what the frame inherits.
    refused_ = true;
    const std::optional<VideoRow> row = RowOf(codec);
    if (!row)
        return kErrBadArgument;
    const CodecTables::LayeredRow& layers = Codecs().Video(*row);
    const TVideoDecoderEntry entry = layers.library ? layers.library : layers.builtIn;
    if (!entry)
        return kAvSyncErrNoDecoder;

    // Only a JPEG stream's own room may be carried on; after a change of codec, None says that
    // nothing is open yet.
    const std::optional<PictureFormat> coded =
        CodedRoom(codec, frame, codec == stream_.codec ? stream_.room : PictureFormat::None);
    if (!coded)
        return kFailed;
    refused_ = predictedFromRefused;
    const PictureFormat room = *coded;
    const FrameProbeType probeType = ProbeType(codec, frame, settings.standardH263);
    const auto probed = keyFrame ? ProbePictureSize(probeType, frame) : std::nullopt;
    // A key frame that states an empty size also bars the frames predicted from it: they fail
    // until a later key frame lifts the wait.
    if (!probed && keyFrame && HasEmptyPictureSize(probeType, frame)) {
        awaitingKeyFrame_ = refused_ = true;
        return kFailed;
    }
    if (!probed) {
        // A key frame whose size cannot be read ends the wait and is decoded at the size already
        // open. That needs an open stream of the same codec; otherwise there is no size to go by.
        awaitingKeyFrame_ = awaitingKeyFrame_ && !keyFrame;
        if (codec != stream_.codec || awaitingKeyFrame_)
            return kFailed;
        // The size stays, but a JPEG picture may need more room than the open stream has, as when
        // 4:4:4 follows 4:2:0; only then is the codec reopened here.
        Stream roomier = stream_;
        roomier.room = room;
        return roomier == stream_ ? kOk : Open(roomier, entry);
    }
    const std::optional<Size> size = AcceptedSize(*probed, settings.anySize);
    awaitingKeyFrame_ = !size;
    refused_ = !size;
    if (!size)
        return kFailed;
    const Stream stream{codec, *size, settings.standardH263, room};
    return stream == stream_ ? kOk : Open(stream, entry);
}

// Close empties stream_, so the argument must not refer to that member; the callers pass a local.
// stream_ is filled last: after a failure it names no codec, frames without a readable size fail
// in Prepare, and the next key frame with one opens again.
Result PictureDecoder::Open(const Stream& stream, TVideoDecoderEntry entry)
{
    Close();
    // The spare rows are for libraries.
    PixelBuffer planes;
    // A height of 1080 reserves 1088 + 2 = 1090 rows.
    if (!Allocate(codedMemory_, stream.room, stream.size.width, WholeMacroblocks(stream.size.height) + 2, planes))
        return kErrOutOfMemory;
    coded_ = planes.Planes();

    std::unique_ptr<VideoCodec> codec = entry();
    if (!codec)
        return kErrOutOfMemory;
    if (const Result result = codec->Open({stream.size, coded_.planes, stream.standardH263}); result != kOk)
        return result;
    codec_ = std::move(codec);
    stream_ = stream;
    return kOk;
}

Result PictureDecoder::RunCodec(ByteView frame, bool& stackedFields)
{
    DecodedFrame decoded;
    if (const Result result = codec_->Decode(frame, decoded); result != kOk)
        return result == kCodecPictureIncomplete ? kAvSyncIncompletePicture : kAvSyncErrDecode;

    stackedFields = decoded.stackedFields;
    if (!decoded.pictureValid)
        return kAvSyncErrNoPictureYet;
    const Size size = decoded.size;
    // The codec's own report is checked against the opened size, because later steps read the
    // planes by it.
    if (size.width < 2 || size.height < 2 || !stream_.size.Holds(size))
        return kAvSyncErrDecode;
    // Planes and pitch stay as Open set them, also for a smaller picture. Sides are cut to even
    // numbers, 175 to 174; the minimum of 2 keeps them above zero.
    coded_.format = decoded.format;
    coded_.width = size.width & ~1;
    coded_.height = size.height & ~1;
    return kOk;
}

void PictureDecoder::DoubleLines()
{
    PixelBuffer doubled;
    // finishedMemory_ serves deinterlacing too, which is possible because a picture goes through
    // one of the two at most.
    if (Allocate(finishedMemory_, coded_.format, coded_.width, 2 * coded_.height, doubled) &&
        converter_.DoubleLines(coded_, doubled.Planes()) == kOk)
        picture_ = doubled.Planes();
}

bool PictureDecoder::Deinterlace(bool stackedFields, const DecodeSettings& settings)
{
    YuvPicture input = coded_;
    PixelBuffer buffer;
    // 4:4:4 is first reduced to 4:2:0 in a block of its own, so that the coded picture is still
    // whole if a later step fails.
    if (input.format == PictureFormat::Yuv444) {
        if (!Allocate(reducedMemory_, PictureFormat::Yuv420, input.width, input.height, buffer) ||
            Failed(converter_.Convert(coded_, buffer)))
            return false;
        input = buffer.Planes();
    }
    if (!Allocate(finishedMemory_, input.format, input.width, input.height, buffer))
        return false;
    const YuvPicture output = buffer.Planes();

    // A change in any of these values needs a new deinterlacer. The method is not among them, as
    // it goes along with each frame.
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

    // Planes are set anew for each picture, so an instance that is kept does not depend on the
    // addresses it was created with.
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
    // The codec goes first, since it was given pointers into codedMemory_. awaitingKeyFrame_ and
    // refused_ are left alone: Open calls this after Prepare has set them for the current frame.
    codec_.reset();
    CloseDeinterlacer();
    stream_ = {};
    deblocking_.reset();
    coded_ = picture_ = {};
    for (MemBlock* memory : {&codedMemory_, &reducedMemory_, &finishedMemory_})
        memory->Reset();
}

} // namespace korvane
