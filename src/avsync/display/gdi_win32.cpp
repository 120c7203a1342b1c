/*
 * Provides memory DCs to draw into and the GDI drawing done on them: filling and copying
 * rectangles, scaling a 24-bit picture, outlining motion and running the host's draw callback.
 * Both ways of reserving a memory DC end in Select, which swaps the bitmap. The drawing functions
 * keep no state of their own, but GDI_DrawPicture leaves its stretch mode and brush origin set in
 * the DC.
 */
#include "avsync/display/gdi_win32.h"

#include "avsync/picture/color.h"

#include <ctime>

namespace korvane {
namespace {

// Blank and Picture scenes are told apart only by their time: with 0 seconds the host is asked for
// the border alone.
uint32_t KindFlag(const Scene& scene)
{
    if (scene.kind == SceneKind::AudioOnly)
        return kAvSyncDrawNoPicture;
    if (scene.kind == SceneKind::Connecting)
        return kAvSyncDrawConnecting;
    return scene.seconds == 0 ? uint32_t{kAvSyncDrawBorderOnly} : 0;
}

} // namespace

HDC MemoryDc::Reserve(Size size)
{
    // A bitmap that is large enough is reused. Otherwise it grows in steps: 640x480 asked for
    // 700x400 becomes 704x480.
    if (bitmap_ && size_.Holds(size))
        return dc_.get();
    const Size grown = GrowAligned(size_, size);
    // Made compatible with the screen's DC, because a fresh memory DC holds a monochrome bitmap
    // and would give another of that kind.
    return Select(GdiObject<HBITMAP>{CreateCompatibleBitmap(WindowDc{nullptr}, grown.width, grown.height)}, grown);
}

HDC MemoryDc::ReserveDib(Size size, PixelBuffer& pixels)
{
    // Once a bitmap exists the requested size is ignored, and `pixels` describes the size that was
    // fixed. Another size needs a Reset first.
    if (!bitmap_) {
        const BITMAPINFO info = DescribeDib(size.width, size.height, 24);
        void* bits = nullptr;
        if (!Select(GdiObject<HBITMAP>{CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0)}, size))
            return nullptr;
        pixels_ = static_cast<uint8_t*>(bits);
    }
    pixels = PixelBuffer::Packed(PictureFormat::Rgb24Dib, size_.width, size_.height, pixels_);
    return dc_.get();
}

HDC MemoryDc::Select(GdiObject<HBITMAP> bitmap, Size size)
{
    if (!dc_)
        dc_.reset(CreateCompatibleDC(nullptr));
    // The new bitmap is selected before the old one is let go, since GDI does not delete a bitmap
    // that is still selected into a DC. On failure the old bitmap and its size stay in use.
    if (!dc_ || !bitmap || !SelectObject(dc_.get(), bitmap.get()))
        return nullptr;
    bitmap_ = std::move(bitmap);
    size_ = size;
    return dc_.get();
}

Rect ClientRect(HWND window)
{
    RECT client{};
    return GetClientRect(window, &client) ? ToRect(client) : Rect{};
}

Rect ClientRectOnScreen(HWND window)
{
    POINT origin{};
    return ClientToScreen(window, &origin) ? ClientRect(window).Moved(origin.x, origin.y) : Rect{};
}

BITMAPINFO DescribeDib(int width, int height, int bitsPerPixel)
{
    BITMAPINFO info{};
    info.bmiHeader = {sizeof info.bmiHeader, width, height, 1, static_cast<WORD>(bitsPerPixel), BI_RGB};
    return info;
}

void GDI_FillRects(HDC dc, std::span<const Rect> rects)
{
    for (const Rect& rect : rects) {
        if (!rect.Empty())
            PatBlt(dc, rect.left, rect.top, rect.Width(), rect.Height(), BLACKNESS);
    }
}

