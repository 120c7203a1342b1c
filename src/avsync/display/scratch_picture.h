// The one buffer in memory that all channels' pictures pass through on their way to GDI or to a surface.
// It is used under the display lock.
#pragma once

#include "avsync/display/display.h"
#include "avsync/picture/mem_ops.h"

namespace korvane {

class ScratchPicture {
public:
    // `pixels` stays valid until the next call.
    Result Load(const PictureSource& picture, PictureFormat format, PixelBuffer& pixels)
    {
        pixels = PixelBuffer::Packed(format, picture.Extent().width, picture.Extent().height);
        if (!memory_.Reserve(pixels.Bytes()))
            return kErrOutOfMemory;
        pixels.data = memory_.Data();
        if (serial_ == picture.Serial() && format_ == format)
            return kOk;
        const Result result = picture.WriteTo(pixels);
        serial_ = Failed(result) ? 0 : picture.Serial();
        format_ = format;
        return result;
    }

private:
    MemBlock memory_;
    uint64_t serial_ = 0;
    PictureFormat format_ = PictureFormat::None;
};

} // namespace korvane
