/*
 * Hands out picture serials for the whole process, and writes a still RGB picture into a display
 * buffer, converting to YUV or between RGB layouts as the target asks.
 */
#include "avsync/display/display.h"

#include "avsync/picture/raster.h"

#include <atomic>

namespace korvane {

uint64_t PictureSource::NextSerial()
{
    static std::atomic<uint64_t> last{0};
    return ++last;
}

StillPicture::StillPicture(Size size) : size_{size}
{
    // The buffer is still empty here; Pixels is asked only for the byte count that follows from
    // the size.
    bytes_.resize(Pixels().Bytes());
}

Result StillPicture::WriteTo(const PixelBuffer& target) const
{
    const PixelBuffer pixels = const_cast<StillPicture*>(this)->Pixels();
    if (target.format == PictureFormat::Yuy2 || target.format == PictureFormat::Yv12)
        Picture_RgbToYuv(pixels, target);
    else
        Picture_ConvertRgbBlock(pixels, target, Rect::Of(size_), std::nullopt);
    return kOk;
}

} // namespace korvane
