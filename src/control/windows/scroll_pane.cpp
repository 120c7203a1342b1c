/*
 * Scrolls a pane's children in whole units, each axis on its own, and hands notifications to
 * derived classes or back to the child. Fit derives an axis's range from the content size kept at
 * creation, and movement goes through ScrollTo, which holds the position within that range. The
 * trackbar class depends on such a parent: its custom drawing arrives as a reflected WM_NOTIFY.
 */
#include "control/windows/scroll_pane.h"

#include "control/windows/pane_message_hook.h"

#include <string_view>
#include <utility>

namespace korvane {
namespace {

constexpr int kPageAcross = 8;
constexpr auto kHookUse = CPaneMessageHook::Use::DialogKeys;

bool IsTrackbar(HWND window)
{
    wchar_t name[64]{};
    GetClassNameW(window, name, std::size(name));
    return std::wstring_view{name} == TRACKBAR_CLASSW;
}

} // namespace

CScrollPane::~CScrollPane()
{
    // Done while the object is still a CScrollPane, so that WM_DESTROY reaches its OnMessage,
    // which takes the window out of the hook.
    Destroy();
}

bool CScrollPane::Create(HWND parent, const Rect& bounds, DWORD style)
{
    content_ = bounds.Extent();
    across_.position = down_.position = 0;
    if (!Window::Create({L"ScrollPane"}, {.parent = parent, .bounds = ToWindowsRect(bounds), .style = style}))
        return false;
    CPaneMessageHook::AddWindow(Handle(), kHookUse);
    return true;
}

void CScrollPane::UpdateScrollBars()
{
    const SIZE client = com::ClientSize(Handle());
    Fit(across_, content_.width - client.cx);
    Fit(down_, content_.height - client.cy);
}

void CScrollPane::ResetScroll()
{
    ScrollTo(across_, 0);
    ScrollTo(down_, 0);
}

// A negative excess means that the content fits, so the range is 0 and the bar is hidden. The
// position is limited again because the range may have shrunk: going from 7 to 5 units of 4 pixels
// moves the content down by 8.
void CScrollPane::Fit(Axis& axis, int excessPixels)
{
    axis.most = std::max(excessPixels / axis.pixelsPerUnit, 0);
    ScrollTo(axis, axis.position);
    SetScrollRange(Handle(), axis.bar, 0, axis.most, TRUE);
    ShowScrollBar(Handle(), axis.bar, axis.most > 0);
}

void CScrollPane::Scroll(Axis& axis, WPARAM request, int page)
{
    switch (LOWORD(request)) {
    case SB_LINEUP: return ScrollTo(axis, axis.position - 1);
    case SB_LINEDOWN: return ScrollTo(axis, axis.position + 1);
    case SB_PAGEUP: return ScrollTo(axis, axis.position - page);
    case SB_PAGEDOWN: return ScrollTo(axis, axis.position + page);
    case SB_THUMBTRACK: return ScrollTo(axis, HIWORD(request));
    case SB_TOP: return ScrollTo(axis, 0);
    case SB_BOTTOM: return ScrollTo(axis, axis.most);
    }
}

// Shifts the child windows too, by the old position minus the new one: from 2 to 5 at 4 pixels a
// unit gives -12, which is upwards.
void CScrollPane::ScrollTo(Axis& axis, int position)
{
    position = std::clamp(position, 0, axis.most);
    const int pixels = (std::exchange(axis.position, position) - position) * axis.pixelsPerUnit;
    if (pixels == 0)
        return;
    ScrollWindow(Handle(), axis.bar == SB_HORZ ? pixels : 0, axis.bar == SB_VERT ? pixels : 0, nullptr, nullptr);
    SetScrollPos(Handle(), axis.bar, position, TRUE);
}

void CScrollPane::OnHScroll(const com::Message& message)
{
    if (message.lParam == 0)
        Scroll(across_, message.wParam, kPageAcross);
}

HBRUSH CScrollPane::BrushFor(HDC dc, HWND child)
{
    if (const HBRUSH own = GetCtlColorBrush(dc, child))
        return own;
    SetBkMode(dc, TRANSPARENT);
    return static_cast<HBRUSH>(GetStockObject(IsTrackbar(child) ? WHITE_BRUSH : NULL_BRUSH));
}

com::Handled CScrollPane::OnMessage(const com::Message& message)
{
    const auto dc = reinterpret_cast<HDC>(message.wParam);
    const auto child = reinterpret_cast<HWND>(message.lParam);
    switch (message.id) {
    // A vertical page is the whole range, so paging goes straight to the top or bottom.
    case WM_VSCROLL: Scroll(down_, message.wParam, down_.most); return 0;
    case WM_HSCROLL: OnHScroll(message); return 0;
    case WM_ERASEBKGND: WndUtil_PaintParentBackground(Handle(), dc); return TRUE;
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN: return reinterpret_cast<LRESULT>(BrushFor(dc, child));
    case WM_COMMAND:
        if (child)
            OnCommand(child, HIWORD(message.wParam));
        return 0;
    case WM_WINDOWPOSCHANGED:
        CPaneMessageHook::NoteMove(Handle(), *reinterpret_cast<const WINDOWPOS*>(message.lParam));
        // Left unhandled, because the default handling of this message is what sends WM_SIZE and
        // WM_MOVE.
        return com::kUnhandled;
    case WM_DESTROY: CPaneMessageHook::RemoveWindow(Handle(), kHookUse); return 0;
    default: return ReflectToChild(message);
    }
}

// Setting the maximum to its present value keeps the range, but makes the trackbar draw itself
// anew.
void CTransparentTrackbar::Refresh()
{
    // A trackbar keeps a picture of itself, which invalidating does not renew.
    SendMessageW(Handle(), TBM_SETRANGEMAX, TRUE, SendMessageW(Handle(), TBM_GETRANGEMAX, 0, 0));
}

com::Handled CTransparentTrackbar::OnMessage(const com::Message& message)
{
    if (message.id == WM_ERASEBKGND)
        return 0;
    if (message.id != WM_NOTIFY + kReflected || reinterpret_cast<const NMHDR*>(message.lParam)->code != NM_CUSTOMDRAW)
        return com::kUnhandled;
    const auto& draw = *reinterpret_cast<const NMCUSTOMDRAW*>(message.lParam);
    // Asks for a notification before each part is drawn; without it the channel stage below would
    // not come.
    if (draw.dwDrawStage == CDDS_PREPAINT)
        return CDRF_NOTIFYITEMDRAW;
    // Painted before the trackbar draws its channel, which therefore appears on top of the
    // background.
    if (draw.dwDrawStage == CDDS_ITEMPREPAINT && draw.dwItemSpec == TBCD_CHANNEL)
        WndUtil_PaintParentBackground(Handle(), draw.hdc);
    return CDRF_DODEFAULT;
}

} // namespace korvane
