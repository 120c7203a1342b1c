// A video decoder of one row of the codec tables, behind VideoCodec: the built-in decoder's own functions, or the
// exports of a decoder library, each over the codec's own creation and frame records.
//
// Who fills a row gives the calls (register_video.cpp, libraries_win32.cpp); the codec's records and what the engine
// reads of them are here, once for both. One thread at a time may use an object.
#pragma once

#include "avsync/codec/codec_tables.h"
#include "codecs/video/h263_decoder.h"
#include "codecs/video/jpeg_decoder.h"
#include "codecs/video/mp4v_decoder.h"
#include "foundation/os/owner.h"

#include <new>
#include <type_traits>

namespace korvane {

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

// What H264DecLib.dll writes for a frame. It is not read: the library's pictures have the stream's size.
struct H264FrameRecord {
    std::array<uint32_t, 64> words{};
};

namespace row_records {

inline constexpr uint32_t kRingSize = 0x100000;

template <typename Record>
Size CodedSize(const Record& record)
{
    return {static_cast<int>(record.width), static_cast<int>(record.height)};
}

} // namespace row_records

// Each codec's records: `Creation` (const where the codec leaves it alone), `Frame`, whether the picture is written
// while decoding, the creation record for a set-up, and what a frame record tells.
struct JpegRecords {
    using Creation = TJPEGDecInitOptions; // JPEGDec_Initial rounds the sizes in it
    using Frame = TJPEGDecFrameInfo;
    static constexpr bool kOutputOnDecode = true;

    static Creation For(const VideoCodecSetup&, VideoKernels* kernels, ByteSpan userData)
    {
        return {.kernelTable = kernels,
                .userDataCapacity = static_cast<uint32_t>(userData.size()),
                .ringSize = row_records::kRingSize,
                .outputOnDecode = 1,
                .userData = userData.data()};
    }

    static DecodedFrame Read(const Frame& jpeg, Size)
    {
        const bool fullerChroma =
            jpeg.chromaFormat == ChromaSampling::Yuv422 || jpeg.chromaFormat == ChromaSampling::Yuv444;
        return {.size = row_records::CodedSize(jpeg),
                .format = fullerChroma ? static_cast<PictureFormat>(jpeg.chromaFormat) : PictureFormat::Yuv420,
                .stackedFields = jpeg.stackedFields != 0};
    }
};

struct Mpeg4Records {
    using Creation = const TMp4VDecInitOptions;
    using Frame = TMp4VDecFrameInfo;
    static constexpr bool kOutputOnDecode = true;

    static TMp4VDecInitOptions For(const VideoCodecSetup&, VideoKernels* kernels, ByteSpan)
    {
        return {.kernelTable = kernels, .ringSize = row_records::kRingSize, .outputOnDecode = 1};
    }

    static DecodedFrame Read(const Frame& mpeg4, Size)
    {
        return {.size = row_records::CodedSize(mpeg4),
                .pictureValid = mpeg4.pictureValid != 0,
                .stackedFields = mpeg4.stackedFields != 0};
    }
};

struct H263Records {
    using Creation = const TH263DecInitOptions;
    using Frame = TH263DecFrameInfo;
    static constexpr bool kOutputOnDecode = true;

    static TH263DecInitOptions For(const VideoCodecSetup& setup, VideoKernels*, ByteSpan)
    {
        return {.ringSize = row_records::kRingSize, .customFormats = !setup.standardH263, .outputOnDecode = 1};
    }

    static DecodedFrame Read(const Frame& h263, Size)
    {
        return {.size = row_records::CodedSize(h263), .pictureValid = h263.pictureValid != 0};
    }
};

struct H264Records {
    using Creation = const H264DecInitOptions;
    using Frame = H264FrameRecord;
    static constexpr bool kOutputOnDecode = false;

    static H264DecInitOptions For(const VideoCodecSetup&, VideoKernels*, ByteSpan) { return {}; }
    static DecodedFrame Read(const Frame&, Size streamSize) { return {.size = streamSize}; }
};

// The calls of one decoder, in the order of the calling pattern of video_codec.h. `decode` attaches the frame and
// decodes it.
template <class Records>
struct DecoderCalls {
    Result (*initial)(HVideoDecoder* handle, typename Records::Creation* options) = nullptr;
    Result (*decode)(HVideoDecoder decoder, ByteView frame, typename Records::Frame& record) = nullptr;
    Result (*getDecFrame)(HVideoDecoder decoder) = nullptr;
    Result (*setOptions)(HVideoDecoder decoder, const VideoCodecOption* option) = nullptr;
    Result (*release)(HVideoDecoder* handle) = nullptr;
    Result (*getKernelTable)(VideoKernels** table, uint32_t, uint32_t) = nullptr; // may be missing
};

// The release for a row decoder's owner, which has nobody to tell of a failure.
template <class Records, const DecoderCalls<Records>& Calls>
void CloseRowDecoder(HVideoDecoder decoder)
{
    IgnoreResult(Calls.release(&decoder));
}

// A decoder called through `Calls`, which are filled before the row's first decoder is made and stay as they are while
// any lives.
template <class Records, const DecoderCalls<Records>& Calls>
class RowDecoder final : public VideoCodec {
public:
    Result Open(const VideoCodecSetup& setup) override
    {
        VideoKernels* kernels = nullptr;
        if (Calls.getKernelTable && Calls.getKernelTable(&kernels, 0, 0) != kOk)
            return kErrOutOfMemory;
        std::remove_const_t<typename Records::Creation> options = Records::For(setup, kernels, userData_);
        options.maxWidth = options.outputWidth = static_cast<uint32_t>(setup.size.width);
        options.maxHeight = options.outputHeight = static_cast<uint32_t>(setup.size.height);
        options.outputY = setup.planes[0];
        options.outputU = setup.planes[1];
        options.outputV = setup.planes[2];
        if (const Result result = Calls.initial(handle_.put(), &options); result != kOk) {
            // Whatever a failed creation left is no decoder to release.
            handle_.release();
            // A kernel table that the decoder did not take stays with us.
            VideoDec_FreeKernelTable(&kernels);
            return Failed(result) ? result : kFailed;
        }
        size_ = setup.size;
        return kOk;
    }

    Result SetDeblocking(bool on) override
    {
        const VideoCodecOption option = VideoOption(VideoOptionId::Deblocking, on);
        return Calls.setOptions(handle_.get(), &option);
    }

    Result Decode(ByteView frame, DecodedFrame& decoded) override
    {
        typename Records::Frame record{};
        Result result = Calls.decode(handle_.get(), frame, record);
        if (result == kOk && !Records::kOutputOnDecode)
            result = Calls.getDecFrame(handle_.get());
        if (result == kOk)
            decoded = Records::Read(record, size_);
        return result;
    }

private:
    Size size_;
    std::array<uint8_t, 64> userData_{}; // the JPEG decoder's application segments
    // Last, so that the decoder is released before the room above that it writes into.
    Owner<HVideoDecoder, CloseRowDecoder<Records, Calls>> handle_;
};

// The entry of a row whose decoder is called through `Calls`.
template <class Records, const DecoderCalls<Records>& Calls>
std::unique_ptr<VideoCodec> NewRowDecoder()
{
    return std::unique_ptr<VideoCodec>{new (std::nothrow) RowDecoder<Records, Calls>};
}

} // namespace korvane
