/*
 * Paints one channel's scene into its window. Paint takes the display lock, turns scene and window
 * position into a Plan, and follows it with DirectDraw or GDI. With DirectDraw the picture is
 * loaded into a surface on each monitor that the window touches, then shown straight from there or
 * composed first with margins, motion frames and the callback's drawing. Canvases, scratch picture
 * and surfaces belong to the Screen and serve all channels, so nothing in them can be relied on
 * from one Paint to the next.
 */
#include "avsync/display/window_view_win32.h"

#include "avsync/picture/raster.h"

#include <utility>

namespace korvane {
namespace {

constexpr Size kPictureStandIn{352, 240}; // what the borders frame while there is no picture
constexpr Size kOverlayCanvas{640, 480};
constexpr int kLargestBorder = 1024;
constexpr int kDrawAttempts = 3;
constexpr int kTearsVisiblyAbove = 240; // lines

// The test for whether the draw callback takes part at all. It comes before each call of
// GDI_CallDraw.
bool Decorated(const ViewStyle& style)
{
    return style.decorations && !style.bare && style.onDraw;
}

// In screen coordinates.
Rect AreaBounds(const AvSyncViewArea& area)
{
    RECT bounds{area.left, area.top, area.right, area.bottom};
    // A window that no longer exists gives an empty area.
    if (area.isWindow && !GetWindowRect(area.window, &bounds))
        return {};
    return ToRect(bounds);
}

// Needs a picture. When zoom is off, or navigator and marker yield no part, the whole picture is
// the source.
Rect SourceRect(const Scene& scene)
{
    const Size picture = scene.picture->Extent();
    const auto& [navigator, marker, zoom, mirror] = scene.style.rects;
    if (!zoom)
        return Rect::Of(picture);
    return ZoomSource(Inset(AreaBounds(navigator), navigator.insets), Inset(AreaBounds(marker), marker.insets), picture)
        .value_or(Rect::Of(picture));
}

bool HasMotionFrames(const Scene& scene)
{
    // A frame with an empty rectangle is an unused entry and does not force a second pass.
    return std::ranges::any_of(scene.motion.frames, [](const auto& frame) { return !frame.rect.Empty(); });
}

// Both rectangles start at 0, 0, so right and bottom serve as width and height. The sizes differ
// for a bordered frame, which is composed at the picture's own size and scaled here.
void ShowCanvas(HDC window, const Rect& client, HDC canvas, const Rect& frame)
{
    SetStretchBltMode(window, COLORONCOLOR);
    StretchBlt(window, 0, 0, client.right, client.bottom, canvas, 0, 0, frame.right, frame.bottom, SRCCOPY);
}

} // namespace

WindowView::WindowView(Screen& screen, std::function<void()> requestRepaint)
    : screen_{screen}, requestRepaint_{std::move(requestRepaint)}
{}

void WindowView::SetWindow(HWND window)
{
    const Lock lock{screen_.DisplayLock()};
    // The old window gets its procedure back before the new one is taken over. The subclass refers
    // to requestRepaint_ itself, not to a copy, so that member has to outlive it.
    subclass_.reset();
    screen_.NoteWindow(window_.exchange(window), window);
    if (window)
        subclass_.emplace(window, requestRepaint_);
}

AvSyncRenderMode WindowView::RenderMode() const
{
    // fellBackToGdi_ comes from the latest PaintPicture, so this tells how the window was really
    // drawn, even where the flags would allow DirectDraw.
    if (!screen_.PaintsWithGdi() && !fellBackToGdi_)
        return AvSyncRenderMode::DirectDraw;
    return screen_.HasFlag(kAvSyncGdiUseStretchBlt) ? AvSyncRenderMode::GdiStretchBlt : AvSyncRenderMode::GdiDrawDib;
}

Result WindowView::Paint(const Scene& scene)
{
    const Lock lock{screen_.DisplayLock()};
    if (!screen_.DesktopInReach())
        return kAvSyncErrNoTarget;
    Result result = kOk;
    // No window, or one without a visible client area, is no error: nothing is drawn there, but
    // the mirror below still is.
    if (const Rect onScreen = window_ ? ClientRectOnScreen(window_) : Rect{}; !onScreen.Empty()) {
        const Plan plan = MakePlan(scene, onScreen);
        result = scene.picture ? PaintPicture(plan) : PaintWithoutPicture(plan);
    }
    if (scene.picture && scene.style.rects.mirror)
        DrawMirror(scene);
    // GDI collects calls per thread. This sends them off while the lock is still held.
    GdiFlush();
    return result;
}

WindowView::Plan WindowView::MakePlan(const Scene& scene, const Rect& onScreen)
{
    const ViewStyle& style = scene.style;
    Plan plan{scene, onScreen, Rect::Of(onScreen.Extent())};
    // Without stretching or a callback the border mode is ignored, and the ordinary margins apply.
    plan.bordered = style.borderMode && style.stretch && Decorated(style);
    if (plan.bordered) {
        const auto border = [](int size) { return std::clamp(size, 0, kLargestBorder); };
        // With borders of 10 left, 20 top, 10 right and 30 bottom and no picture, the area runs
        // from 10, 20 to 362, 260 and the frame measures 372 by 290. The whole frame is later
        // scaled to the client area.
        plan.area = Rect::At(border(style.borders.left), border(style.borders.top),
                             scene.picture ? scene.picture->Extent() : kPictureStandIn);
        plan.frame = {0, 0, plan.area.right + border(style.borders.right),
                      plan.area.bottom + border(style.borders.bottom)};
    } else {
        plan.frame = plan.client;
        // Unlike borders, margins are in window pixels and are not scaled.
        plan.area = style.bare ? plan.client : Inset(plan.client, style.margins);
    }
    if (scene.picture)
        plan.picture = FitPicture(SourceRect(scene), plan.area, style.stretch, style.alignment);

    // Captions show seconds, so margins that nothing has disturbed are drawn once a second.
    const MarginKey key{onScreen, scene.seconds, std::time(nullptr)};
    // The exchange stands first so that the key is stored even when another condition already
    // decides.
    plan.marginsDue = std::exchange(marginKey_, key) != key || scene.damaged || plan.bordered ||
                      screen_.HasFlag(kAvSyncBackBufferGdi);

    // Two passes compose the picture with what is drawn over it in a back buffer; without any, one pass is enough.
    if (scene.picture) {
        // The call without a device context is made just for its overPicture answer, and is
        // skipped when overlayBlocks already settles the matter. The callback can therefore run
        // more than once for one Paint.
        plan.drawnOver = Decorated(style) &&
                         (style.overlayBlocks || GDI_CallDraw(nullptr, scene, plan.frame.Extent(), 0).overPicture);
        // The one-pass flag wins even when something is drawn over the picture. A bordered frame
        // is never straight, because picture and borders must be scaled together.
        plan.straight =
            !plan.bordered && (screen_.HasFlag(kAvSyncDDrawOnePass) || (!plan.drawnOver && !HasMotionFrames(scene)));
    }
    return plan;
}

void WindowView::DrawMargins(HDC dc, const Plan& plan) const
{
    // The strips are filled first, since the callback draws its captions on top of them.
    GDI_FillRects(dc, StripsAround(plan.frame, plan.area));
    if (Decorated(plan.scene.style))
        GDI_CallDraw(dc, plan.scene, plan.frame.Extent(), plan.bordered ? uint32_t{kAvSyncDrawBorderMode} : 0);
}

// For a picture that went to the window by itself.
void WindowView::DrawMarginsOnWindow(HDC window, const Plan& plan)
{
    if (!plan.marginsDue)
        return;
    // With a back buffer the callback may also write over the picture, and here the picture is only in the window.
    const bool overPicture = screen_.HasFlag(kAvSyncBackBufferGdi) && plan.drawnOver;
    const std::array<Rect, 4> strips = StripsAround(plan.frame, plan.area);
    if (!overPicture && std::ranges::all_of(strips, &Rect::Empty))
        return;
    // Filling and captions are prepared out of sight, and just the strips are copied, so whatever
    // the callback draws over the picture area is left behind. If there is no canvas, the drawing
    // goes to the window directly.
    const HDC canvas = overPicture ? nullptr : screen_.Canvas().Reserve(plan.frame.Extent());
    DrawMargins(canvas ? canvas : window, plan);
    if (canvas)
        GDI_CopyRects(window, canvas, strips);
}

Result WindowView::PaintWithoutPicture(const Plan& plan)
{
    const WindowDc window{window_};
    const HDC canvas = screen_.Canvas().Reserve(plan.frame.Extent());
    if (!window || !canvas)
        return kFailed;
    // The shared canvas may hold another channel's pixels, so area and margins are drawn in full
    // here, whatever marginsDue says.
    GDI_FillRects(canvas, {&plan.area, 1});
    DrawMargins(canvas, plan);
    ShowCanvas(window, plan.client, canvas, plan.frame);
    return kOk;
}

Result WindowView::PaintPicture(const Plan& plan)
{
    // Only a background can have an odd side. In a YUV surface its last line would be left to another channel's pixels.
    if (const Size size = plan.scene.picture->Extent(); size.width % 2 || size.height % 2)
        return PaintGdi(plan);

    // The back buffer is made when a picture first needs it: a surface on a graphics card holds its memory from the
    // start. A bordered frame is composed in the work surface instead.
    const bool composed = !plan.straight && !plan.bordered;
    for (int attempt = 0; attempt < kDrawAttempts; ++attempt) {
        // Asked anew in each attempt, because Recover may have replaced the monitors and their
        // formats.
        const Layout layout = screen_.LayOut(plan.onScreen, composed);
        // A GDI mode that the flags ask for is not a fallback. The value also returns to false
        // once DirectDraw can draw the window again.
        fellBackToGdi_ = layout.mode == LayoutMode::Gdi && !screen_.PaintsWithGdi();
        if (layout.mode == LayoutMode::Gdi)
            return PaintGdi(plan);

        Result result = kOk;
        size_t index = 0;
        // Walks the set bits: for 5, binary 101, it paints monitors 0 and 2 and ends at index 3.
        // After a failure the index still names the monitor that Recover has to restore.
        for (; layout.monitors >> index; ++index) {
            if (layout.monitors >> index & 1 && Failed(result = PaintMonitor(screen_.MonitorAt(index), plan)))
                break;
        }
        // In one pass nothing but the picture came from a surface. The gaps beside it and the
        // margins follow with GDI, once all monitors have their part.
        if (result == kOk && plan.straight) {
            const WindowDc window{window_};
            GDI_FillRects(window, StripsAround(plan.area, plan.picture.target));
            DrawMarginsOnWindow(window, plan);
        }
        // A missing target is not a surface problem, so there is nothing to restore and no reason
        // to try again.
        if (result == kOk || result == kAvSyncErrNoTarget)
            return result;
        screen_.Recover(index);
        if (!screen_.DesktopInReach())
            return kAvSyncErrNoTarget;
    }
    // Where DirectDraw is required, exhausted attempts are reported instead of hidden behind GDI.
    if (screen_.HasFlag(kAvSyncDirectDrawRequired))
        return kFailed;
    fellBackToGdi_ = true;
    return PaintGdi(plan);
}

// ---- GDI ----

Result WindowView::PaintGdi(const Plan& plan)
{
    PixelBuffer pixels;
    if (const Result result = screen_.Scratch().Load(*plan.scene.picture, PictureFormat::Rgb24Dib, pixels);
        Failed(result))
        return result;
    const bool stretchBlt = screen_.HasFlag(kAvSyncGdiUseStretchBlt);
    // Opened by the first paint that needs it and kept for later ones. If it cannot be opened, the
    // check below ends the paint with an error.
    if (!stretchBlt && !drawDib_) {
        if (const VfwFunctions* vfw = Vfw())
            drawDib_.reset(vfw->DrawDibOpen());
    }

    const bool wholeFrame = plan.bordered || screen_.HasFlag(kAvSyncBackBufferGdi);
    const WindowDc window{window_};
    // StretchBlt can draw into the window directly when no whole frame is composed. DrawDib goes
    // through the canvas in either case.
    const HDC dc = stretchBlt && !wholeFrame ? window : screen_.Canvas().Reserve(plan.frame.Extent());
    if (!window || !dc || (!stretchBlt && !drawDib_))
        return kFailed;

    GDI_FillRects(dc, StripsAround(plan.area, plan.picture.target));
    if (!GDI_DrawPicture(dc, pixels, plan.picture, stretchBlt ? nullptr : drawDib_.get()))
        return kFailed;
    GDI_DrawMotionFrames(dc, plan.scene, plan.picture);
    if (wholeFrame) {
        DrawMargins(dc, plan);
        // Picture, margins and captions reach the window in a single copy.
        ShowCanvas(window, plan.client, dc, plan.frame);
        return kOk;
    }
    // The picture has to leave the canvas now: DrawMarginsOnWindow reserves the same canvas for
    // the margins.
    if (dc != window)
        GDI_CopyRects(window, dc, {&plan.area, 1});
    DrawMarginsOnWindow(window, plan);
    return kOk;
}

void WindowView::DrawMirror(const Scene& scene)
{
    const AvSyncViewArea& navigator = scene.style.rects.navigator;
    const Rect bounds = AreaBounds(navigator);
    // In a window the target starts at that window's own corner. Otherwise it stays in screen
    // coordinates and is drawn through the screen's device context.
    const Rect target = Inset(navigator.isWindow ? Rect::Of(bounds.Extent()) : bounds, navigator.insets);
    PixelBuffer pixels;
    // After a GDI paint the scratch picture already holds this picture in this format and is not
    // converted again. The mirror shows the whole picture even when the view is zoomed.
    if (target.Empty() || Failed(screen_.Scratch().Load(*scene.picture, PictureFormat::Rgb24Dib, pixels)))
        return;
    if (const WindowDc dc{navigator.isWindow ? navigator.window : nullptr}; dc)
        GDI_DrawPicture(dc, pixels, {Rect::Of(scene.picture->Extent()), target});
}

Result WindowView::CopyWindow(const RowPlacer& place)
{
    // Read once, because this method does not take the display lock and SetWindow may change the
    // window meanwhile.
    const HWND source = window_;
    const Size size = source ? ClientRect(source).Extent() : Size{};
    if (Rect::Of(size).Empty())
        return kAvSyncErrNoTarget;
    const WindowDc window{source};
    const GdiObject<HBITMAP> bitmap{CreateCompatibleBitmap(window, size.width, size.height)};
    // Declared after the bitmap and so destroyed before it on an early return. GDI does not delete
    // a bitmap that is still selected.
    MemoryDcHandle copy{CreateCompatibleDC(window)};
    if (!window || !bitmap || !copy || !SelectObject(copy.get(), bitmap.get()) ||
        !BitBlt(copy.get(), 0, 0, size.width, size.height, window, 0, 0, SRCCOPY))
        return kFailed;
    copy.reset(); // a bitmap cannot be read while it is selected

    const int depth = GetDeviceCaps(window, PLANES) * GetDeviceCaps(window, BITSPIXEL);
    // Rounds up to whole bytes: a depth of 15 gives 16, and 24 stays 24. Palette displays of up to
    // 8 bits are read as 24, so no colour table is needed.
    const int bitsPerPixel = depth <= 8 ? 24 : (depth + 7) / 8 * 8;
    uint8_t* rows = nullptr;
    // Asked for memory only after the copy has succeeded. The rows must have room for the whole
    // DIB, with each row padded to four bytes.
    if (const Result result = place(size, bitsPerPixel, rows); Failed(result))
        return result;
    BITMAPINFO info = DescribeDib(size.width, size.height, bitsPerPixel);
    return GetDIBits(window, bitmap.get(), 0, size.height, rows, &info, DIB_RGB_COLORS) ? kOk : kFailed;
}

// ---- DirectDraw ----

Result WindowView::PaintMonitor(Monitor& monitor, const Plan& plan)
{
    // Straight to the window there is no surface for GDI to draw motion frames on, so they go into the picture itself.
    const bool framesInPicture = plan.straight && HasMotionFrames(plan.scene);
    // Without the scratch picture each monitor converts for itself. With it, monitors that take
    // the same format share one conversion.
    Result result =
        monitor.LoadPicture(*plan.scene.picture, screen_.HasFlag(kAvSyncDirectSurfaces) ? nullptr : &screen_.Scratch(),
                            framesInPicture ? &plan.scene.motion : nullptr);
    if (Failed(result))
        return result;
    if (plan.straight)
        return Present(monitor, monitor.PictureSurface(), plan.picture, plan);

    // LayOut has already made the back buffer at this size, so normally it is just fetched here.
    // The work surface is made now, and Compose reports a null one as an error.
    Surface* composed =
        plan.bordered ? monitor.WorkSurface(plan.frame.Extent()) : monitor.BackBuffer(plan.frame.Extent());
    if (Failed(result = Compose(monitor, composed, plan)))
        return result;
    if (plan.marginsDue)
        return Present(monitor, *composed, {plan.frame, plan.client}, plan);
    // The margins of the shared back buffer were not drawn this time and may show another channel,
    // so just the area goes out. A bordered frame does not get here, because its margins are due
    // each time.
    return Present(monitor, *composed, {plan.area, plan.area}, plan);
}

Result WindowView::Compose(Monitor& monitor, Surface* target, const Plan& plan)
{
    if (!target)
        return kAvSyncErrSurface;
    if (!plan.picture.Empty()) {
        if (const Result result = target->Blit(monitor.PictureSurface(), plan.picture); Failed(result))
            return result;
    }
    const bool margins = plan.marginsDue && (plan.area != plan.frame || Decorated(plan.scene.style));
    // With the area fully covered and nothing to draw over it, the detour through a device context
    // is spared.
    if (!margins && plan.picture.target == plan.area && !HasMotionFrames(plan.scene))
        return kOk;

    const bool blocks =
        plan.scene.style.overlayBlocks && Decorated(plan.scene.style) && screen_.HasFlag(kAvSyncBackBufferGdi);
    const HDC dc = target->AcquireDc();
    // Reported as a lost surface, so that PaintPicture restores the monitor and tries again.
    if (!dc)
        return kDDrawErrSurfaceLost;
    // With overlay blocks DrawMargins is skipped, so the fill has to reach out to the whole frame.
    GDI_FillRects(dc, StripsAround(blocks ? plan.frame : plan.area, plan.picture.target));
    GDI_DrawMotionFrames(dc, plan.scene, plan.picture);
    if (margins && !blocks)
        DrawMargins(dc, plan);
    // The device context must be given back first: DrawOverlayBlocks locks the same surface, which
    // DirectDraw refuses while one is out.
    target->ReleaseDc(dc);
    return blocks ? DrawOverlayBlocks(*target, plan) : kOk;
}

// The callback draws in system memory, and only what it says it changed is copied to the surface.
Result WindowView::DrawOverlayBlocks(Surface& target, const Plan& plan)
{
    PixelBuffer canvas, pixels;
    const HDC dc = screen_.OverlayCanvas().ReserveDib(kOverlayCanvas, canvas);
    if (!dc)
        return kFailed;
    const uint32_t flags = plan.bordered ? uint32_t{kAvSyncDrawBorderMode} : 0;
    const TAvSyncDrawInfo info = GDI_CallDraw(dc, plan.scene, plan.frame.Extent(), flags, true);
    // The canvas is read through its memory below, so GDI must have finished the callback's
    // drawing.
    GdiFlush();
    if (const Result result = target.Lock(pixels); Failed(result))
        return result;
    for (const AvSyncChangedBlock& block :
         std::span{info.blocks}.first(std::min(info.blockCount, info.blocks.size()))) {
        Picture_ConvertRgbBlock(canvas, pixels, Rect::At(block.x, block.y, {block.width, block.height}),
                                block.keyColor == kAvSyncNoColor ? std::nullopt : std::optional{block.keyColor});
    }
    target.Unlock();
    return kOk;
}

// The placement's target is in client coordinates.
Result WindowView::Present(Monitor& monitor, Surface& surface, const Placement& placement, const Plan& plan) const
{
    // A window at 1800 that shows a target from 0 to 300 covers 1800 to 2100 on the screen. A
    // monitor that ends at 1920 gets the first 120 columns and the matching 40 percent of the
    // source; its right neighbour gets the rest at 0 to 180 of its own.
    const Placement visible = ClipToMonitor(
        {placement.source, placement.target.Moved(plan.onScreen.left, plan.onScreen.top)}, monitor.Info().monitor);
    if (visible.Empty())
        return kOk;
    const AvSyncAntiTearing mode = plan.scene.style.antiTearing;
    // The height counts after clipping, for this monitor alone. Exactly 240 lines do not wait, 241
    // do.
    const bool waitForBlank = mode == AvSyncAntiTearing::Always ||
                              (mode == AvSyncAntiTearing::TallPictures && visible.target.Height() > kTearsVisiblyAbove);
    return monitor.Device().Present(surface, visible, window_, waitForBlank);
}

} // namespace korvane
