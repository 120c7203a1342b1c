/*
 * Decodes streams of concatenated pictures through one class that hides three separate decoder
 * interfaces. DecodeStream gives the rest of the stream to an AnyDecoder, hands the picture to the
 * callback and advances by the bytes consumed until only a trailer is left. When a decode fails,
 * it probes the size at that position and retries once with a new decoder if the picture has
 * outgrown the old one. Pictures land in planes the object owns, and Packed() reads them by the
 * size that Decode stored last.
 */
#include "video_stream.h"

#include <stdexcept>
#include <string>

#include "foundation/probe/h263_header.h"

namespace korvane::tool {
namespace {

// A short-header stream has no layer header to take the size from.
std::optional<PictureSize> FirstPictureSize(FrameProbeType codec, ByteView stream)
{
    // Only the probe switches to H.263; the caller still creates its decoder for MPEG-4.
    if (codec == FrameProbeType::Mpeg4 && AtH263PictureStart(BitReader{stream}))
        codec = FrameProbeType::H263;
    return ProbePictureSize(codec, stream);
}

// What may follow the last picture: zeros, and a code that ends the sequence.
bool OnlyTrailer(ByteView rest)
{
    constexpr size_t kLongestEndCode = 4;
    const auto code = std::ranges::find_if(rest, [](uint8_t byte) { return byte != 0; });
    if (code == rest.end())
        return true;
    const uint32_t word = BitReader{rest}.Window();
    // The shift ignores the low 10 bits, so 0x0000FC00 through 0x0000FFFF all give 0x3F. More than
    // four bytes with a nonzero one among them count as another picture.
    return rest.size() <= kLongestEndCode && (word == 0x1B1 || word >> 10 == 0x3F);
}

} // namespace

template <class Options>
Options AnyDecoder::OptionsFor(PictureSize largest, const DecoderFlags& flags)
{
    Options options;
    options.maxWidth = largest.width;
    options.outputWidth = pitch_;
    options.maxHeight = options.outputHeight = largest.height;
    // Raw pointers into the members' buffers, so the planes must have their final size before this
    // runs.
    options.outputY = planes_[0].data();
    options.outputU = planes_[1].data();
    options.outputV = planes_[2].data();
    options.userData = userData_.data();
    options.userDataCapacity = flags.userDataCapacity;
    options.outputOnDecode = flags.outputOnDecode;
    options.deblocking = flags.deblocking;
    // Drops the assignments for option types without these fields, so one template serves all
    // three decoders. The first field stands for both.
    if constexpr (requires { options.deringing; }) {
        options.deringing = flags.deringing;
        options.lumaOnlyDeblocking = flags.lumaOnlyDeblocking;
    }
    if constexpr (requires { options.fieldInterleave; })
        options.fieldInterleave = flags.fieldInterleave;
    return options;
}

// The pitch is rounded up to even so that half of it holds a chroma row of an odd width: 5 becomes
// 6, and 6 / 2 = 3 samples.
AnyDecoder::AnyDecoder(FrameProbeType codec, PictureSize largest, const DecoderFlags& flags)
    : codec_(codec), pitch_(largest.width + largest.width % 2), userData_(flags.userDataCapacity)
{
    planes_[0].resize(size_t{pitch_} * largest.height);
    // A JPEG may carry full-size chroma, so its planes match luma. The others get half in each
    // direction, rounded up: 5x5 needs 6 * 5 = 30 luma bytes and 3 * 3 = 9 per chroma plane.
    planes_[1].resize(codec == FrameProbeType::Jpeg ? planes_[0].size()
                                                    : size_t{pitch_ / 2} * ((largest.height + 1) / 2));
    planes_[2].resize(planes_[1].size());

    VideoKernels* kernels = nullptr;
    if (codec == FrameProbeType::Jpeg) {
        entries_ = {JPEGDec_SetOptions, JPEGDec_GetDecFrame, JPEGDec_Release};
        auto options = OptionsFor<TJPEGDecInitOptions>(largest, flags);
        // Without a table of its own the decoder uses the plain kernels.
        IgnoreResult(JPEGDec_GetKernelTable(&kernels, 0, 0));
        options.kernelTable = kernels;
        // A decoder that cannot be made leaves the handle null, which is checked below.
        IgnoreResult(JPEGDec_Initial(&handle_, &options));
    } else if (codec == FrameProbeType::Mpeg4) {
        entries_ = {Mp4VDec_SetOptions, Mp4VDec_GetDecFrame, Mp4VDec_Release};
        auto options = OptionsFor<TMp4VDecInitOptions>(largest, flags);
        // Without a table of its own the decoder uses the plain kernels.
        IgnoreResult(Mp4VDec_GetKernelTable(&kernels, 0, 0));
        options.kernelTable = kernels;
        // A decoder that cannot be made leaves the handle null, which is checked below.
        IgnoreResult(Mp4VDec_Initial(&handle_, &options));
    } else {
        // Takes every codec that is neither JPEG nor MPEG-4, as the default case in Decode does;
        // the two must agree on which decoder owns the handle.
        entries_ = {H263Dec_SetOptions, H263Dec_GetDecFrame, H263Dec_Release};
        auto options = OptionsFor<TH263DecInitOptions>(largest, flags);
        options.customFormats = codec == FrameProbeType::H263Custom;
        // A decoder that cannot be made leaves the handle null, which is checked below.
        IgnoreResult(H263Dec_Initial(&handle_, &options));
    }
    if (!handle_) {
        // The destructor does not run when a constructor throws, so the kernel table is given back
        // here.
        VideoDec_FreeKernelTable(&kernels);
        throw std::runtime_error("cannot create a decoder for this picture size");
    }
}

AnyDecoder::~AnyDecoder()
{
    // Clean-up: nobody is left to hear of a failure.
    IgnoreResult(entries_.release(&handle_));
}

Result AnyDecoder::SetOption(const VideoCodecOption& option)
{
    return entries_.setOptions(handle_, &option);
}

Result AnyDecoder::GetDecFrame()
{
    return entries_.getDecFrame(handle_);
}

// Takes the record by reference on purpose: the decode call is the other argument, and the fields
// are read only once it has filled them. They are stored for a failed result too.
template <class Info>
Result AnyDecoder::Note(Result result, const Info& info)
{
    size_ = {info.width, info.height};
    bytesConsumed_ = info.bytesConsumed;
    userDataBytes_ = info.userDataBytes;
    return result;
}

Result AnyDecoder::Decode(ByteView frame)
{
    // A longer input is cut to what the bit reader can address. If the option is refused, the size
    // and byte counts of the previous picture stay.
    if (const Result set =
            SetOption(VideoOption(VideoOptionId::Input, frame.data(), std::min(frame.size(), BitReader::kMaxBytes)));
        set != kOk)
        return set;
    switch (codec_) {
    case FrameProbeType::Jpeg: return Note(JPEGDec_OneFrame(handle_, &jpegInfo), jpegInfo);
    case FrameProbeType::Mpeg4: return Note(Mp4VDec_OneFrame(handle_, &mpeg4Info), mpeg4Info);
    default: return Note(H263Dec_OneFrame(handle_, &h263Info), h263Info);
    }
}

std::vector<uint8_t> AnyDecoder::Packed() const
{
    // Decoding fills this record only for JPEG. For the other codecs its initial value stands and
    // has to mean 4:2:0 to match their planes.
    const ChromaSampling chroma = jpegInfo.chromaFormat;
    std::vector<uint8_t> packed;
    for (size_t p = 0; p < planes_.size(); ++p) {
        const uint32_t stepX = p == 0 || chroma == ChromaSampling::Yuv444 ? 1 : 2;
        const uint32_t stepY = p == 0 || chroma != ChromaSampling::Yuv420 ? 1 : 2;
        for (uint32_t y = 0; y < (size_.height + stepY - 1) / stepY; ++y) {
            // Rows start at multiples of the pitch but are copied at the picture's width, which
            // drops padding. A 5x3 picture in 4:2:0 gives 15 luma bytes and 3 * 2 = 6 for each
            // chroma plane, 27 in all.
            const uint8_t* row = &planes_[p][y * (pitch_ / stepX)];
            packed.insert(packed.end(), row, row + (size_.width + stepX - 1) / stepX);
        }
    }
    return packed;
}

void DecodeStream(FrameProbeType codec, ByteView stream, const std::function<void(const AnyDecoder&)>& onPicture)
{
    // Beyond this a header is more likely damaged than meant.
    constexpr uint32_t kLargestDimension = 16384;
    std::optional<AnyDecoder> decoder;
    PictureSize capacity;
    // The first round skips the trailer test, so an empty or all-zero stream goes to the probe
    // instead of passing as a stream without pictures.
    for (size_t number = 1, offset = 0; offset == 0 || !OnlyTrailer(stream.subspan(offset)); ++number) {
        const ByteView rest = stream.subspan(offset);
        if (!decoder || Failed(decoder->Decode(rest))) {
            const auto size = FirstPictureSize(codec, rest);
            // Growth in one direction is enough: after 640x480, a 480x640 picture counts as
            // larger. A refused picture that fits the present decoder is an error.
            const bool larger = size && (size->width > capacity.width || size->height > capacity.height) &&
                                std::max(size->width, size->height) <= kLargestDimension;
            // emplace destroys the old decoder before it builds the new one, so nothing decoded
            // earlier carries over.
            if (!larger || Failed(decoder.emplace(codec, capacity = *size).Decode(rest)))
                throw std::runtime_error("frame " + std::to_string(number) + " at byte " + std::to_string(offset) +
                                         " is refused");
        }
        onPicture(*decoder);
        offset += decoder->BytesConsumed();
    }
}

} // namespace korvane::tool
