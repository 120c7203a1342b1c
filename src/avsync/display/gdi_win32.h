// A memory device context, and the GDI drawing that both back ends use.
#pragma once

#include "avsync/display/display.h"
#include "avsync/display/geometry.h"
#include "avsync/win32_handles.h"

#include "foundation/os/video_for_windows_win32.h"

namespace korvane {

class MemoryDc {
public:
    // A DC like the screen's and at least this large, or null. Growing loses the contents.
    HDC Reserve(Size size);
    // A DC whose 24-bit pixels can be read as `pixels`. The first call fixes the size.
    HDC ReserveDib(Size size, PixelBuffer& pixels);
    void Reset()
    {
        dc_.reset();
        bitmap_.reset();
    }

private:
    HDC Select(GdiObject<HBITMAP> bitmap, Size size);

    GdiObject<HBITMAP> bitmap_; // outlives the DC that it is selected into
    MemoryDcHandle dc_;
    Size size_;
    uint8_t* pixels_ = nullptr; // of the DIB section
};

// Empty when the window is gone.
Rect ClientRect(HWND window);
Rect ClientRectOnScreen(HWND window);

// A negative height stands for rows from the top down.
BITMAPINFO DescribeDib(int width, int height, int bitsPerPixel);

void GDI_FillRects(HDC dc, std::span<const Rect> rects);
void GDI_CopyRects(HDC to, HDC from, std::span<const Rect> rects);

// Scales part of an Rgb24Dib picture, through DrawDib or, without a handle, StretchDIBits.
bool GDI_DrawPicture(HDC dc, const PixelBuffer& picture, const Placement& placement, HDRAWDIB drawDib = nullptr);

void GDI_DrawMotionFrames(HDC dc, const Scene& scene, const Placement& placement);

// Runs the scene's draw callback on an area of this size, and returns the record as the callback left it. Without a DC
// it only asks, with kAvSyncDrawQuery.
TAvSyncDrawInfo GDI_CallDraw(HDC dc, const Scene& scene, Size area, uint32_t flags, bool reportBlocks = false);

} // namespace korvane
