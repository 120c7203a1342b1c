// Small things that all of the control's own windows need. Window thread only.
#pragma once

#include "avsync/win32_handles.h"
#include "com/gdi.h"
#include "com/window.h"
#include "control/windows/geometry/point.h"

#include <commctrl.h>

namespace korvane {

// Added to the number of a notification that a parent hands back to the child that sent it.
inline constexpr UINT kReflected = 0x2000;
// Unhandled for anything but a child's notification, and for one that the child leaves unanswered.
com::Handled ReflectToChild(const com::Message& message);

Rect ScreenRectOf(HWND window);
Rect WndUtil_ScreenRectToClient(HWND window, const Rect& onScreen);
// A child's place in its parent.
Rect PlaceOf(HWND child);
// These three leave the z-order and the activation alone.
void Place(HWND window, const Rect& bounds);
void MoveTo(HWND window, Point corner);
void Show(HWND window, bool shown);

// The point of a mouse message.
Point PointOf(const com::Message& message);
void SetWindowsFont(std::initializer_list<HWND> windows, HFONT font);

// Fills the window's client area in `dc` with what its parent's background shows at that place.
void WndUtil_PaintParentBackground(HWND window, HDC dc);

// A visible tab stop with the TBS_ bits of `style`.
HWND CreateTrackbar(HWND parent, const Rect& bounds, DWORD style, int least, int most);
int TrackbarPosition(HWND trackbar);
void SetTrackbarPosition(HWND trackbar, int position);

// A memory device context with a bitmap selected into it: a borrowed one, or a new one that suits `like`.
class OffScreenDc {
public:
    OffScreenDc(HDC like, HBITMAP bitmap);
    OffScreenDc(HDC like, Size size);
    operator HDC() const { return dc_.get(); }

private:
    GdiObject<HBITMAP> owned_;
    MemoryDcHandle dc_;
};

} // namespace korvane
