// Painting guards, beside the owner types of GDI objects and device contexts.
#pragma once

#include "foundation/os/owner.h"

namespace korvane::com {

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
