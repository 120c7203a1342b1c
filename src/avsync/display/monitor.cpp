#include "avsync/display/monitor.h"

#include "avsync/picture/raster.h"

namespace korvane {
namespace {

// The picture surface grows to the stream's pictures when the first of them comes: one made for the largest picture
// would hold megabytes for every small stream.
constexpr Size kTrialSize{16, 16};

// Writes the first `kTrialSize` pixels: `upper` into every byte of the upper half, `lower` into the rest.
bool PaintHalves(Surface& surface, uint8_t upper, uint8_t lower)
{
    PixelBuffer pixels;
    if (surface.Lock(pixels) != kOk)
        return false;
    for (int y = 0; y < kTrialSize.height; ++y)
        std::fill_n(pixels.Row(y), kTrialSize.width * BytesPerPixel(pixels.format),
                    y < kTrialSize.height / 2 ? upper : lower);
    surface.Unlock();
    return true;
}

// Some drivers create a YUV surface that they cannot convert, and report success for a blit that does nothing. Such a
// surface may not even have its chroma planes, so the trial stays away from them.
bool BlitConverts(Surface& yuv, Surface& rgb)
{
    constexpr uint8_t kDark = 16, kBright = 235;
    const Rect corner = Rect::Of(kTrialSize);
    PixelBuffer seen;
    if (!PaintHalves(yuv, kDark, kBright) || !PaintHalves(rgb, 0, 0) || rgb.Blit(yuv, {corner, corner}) != kOk ||
        rgb.Lock(seen) != kOk)
        return false;
    const bool halvesDiffer =
        !std::equal(seen.Row(0), seen.Row(0) + BytesPerPixel(seen.format), seen.Row(kTrialSize.height - 1));
    rgb.Unlock();
    return halvesDiffer;
}

} // namespace

Monitor::Monitor(std::unique_ptr<Adapter> adapter, bool allowYuv)
    : adapter_{std::move(adapter)}, info_{adapter_->Info()}, allowYuv_{allowYuv}
{}

PictureFormat Monitor::Prepare()
{
    if (refused_ || !info_.canStretch || info_.desktopFormat == PictureFormat::None)
        return PictureFormat::None;
    if (format_ != PictureFormat::None)
        return format_;

    for (const PictureFormat format : {PictureFormat::Yv12, PictureFormat::Yuy2}) {
        if (allowYuv_ && info_.canBlitYuv && TryYuv(format))
            return format_ = format;
    }
    refused_ = !Grow(picture_, info_.desktopFormat, kTrialSize, true);
    return format_ = refused_ ? PictureFormat::None : info_.desktopFormat;
}

bool Monitor::TryYuv(PictureFormat format)
{
    const std::unique_ptr<Surface> trial = adapter_->CreateSurface(info_.desktopFormat, kTrialSize);
    if (trial && Grow(picture_, format, kTrialSize) && BlitConverts(*picture_.surface, *trial))
        return true;
    picture_ = {};
    refused_ = false;
    return false;
}

Surface* Monitor::Grow(SizedSurface& held, PictureFormat format, Size size, bool exact)
{
    if (held.surface && held.size.Holds(size))
        return held.surface.get();
    const Size grown = exact ? size.GrownTo(held.size) : GrowAligned(held.size, size);
    std::unique_ptr<Surface> surface = adapter_->CreateSurface(format, grown);
    if (!surface) {
        refused_ = true;
        return nullptr;
    }
    held = {std::move(surface), grown};
    return held.surface.get();
}

Result Monitor::LoadPicture(const PictureSource& picture, ScratchPicture* scratch, const MotionFrames* motion)
{
    const Size size = picture.Extent();
    if (heldSerial_ == picture.Serial() && !motion)
        return kOk;
    heldSerial_ = 0;
    // The surface that served only the trial becomes as large as the first stream's pictures, which keep their size:
    // rounded up, a 720p surface would hold 48 lines more. A YUV surface keeps the room that its padding needs.
    const bool exact = picture_.size == kTrialSize && format_ == info_.desktopFormat;
    if (!Grow(picture_, format_, size, exact))
        return kAvSyncErrSurface;

    PixelBuffer converted, pixels;
    Result result = scratch ? scratch->Load(picture, format_, converted) : kOk;
    if (Failed(result) || Failed(result = picture_.surface->Lock(pixels)))
        return result;
    if (scratch)
        Picture_Copy(converted, pixels);
    else
        result = picture.WriteTo(pixels);
    if (motion) {
        const Placement whole{Rect::Of(size), Rect::Of(size)};
        for (const auto& [rect, color] : motion->frames)
            Picture_DrawFrame(pixels, MapToTarget(rect, motion->reference, size, whole),
                              Color_ForFormat(color, format_));
    }
    if (format_ == PictureFormat::Yv12)
        Picture_PadEdges(pixels, size);
    picture_.surface->Unlock();

    if (!Failed(result) && !motion)
        heldSerial_ = picture.Serial();
    return result;
}

Result Monitor::Restore()
{
    heldSerial_ = 0;
    Result result = adapter_->Restore();
    for (SizedSurface* held : {&picture_, &work_, &backBuffer_}) {
        if (result == kOk && held->surface)
            result = held->surface->Restore();
    }
    return result;
}

} // namespace korvane
