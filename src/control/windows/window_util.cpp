#include "control/windows/window_util.h"

#include <windowsx.h>

namespace korvane {
namespace {

constexpr UINT kQuietly = SWP_NOZORDER | SWP_NOACTIVATE;
constexpr int kTickSpacing = 10;

HWND SenderOf(const com::Message& message)
{
    switch (message.id) {
    case WM_NOTIFY: return reinterpret_cast<const NMHDR*>(message.lParam)->hwndFrom;
    case WM_DRAWITEM: return reinterpret_cast<const DRAWITEMSTRUCT*>(message.lParam)->hwndItem;
    default: return nullptr;
    }
}

} // namespace

com::Handled ReflectToChild(const com::Message& message)
{
    const HWND child = SenderOf(message);
    const LRESULT answer = child ? SendMessageW(child, message.id + kReflected, message.wParam, message.lParam) : 0;
    return answer != 0 ? com::Handled{answer} : com::kUnhandled;
}

Rect ScreenRectOf(HWND window)
{
    RECT bounds{};
    GetWindowRect(window, &bounds);
    return ToRect(bounds);
}

Rect WndUtil_ScreenRectToClient(HWND window, const Rect& onScreen)
{
    RECT bounds = ToWindowsRect(onScreen);
    MapWindowRect(HWND_DESKTOP, window, &bounds);
    return ToRect(bounds);
}

Rect PlaceOf(HWND child)
{
    return WndUtil_ScreenRectToClient(GetParent(child), ScreenRectOf(child));
}

void Place(HWND window, const Rect& bounds)
{
    SetWindowPos(window, nullptr, bounds.left, bounds.top, bounds.Width(), bounds.Height(), kQuietly);
}

void MoveTo(HWND window, Point corner)
{
    SetWindowPos(window, nullptr, corner.x, corner.y, 0, 0, kQuietly | SWP_NOSIZE);
}

void Show(HWND window, bool shown)
{
    ShowWindow(window, shown ? SW_SHOWNA : SW_HIDE);
}

Point PointOf(const com::Message& message)
{
    return {GET_X_LPARAM(message.lParam), GET_Y_LPARAM(message.lParam)};
}

void SetWindowsFont(std::initializer_list<HWND> windows, HFONT font)
{
    for (const HWND window : windows)
        SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
}

void WndUtil_PaintParentBackground(HWND window, HDC dc)
{
    const HWND parent = GetParent(window);
    const SIZE size = com::ClientSize(window);
    POINT corner{};
    MapWindowPoints(window, parent, &corner, 1);

    // The control's window erases nothing; it paints the face colour.
    const OffScreenDc canvas{dc, Size{size.cx, size.cy}};
    com::FillSolid(canvas, {0, 0, size.cx, size.cy}, GetSysColor(COLOR_BTNFACE));
    SetWindowOrgEx(canvas, corner.x, corner.y, nullptr);
    SendMessageW(parent, WM_ERASEBKGND, reinterpret_cast<WPARAM>(HDC{canvas}), 0);
    BitBlt(dc, 0, 0, size.cx, size.cy, canvas, corner.x, corner.y, SRCCOPY);
}

HWND CreateTrackbar(HWND parent, const Rect& bounds, DWORD style, int least, int most)
{
    const INITCOMMONCONTROLSEX classes{sizeof classes, ICC_BAR_CLASSES};
    InitCommonControlsEx(&classes);
    const HWND trackbar = com::CreateStockWindow(
        TRACKBAR_CLASSW,
        {.parent = parent, .bounds = ToWindowsRect(bounds), .style = WS_CHILD | WS_VISIBLE | WS_TABSTOP | style});
    SendMessageW(trackbar, TBM_SETTICFREQ, kTickSpacing, 0);
    SendMessageW(trackbar, TBM_SETRANGE, TRUE, MAKELPARAM(least, most));
    return trackbar;
}

int TrackbarPosition(HWND trackbar)
{
    return SendMessageW(trackbar, TBM_GETPOS, 0, 0);
}

void SetTrackbarPosition(HWND trackbar, int position)
{
    SendMessageW(trackbar, TBM_SETPOS, TRUE, position);
}

OffScreenDc::OffScreenDc(HDC like, HBITMAP bitmap) : dc_(CreateCompatibleDC(like))
{
    SelectObject(dc_.get(), bitmap);
}

OffScreenDc::OffScreenDc(HDC like, Size size)
    : owned_(CreateCompatibleBitmap(like, size.width, size.height)), dc_(CreateCompatibleDC(like))
{
    SelectObject(dc_.get(), owned_.get());
}

} // namespace korvane
