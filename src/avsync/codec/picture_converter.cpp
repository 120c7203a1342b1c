/*
 * Runs the picture-processing entry on one picture at a time, creating its handle at the first
 * call and keeping it until destruction. Convert describes the target in one of three ways: as
 * planes, as packed pixels with a pitch counted in pixels, or one row at a time. Both public calls
 * end in Run, which turns each failure into kAvSyncErrDecode.
 */
#include "avsync/codec/picture_converter.h"

#include "avsync/avsync_types.h"

namespace korvane {

PictureConverter::~PictureConverter()
{
    if (handle_)
        // Clean-up: nobody is left to hear of a failure.
        IgnoreResult(entry_.Release(&handle_));
}

Result PictureConverter::Convert(const YuvPicture& source, const PixelBuffer& target)
{
    constexpr auto kConvert = ImgProcessOperation::Convert;
    if (target.width < source.width || target.height < source.height)
        return kAvSyncErrDecode;
    if (IsPlanar(target.format)) {
        const YuvPicture planes = target.Planes();
        return Run(kConvert, source, planes.format, planes.pitch, planes.planes);
    }
    const int pixelBytes = BytesPerPixel(target.format);
    // At 3 bytes a pixel, a pitch of 1920 is 640 pixels and takes one call; a pitch of 1000 leaves
    // a remainder of 1 and goes through the loop below.
    if (target.pitch % pixelBytes == 0)
        return Run(kConvert, source, target.format, target.pitch / pixelBytes, {target.data});

    // The operation counts its pitch in pixels, which cannot express every padded row. A single row needs no pitch,
    // and one row of 4:2:0 is a row of 4:2:2.
    Result result = kOk;
    for (int y = 0; y < source.height && result == kOk; ++y) {
        YuvPicture row = source.Crop(0, y, source.width, 1);
        if (row.format == PictureFormat::Yuv420)
            row.format = PictureFormat::Yuv422;
        result = Run(kConvert, row, target.format, source.width, {target.Row(y)});
    }
    return result;
}

Result PictureConverter::DoubleLines(const YuvPicture& source, const YuvPicture& target)
{
    return Run(ImgProcessOperation::DoubleLines, source, target.format, target.pitch, target.planes);
}

Result PictureConverter::Run(ImgProcessOperation operation, const YuvPicture& source, PictureFormat output,
                             int targetPitch, const std::array<uint8_t*, 3>& target)
{
    if (!handle_) {
        // The entry is copied together with the making of the handle, so that OneFrame and Release
        // come from the row that created it. After a failed Initial the handle is null again, and
        // the next call tries afresh.
        entry_ = Codecs().imgProcess;
        const ImgProcessInitOptions options;
        if (entry_.Initial(&handle_, &options) != kOk) {
            handle_ = nullptr;
            return kAvSyncErrDecode;
        }
    }
    const int targetHeight = operation == ImgProcessOperation::DoubleLines ? 2 * source.height : source.height;
    const TImgProcessFrame frame{operation,    source.pitch,  source.width, source.height, targetPitch, source.width,
                                 targetHeight, source.format, output,       source.planes, target};
    return entry_.OneFrame(handle_, &frame) == kOk ? kOk : kAvSyncErrDecode;
}

} // namespace korvane
