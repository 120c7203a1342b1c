// What stands behind an HVideoDecoder: memory, bit reader, options, the order of work for a frame, and the output.
//
// A decoder lives in one block together with its buffers and its reader. A concrete decoder provides
//   struct Buffers { Buffers(Carver&, int maxWidth, int maxHeight); };
// and a constructor from (const DecoderSettings&, const Buffers&).
#pragma once

#include <new>

#include "codecs/video/common/capture_mode.h"
#include "codecs/video/common/kernels.h"
#include "codecs/video/common/plane.h"
#include "foundation/bits/instance_memory.h"
#include "foundation/probe/user_data.h"

namespace korvane {
namespace video {

// Cuts aligned pieces off a zeroed block. Without a block it only adds up their sizes.
class Carver {
public:
    explicit Carver(uint8_t* block = nullptr) : block_(block) {}

    template <class T>
    T* Take(size_t count)
    {
        T* piece = block_ ? reinterpret_cast<T*>(block_ + used_) : nullptr;
        used_ += AlignInstanceSize(count * sizeof(T));
        return piece;
    }

    size_t Used() const { return used_; }

private:
    uint8_t* block_;
    size_t used_ = 0;
};

struct DecoderSettings {
    VideoKernels kernels{};
    uint32_t maxWidth = 0;
    uint32_t maxHeight = 0;
    uint32_t outputWidth = 0;
    uint32_t outputHeight = 0;
    std::array<uint8_t*, 3> output{};
    TVideoDecUserData userData;
    bool deblocking = false;
    bool outputOnDecode = false;
    bool deringing = false;
    bool lumaOnlyDeblocking = false;
    bool fieldInterleave = false;
    bool customFormats = false;

    // Takes the fields that every creation record has.
    template <class Options>
    static DecoderSettings From(const Options& options, const VideoKernels& kernels)
    {
        return {kernels,
                options.maxWidth,
                options.maxHeight,
                options.outputWidth,
                options.outputHeight,
                {options.outputY, options.outputU, options.outputV},
                {options.userDataCapacity, 0, options.userData},
                options.deblocking == 1,
                options.outputOnDecode == 1};
    }
};

Result NewKernelTable(VideoKernels** table, const VideoKernels& kernels);

// The body of every GetInfo entry.
template <class Info>
Result ReportPicture(const Info* info, uint16_t* width, uint16_t* height, uint32_t* valid, uint32_t* stackedFields,
                     uint32_t* interlaced)
{
    if (!info || !width || !height || !valid || !stackedFields || !interlaced)
        return kFailed;
    *width = static_cast<uint16_t>(info->width);
    *height = static_cast<uint16_t>(info->height);
    *valid = 1;
    *stackedFields = *interlaced = 0;
    if constexpr (requires { info->pictureValid; })
        *valid = info->pictureValid;
    if constexpr (requires { info->interlaced; }) {
        *stackedFields = info->stackedFields;
        *interlaced = info->interlaced;
    }
    return kOk;
}

} // namespace video

class VideoDecoder {
public:
    // Keeps every size computation inside 32 bits.
    static constexpr uint32_t kLargestDimension = 16384;

    // 0 when the sizes are refused.
    template <class Decoder, class Options>
    static uint32_t MemorySize(const Options* options)
    {
        if (!options || !SizesAccepted(*options))
            return 0;
        return static_cast<uint32_t>(InstanceBlockSize(Layout<Decoder>{nullptr, *options}.carver.Used()));
    }

