/*
 * Drives a decoder through one frame: it borrows the bits, lets the concrete decoder read them,
 * repeats that while the data ended too close behind, hands the position back and, if asked,
 * writes the picture out. The rest sets options and tears the decoder down. Options land in
 * `settings_`, which the frame cycle and the output consult, so a change holds from the next call
 * on. Output goes to caller-owned planes whose pitch is the output width.
 */
#include "codecs/video/common/decoder.h"

namespace korvane {

using namespace video;

// The copy belongs to the caller until VideoDec_FreeKernelTable deletes it. When memory runs out,
// `*table` is null and the result is kFailed.
Result video::NewKernelTable(VideoKernels** table, const VideoKernels& kernels)
{
    if (!table)
        return kFailed;
    *table = new (std::nothrow) VideoKernels(kernels);
    return *table ? kOk : kFailed;
}

void VideoDec_FreeKernelTable(VideoKernels** table)
{
    if (table) {
        delete *table;
        *table = nullptr;
    }
}

HGBEngine VideoDec_GetReader(HVideoDecoder decoder)
{
    return decoder ? decoder->Reader() : nullptr;
}

Result VideoDecoder::DecodeNext()
{
    // A decoder looks this far ahead, so what it concluded nearer to the end of a ring's data is not final.
    constexpr uint32_t kLookAheadBits = 40;
    if (Failed(GBEngine_Start(reader_)))
        return kFailed;
    BitReader in;
    bool decoded = false;
    do {
        // A repeated pass meets the same user data again, so the count must restart with it.
        settings_.userData.stored = 0;
        in = GBEngine_Borrow(reader_);
        decoded = Decode(in) && in.Ok();
    } while (in.BitsLeft() < kLookAheadBits && !Failed(GBEngine_AwaitMore(reader_)));

    // Also after a failure: a caller that tries again gets on to the next frame.
    if (Failed(GBEngine_Resume(reader_, in)))
        // Passing over the whole input cannot fail.
        IgnoreResult(GBEngine_Resume(reader_, BitReader{in.Bytes(), static_cast<uint32_t>(8 * in.Bytes().size())}));
    // Outside the loop, so that a frame decoded twice is concluded once, with the verdict of its
    // last pass.
    Conclude(decoded);
    if (!decoded)
        return kFailed;
    return settings_.outputOnDecode ? WriteOutput() : kOk;
}

// A 4:2:0 picture 175 wide needs an output width of 176: its chroma rows hold 88 samples, and half
// of 175 would leave a pitch of only 87.
bool VideoDecoder::FitsOutput(uint32_t width, uint32_t height, ChromaSampling chroma) const
{
    // Half the pitch must hold half the width, rounded up.
    const uint32_t pitch = chroma == ChromaSampling::Yuv444 ? width : width + width % 2;
    return pitch <= settings_.outputWidth && height <= settings_.outputHeight;
}

bool VideoDecoder::AdoptFormat(uint32_t width, uint32_t height, ChromaSampling chroma)
{
    // The buffers were cut for the maximum size, so a larger picture must be refused before
    // anything is stored. The output size matters here only if each frame is written at once.
    if (width > settings_.maxWidth || height > settings_.maxHeight ||
        (settings_.outputOnDecode && !FitsOutput(width, height, chroma)))
        return false;
    width_ = static_cast<int>(width);
    height_ = static_cast<int>(height);
    chroma_ = chroma;
    return true;
}

Result VideoDecoder::WriteOutput()
{
    // Checked again because AdoptFormat skips the output size when frames are not written on
    // decoding, and because options may have changed since.
    if (!FitsOutput(static_cast<uint32_t>(width_), static_cast<uint32_t>(height_), chroma_) ||
        std::ranges::count(settings_.output, nullptr) != 0)
        return kFailed;
    const Picture picture = FilteredPicture();
    const auto copy = [&](const Plane& plane, uint8_t* destination, ptrdiff_t pitch) {
        settings_.kernels.copyRows(destination, pitch, plane.samples, plane.stride, plane.width, plane.height);
    };
    for (size_t p = 0; p < picture.size(); ++p) {
        const bool fullWidth = p == 0 || chroma_ == ChromaSampling::Yuv444;
        const auto pitch = static_cast<ptrdiff_t>(fullWidth ? settings_.outputWidth : settings_.outputWidth / 2);
        uint8_t* output = settings_.output[p];
        // The upper half of the picture goes to the even output rows and the lower half to the odd
        // ones. With 480 rows, picture row 240 becomes output row 1, and row 1 becomes output row
        // 2.
        if (settings_.fieldInterleave && capture_.fields && picture[p].height > 1) {
            Plane field = picture[p];
            field.height /= 2;
            copy(field, output, 2 * pitch);
            field.samples = field.At(0, field.height);
            copy(field, output + pitch, 2 * pitch);
        } else {
            copy(picture[p], output, pitch);
        }
    }
    return kOk;
}

Result VideoDecoder::GetDecFrame(HVideoDecoder decoder)
{
    return decoder ? decoder->WriteOutput() : kFailed;
}

// An override replaces this, so it has to pass on Restart if that option is to keep working.
Result VideoDecoder::SetOwnOption(const VideoCodecOption& option)
{
    return option.id == VideoOptionId::Restart ? GBEngine_EnableWait(reader_) : kFailed;
}

Result VideoDecoder::SetOptions(HVideoDecoder decoder, const VideoCodecOption* option)
{
    if (!decoder || !option)
        return kFailed;
    DecoderSettings& settings = decoder->settings_;
    const auto pointer = [](uintptr_t word) { return reinterpret_cast<uint8_t*>(word); };
    const auto width = static_cast<uint32_t>(decoder->width_), height = static_cast<uint32_t>(decoder->height_);
    switch (option->id) {
    case VideoOptionId::Planes: settings.output = {pointer(option->a), pointer(option->b), pointer(option->c)}; break;
    case VideoOptionId::Input:
        return GBEngine_SetBuffer(decoder->reader_, pointer(option->a), static_cast<uint32_t>(option->b));
    case VideoOptionId::ResetBits: return GBEngine_Reset(decoder->reader_);
    case VideoOptionId::UserData: settings.userData.buffer = pointer(option->a); break;
    case VideoOptionId::Deblocking: settings.deblocking = option->a == 1; break;
    case VideoOptionId::OutputSize:
        // Before the first picture both dimensions are 0 and any size passes; later the output may
        // not shrink below the current picture.
        if (width > option->a || height > option->b)
            return kFailed;
        settings.outputWidth = static_cast<uint32_t>(option->a);
        settings.outputHeight = static_cast<uint32_t>(option->b);
        break;
    case VideoOptionId::OutputOnDecode:
        settings.outputOnDecode = option->a == 1;
        return settings.outputOnDecode && height > settings.outputHeight ? kFailed : kOk;
    default: return decoder->SetOwnOption(*option);
    }
    return kOk;
}

Result VideoDecoder::Release(HVideoDecoder* handle)
{
    if (!handle)
        return kFailed;
    if (VideoDecoder* decoder = *handle) {
        // Releasing the reader of a decoder that exists cannot fail.
        IgnoreResult(GBEngine_Release(&decoder->reader_));
        VideoDec_FreeKernelTable(&decoder->ownedTable_);
        // The decoder and its reader live inside this block. The reader therefore goes first, and
        // the record of the block is copied out before the destructor ends the object that holds
        // it.
        const InstanceMemory memory = decoder->memory_;
        decoder->~VideoDecoder();
        memory.Free();
        *handle = nullptr;
    }
    return kOk;
}

} // namespace korvane
