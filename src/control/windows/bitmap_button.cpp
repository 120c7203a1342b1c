#include "control/windows/bitmap_button.h"

#include "com/module.h"

#include <utility>

namespace korvane {
namespace {

enum Cell { kNormalCell, kInactiveCell, kHoverCell, kPressedCell };

} // namespace

GdiObject<HBITMAP> LoadArt(int resource)
{
    return GdiObject<HBITMAP>{static_cast<HBITMAP>(
        LoadImageW(com::ModuleInstance(), MAKEINTRESOURCEW(resource), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION))};
}

bool CBitmapButton::Create(HWND parent, int size, ButtonFace face)
{
    if (!Subclass(com::CreateStockWindow(
            L"BUTTON", {.parent = parent, .bounds = {0, 0, size, size}, .style = WS_CHILD | BS_OWNERDRAW})))
        return false;
    SetWindowRgn(Handle(), CreateEllipticRgn(0, 0, size + 1, size + 1), FALSE);
    SetFace(face);
    toolTip_.Create(Handle(), CToolTipWnd::Kind::Hover);
    return true;
}

void CBitmapButton::SetFace(ButtonFace face)
{
    if (!strip_ || face.bitmap != face_.bitmap)
        strip_ = LoadArt(face.bitmap);
    face_ = face;
    com::Invalidate(Handle());
}

void CBitmapButton::SetToolTipText(const std::wstring& text)
{
    SetWindowTextW(Handle(), text.c_str());
    toolTip_.SetText(text);
}

void CBitmapButton::SetActive(bool active)
{
    if (std::exchange(active_, active) == active)
        return;
    com::Invalidate(Handle());
    if (!active)
        CancelPress();
}

void CBitmapButton::SetLatched(bool latched)
{
    latched_ = latched;
    com::Invalidate(Handle());
}

void CBitmapButton::SetHover(bool hover)
{
    if (hover == hover_)
        return;
    TRACKMOUSEEVENT request{sizeof request, TME_LEAVE, Handle(), 0};
    hover_ = hover && TrackMouseEvent(&request);
    com::Invalidate(Handle());
}

// The host may destroy the control, and this object with it, before the message returns.
void CBitmapButton::Notify(PushNews news)
{
    SendMessageW(GetParent(Handle()), UM_PUSH_BUTTON, reinterpret_cast<WPARAM>(Handle()), news);
}

com::Handled CBitmapButton::BeginPress(const com::Message& message)
{
    if (!active_ || pressed_)
        return 0;
    // Taking the focus lets the host run.
    const HWND window = Handle();
    Default({WM_LBUTTONDOWN, message.wParam, message.lParam});
    if (GetCapture() != window)
        return 0;
    pressed_ = true;
    if (pushNotify_) {
        const RECT bounds = ToWindowsRect(ScreenRectOf(window));
        ClipCursor(&bounds);
        Notify(kPushed);
    }
    return 0;
}

void CBitmapButton::EndPress()
{
    if (!std::exchange(pressed_, false) || !pushNotify_)
        return;
    ClipCursor(nullptr);
    Notify(kReleased);
}

void CBitmapButton::CancelPress()
{
    if (Handle() && GetCapture() == Handle())
        ReleaseCapture(); // which ends the press
    else
        EndPress();
}

void CBitmapButton::Draw(const DRAWITEMSTRUCT& item) const
{
    Cell cell = hover_ ? kHoverCell : kNormalCell;
    if (!active_ || (item.itemState & ODS_DISABLED))
        cell = kInactiveCell;
    else if (latched_ || (item.itemState & ODS_SELECTED))
        cell = kPressedCell;

    const int size = item.rcItem.right;
    const OffScreenDc canvas{item.hDC, Size{size, size}};
    const auto background = reinterpret_cast<HBRUSH>(SendMessageW(GetParent(Handle()), WM_CTLCOLORBTN,
                                                                  reinterpret_cast<WPARAM>(HDC{canvas}),
                                                                  reinterpret_cast<LPARAM>(Handle())));
    FillRect(canvas, &item.rcItem, GetSysColorBrush(COLOR_BTNFACE));
    FillRect(canvas, &item.rcItem, background);
    GdiAlphaBlend(canvas, 0, 0, size, size, OffScreenDc{item.hDC, strip_.get()}, (face_.firstCell + cell) * size, 0,
                  size, size, {AC_SRC_OVER, 0, 0xFF, AC_SRC_ALPHA});
    BitBlt(item.hDC, 0, 0, size, size, canvas, 0, 0, SRCCOPY);
}

com::Handled CBitmapButton::OnMessage(const com::Message& message)
{
    toolTip_.Relay(message);
    switch (message.id) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: return BeginPress(message);
    case WM_LBUTTONUP:
    case WM_KEYDOWN:
    case WM_KEYUP: return active_ ? com::kUnhandled : com::Handled{0};
    case WM_MOUSEMOVE: SetHover(true); break;
    case WM_MOUSELEAVE: SetHover(false); break;
    case WM_CAPTURECHANGED: EndPress(); break;
    case WM_KILLFOCUS:
    case WM_ENABLE: CancelPress(); break;
    case WM_WINDOWPOSCHANGED:
        if (reinterpret_cast<const WINDOWPOS*>(message.lParam)->flags & SWP_HIDEWINDOW)
            CancelPress();
        break;
    case WM_DESTROY:
        toolTip_.Destroy();
        CancelPress();
        break;
    case WM_ERASEBKGND: return TRUE;
    case WM_DRAWITEM + kReflected: Draw(*reinterpret_cast<const DRAWITEMSTRUCT*>(message.lParam)); return TRUE;
    }
    return com::kUnhandled;
}

} // namespace korvane