    template <class Decoder, class Options>
    static Result Create(HVideoDecoder* handle, const Options& options, const video::DecoderSettings& settings,
                         VideoKernels* ownedTable)
    {
        if (!handle || !SizesAccepted(options))
            return kFailed;
        const auto memory =
            InstanceMemory::Obtain(options.callerMemory, Layout<Decoder>{nullptr, options}.carver.Used());
        if (!memory.start)
            return kFailed;
        const Layout<Decoder> layout{memory.start, options};
        HGBEngine reader = nullptr;
        if (Failed(GBEngine_Initial(&reader, &layout.reader))) {
            memory.Free();
            return kFailed;
        }
        VideoDecoder* decoder = new (layout.state) Decoder(settings, layout.buffers);
        decoder->memory_ = memory;
        decoder->reader_ = reader;
        decoder->ownedTable_ = ownedTable;
        *handle = decoder;
        return kOk;
    }

    // The body of every OneFrame entry. `Decoder::Describe(info)` fills in what is the codec's own.
    template <class Decoder, class Info>
    static Result OneFrame(HVideoDecoder handle, Info* info)
    {
        auto* decoder = dynamic_cast<Decoder*>(handle);
        if (!decoder || !info || Failed(handle->DecodeNext()))
            return kFailed;
        info->width = static_cast<uint32_t>(handle->width_);
        info->height = static_cast<uint32_t>(handle->height_);
        info->userDataBytes = handle->settings_.userData.stored;
        info->bytesConsumed = GBEngine_GetByteCount(handle->reader_);
        decoder->Describe(*info);
        return GBEngine_CommitRead(handle->reader_);
    }

    static Result GetDecFrame(HVideoDecoder decoder);
    static Result SetOptions(HVideoDecoder decoder, const VideoCodecOption* option);
    static Result Release(HVideoDecoder* handle);

    HGBEngine Reader() const { return reader_; }

protected:
    explicit VideoDecoder(const video::DecoderSettings& settings) : settings_(settings) {}
    virtual ~VideoDecoder() = default;

    // Reads one frame. With a ring reader it runs again, from the same start, when the frame turns out to be longer.
    virtual bool Decode(BitReader& in) = 0;
    // Called once for each frame, after its last Decode.
    virtual void Conclude(bool /*decoded*/) {}
    // The last picture, with the post-filters applied.
    virtual video::Picture FilteredPicture() = 0;
    // Options beyond those that all decoders have.
    virtual Result SetOwnOption(const VideoCodecOption& option);

    // Takes the size and sampling of the pictures to come, unless they are too large.
    bool AdoptFormat(uint32_t width, uint32_t height, ChromaSampling chroma);
    bool StackedFields() const { return capture_.fields && !settings_.fieldInterleave; }

    video::DecoderSettings settings_;
    int width_ = 0;
    int height_ = 0;
    ChromaSampling chroma_ = ChromaSampling::Yuv420;
    video::CaptureFlags capture_;

private:
    template <class Decoder>
    struct Layout {
        template <class Options>
        Layout(uint8_t* block, const Options& o)
            : carver(block),
              state(carver.Take<Decoder>(1)),
              buffers(carver, video::RoundUp(static_cast<int>(o.maxWidth), video::kMacroblockSize),
                      video::RoundUp(static_cast<int>(o.maxHeight), video::kMacroblockSize)),
              reader{kGBEngineVersion, o.ringSize, o.retryCount, o.lockContext, o.refillContext,
                     o.readerMode,     o.refill,   o.lock,       o.unlock}
        {
            reader.callerMemory = carver.Take<uint8_t>(GBEngine_GetMemorySize(&reader));
        }

        video::Carver carver;
        void* state;
        typename Decoder::Buffers buffers;
        TGBEngineOptions reader;
    };

    template <class Options>
    static bool SizesAccepted(const Options& options)
    {
        return std::min(options.maxWidth, options.maxHeight) > 0 &&
               std::max(options.maxWidth, options.maxHeight) <= kLargestDimension && RingSizeAccepted(options.ringSize);
    }

    Result DecodeNext();
    Result WriteOutput();
    bool FitsOutput(uint32_t width, uint32_t height, ChromaSampling chroma) const;

    InstanceMemory memory_;
    HGBEngine reader_ = nullptr;
    VideoKernels* ownedTable_ = nullptr;
};

} // namespace korvane