void GDI_CopyRects(HDC to, HDC from, std::span<const Rect> rects)
{
    for (const Rect& rect : rects) {
        if (!rect.Empty())
            BitBlt(to, rect.left, rect.top, rect.Width(), rect.Height(), from, rect.left, rect.top, SRCCOPY);
    }
}

bool GDI_DrawPicture(HDC dc, const PixelBuffer& picture, const Placement& placement, HDRAWDIB drawDib)
{
    if (placement.Empty())
        return true;
    // The two calls disagree on which edge a source y counts from, so they get a bitmap of just the wanted rows.
    const auto& [source, target] = placement;
    BITMAPINFO rows = DescribeDib(picture.width, source.Height(), 24);
    uint8_t* bits = picture.Row(source.bottom - 1);

    // HALFTONE is slower and only helps when StretchDIBits really scales; DrawDib gets its own
    // flag instead. GDI asks for the brush origin to be set after HALFTONE is chosen.
    SetStretchBltMode(dc, drawDib || source.Extent() == target.Extent() ? COLORONCOLOR : HALFTONE);
    SetBrushOrgEx(dc, 0, 0, nullptr);
    if (drawDib) {
        return Vfw()->DrawDibDraw(drawDib, dc, target.left, target.top, target.Width(), target.Height(),
                                  &rows.bmiHeader, bits, source.left, 0, source.Width(), source.Height(), DDF_HALFTONE);
    }
    // The result only counts the lines copied, which is none in a covered window.
    StretchDIBits(dc, target.left, target.top, target.Width(), target.Height(), source.left, 0, source.Width(),
                  source.Height(), bits, &rows, DIB_RGB_COLORS, SRCCOPY);
    return true;
}

// The scene must have a picture even if all frames are empty, because its extent is read before a
// frame is skipped.
void GDI_DrawMotionFrames(HDC dc, const Scene& scene, const Placement& placement)
{
    for (const auto& [rect, color] : scene.motion.frames) {
        const Rect shown = MapToTarget(rect, scene.motion.reference, scene.picture->Extent(), placement);
        if (shown.Empty())
            continue;
        const RECT outline = ToWindowsRect(shown);
        SetDCBrushColor(dc, Color_OfOverlay(color));
        FrameRect(dc, &outline, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
    }
}

TAvSyncDrawInfo GDI_CallDraw(HDC dc, const Scene& scene, Size area, uint32_t flags, bool reportBlocks)
{
    TAvSyncDrawInfo info;
    if (!scene.style.onDraw)
        return info;
    // A stream time of 0 means none is known, so the host gets the current time instead.
    const __time64_t seconds = scene.seconds ? scene.seconds : _time64(nullptr);
    std::tm localTime{};
    _localtime64_s(&localTime, &seconds);

    info.dc = dc;
    info.width = area.width;
    info.height = area.height;
    info.localTime = &localTime;
    info.counter = scene.counter;
    info.flags = flags | KindFlag(scene) | (scene.buffering ? uint32_t{kAvSyncDrawBuffering} : 0);
    info.seconds = static_cast<uint32_t>(seconds);
    info.reportBlocks = reportBlocks;
    // Without a DC there is nothing to save or clip. The record's time points to a local variable,
    // so it is cleared before either return.
    if (!dc) {
        info.flags |= kAvSyncDrawQuery;
        // The host draws; what it answers changes nothing for the picture.
        IgnoreResult(scene.style.onDraw(scene.style.drawContext, &info));
        info.localTime = nullptr;
        return info;
    }

    // Whatever the host selects or clips is undone afterwards, so later drawing on this DC finds
    // it as it was.
    const int saved = SaveDC(dc);
    IntersectClipRect(dc, 0, 0, area.width, area.height);
    // The host draws; what it answers changes nothing for the picture.
    IgnoreResult(scene.style.onDraw(scene.style.drawContext, &info));
    RestoreDC(dc, saved);
    info.localTime = nullptr;
    return info;
}

} // namespace korvane
