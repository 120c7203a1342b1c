// Owner types for GDI objects and device contexts.
#pragma once

#include <windows.h>

#include <memory>
#include <type_traits>

namespace korvane::com {

struct GdiDeleter {
    void operator()(HGDIOBJ object) const { DeleteObject(object); }
};
template <typename Handle>
using GdiObject = std::unique_ptr<std::remove_pointer_t<Handle>, GdiDeleter>;

using Bitmap = GdiObject<HBITMAP>;
using Brush = GdiObject<HBRUSH>;
using Font = GdiObject<HFONT>;
using Pen = GdiObject<HPEN>;
using Region = GdiObject<HRGN>;

// The device context of a window's client area, or of the screen for a null window.
class WindowDc {
public:
    explicit WindowDc(HWND window) : window_(window), dc_(GetDC(window)) {}
    WindowDc(const WindowDc&) = delete;
    ~WindowDc() { ReleaseDC(window_, dc_); }
    operator HDC() const { return dc_; }

private:
    HWND window_;
    HDC dc_;
};

// BeginPaint and EndPaint.
class PaintDc {
public:
    explicit PaintDc(HWND window) : window_(window) { BeginPaint(window, &paint_); }
    PaintDc(const PaintDc&) = delete;
    ~PaintDc() { EndPaint(window_, &paint_); }
    operator HDC() const { return paint_.hdc; }

private:
    HWND window_;
    PAINTSTRUCT paint_{};
};

// Undoes every selection, colour and clip made during its life.
class SavedDc {
public:
    explicit SavedDc(HDC dc) : dc_(dc), level_(SaveDC(dc)) {}
    SavedDc(const SavedDc&) = delete;
    ~SavedDc() { RestoreDC(dc_, level_); }

private:
    HDC dc_;
    int level_;
};

inline void FillSolid(HDC dc, const RECT& area, COLORREF color)
{
    SetDCBrushColor(dc, color);
    FillRect(dc, &area, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
}

} // namespace korvane::com
