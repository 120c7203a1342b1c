#include "control/windows/trans_wnd.h"

#include "control/messages.h"

namespace korvane {
namespace {

constexpr size_t kLongestName = 16;
constexpr int kGlyphMargin = 2;
constexpr COLORREF kActiveColor = RGB(0, 0, 0xB4);
constexpr COLORREF kInactiveColor = RGB(0x64, 0x64, 0x64);
constexpr COLORREF kActiveText = RGB(0xFF, 0xFF, 0);
constexpr COLORREF kInactiveText = RGB(0xFF, 0xFF, 0xFF);

LPCTSTR CursorFor(FrameEdges edges)
{
    const bool sideways = edges.left || edges.right;
    const bool upright = edges.top || edges.bottom;
    if (sideways && upright)
        return edges.left == edges.top ? IDC_SIZENWSE : IDC_SIZENESW;
    if (sideways)
        return IDC_SIZEWE;
    return upright ? IDC_SIZENS : IDC_ARROW;
}

// DFCS_CAPTIONCLOSE needs a symbol font, and shows a letter where that is missing.
void DrawCloseGlyph(HDC dc, RECT bounds)
{
    DrawFrameControl(dc, &bounds, DFC_BUTTON, DFCS_BUTTONPUSH | DFCS_ADJUSTRECT);
    InflateRect(&bounds, -1, -1);
    SelectObject(dc, GetStockObject(DC_PEN));
    SetDCPenColor(dc, GetSysColor(COLOR_BTNTEXT));
    MoveToEx(dc, bounds.left, bounds.top, nullptr);
    LineTo(dc, bounds.right, bounds.bottom);
    MoveToEx(dc, bounds.right - 1, bounds.top, nullptr);
    LineTo(dc, bounds.left - 1, bounds.bottom);
}

} // namespace

bool CTransWnd::Create(HWND parent, const Options& options, const Rect& inner)
{
    options_ = options;
    frame_.captionHeight = kFrameWidth + (options.caption ? GetSystemMetrics(SM_CYSMCAPTION) : 0);
    frame_.snapToGrid = options.snapToGrid;
    if (!Window::Create({L"TransWnd"}, {.parent = parent,
                                        .bounds = ToWindowsRect(frame_.Outer(inner)),
                                        .style = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS,
                                        .text = name_.c_str()}))
        return false;
    SetWindowPos(Handle(), HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    return true;
}

void CTransWnd::SetName(std::wstring_view name)
{
    name_ = name.substr(0, kLongestName);
    SetWindowTextW(Handle(), name_.c_str());
    com::Invalidate(Handle());
}

void CTransWnd::SetFont(HFONT font)
{
    font_ = font;
    com::Invalidate(Handle());
}

void CTransWnd::SetActive(bool active)
{
    active_ = active;
    com::Invalidate(Handle());
}

Rect CTransWnd::CloseGlyph() const
{
    if (!options_.caption)
        return {};
    const int side = frame_.captionHeight - kFrameWidth - 2 * kGlyphMargin;
    const int right = com::ClientSize(Handle()).cx - kFrameWidth - kGlyphMargin;
    return Rect::At(right - side, kFrameWidth + kGlyphMargin, {side, side});
}

FrameEdges CTransWnd::EdgesAt(Point point) const
{
    return options_.caption ? frame_.EdgesAt(Rect::Of(PlaceOf(Handle()).Extent()), point) : FrameEdges{};
}

void CTransWnd::BeginDrag(Point grip, FrameEdges edges)
{
    SetCapture(Handle());
    drag_ = Drag{PlaceOf(Handle()), grip, edges};
}

void CTransWnd::OnButtonDown(Point point)
{
    const HWND window = Handle();
    SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    SendMessageW(GetParent(window), UM_REGION_ACTIVATE, Identity(), 0);
    if (!IsWindow(window))
        return;
    if (point.In(CloseGlyph())) {
        SetCapture(window);
        closePressed_ = true;
        return;
    }
    const Rect place = PlaceOf(window);
    BeginDrag({place.left + point.x, place.top + point.y}, EdgesAt(point));
}

void CTransWnd::OnButtonUp(Point point)
{
    const bool close = closePressed_ && point.In(CloseGlyph());
    if (GetCapture() == Handle())
        ReleaseCapture();
    if (close)
        Destroy();
}

void CTransWnd::OnDrag(Point point)
{
    const Rect before = PlaceOf(Handle());
    const Point cursor{before.left + point.x, before.top + point.y};
    const auto& [start, grip, edges] = *drag_;
    // A mere click must not make a frame jump onto the grid.
    if (cursor == grip && before == start)
        return;
    const Rect after = edges.Any() ? frame_.Sized(start, edges, grip, cursor) : frame_.Moved(start, grip, cursor);
    if (after == before)
        return;
    Place(Handle(), after);
    (void)(options_.syncNotify ? SendMessageW(GetParent(Handle()), UM_REGION_MOVED, Identity(), 0)
                               : PostMessageW(GetParent(Handle()), UM_REGION_MOVED, Identity(), 0));
}

void CTransWnd::ShowCursorShape() const
{
    POINT cursor{};
    GetCursorPos(&cursor);
    ScreenToClient(Handle(), &cursor);
    SetCursor(LoadCursor(nullptr, CursorFor(EdgesAt({cursor.x, cursor.y}))));
}

void CTransWnd::CutHole()
{
    const Rect whole = Rect::Of(PlaceOf(Handle()).Extent());
    const Rect inner = frame_.Inner(whole);
    const GdiObject<HRGN> hole{CreateRectRgn(inner.left, inner.top, inner.right, inner.bottom)};
    GdiObject<HRGN> shape{CreateRectRgn(0, 0, whole.right, whole.bottom)};
    CombineRgn(shape.get(), shape.get(), hole.get(), RGN_DIFF);
    if (SetWindowRgn(Handle(), shape.get(), TRUE))
        (void)shape.release(); // the window owns it now
}

void CTransWnd::Paint() const
{
    const com::PaintDc dc{Handle()};
    const com::SavedDc saved{dc};
    const SIZE size = com::ClientSize(Handle());
    const RECT whole{0, 0, size.cx, size.cy};
    const bool lit = active_ && IsWindowEnabled(Handle());
    com::FillSolid(dc, whole, lit ? kActiveColor : kInactiveColor);
    // Keeps the frame visible on a dark picture.
    FrameRect(dc, &whole, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    if (!options_.caption)
        return;

    RECT glyph = ToWindowsRect(CloseGlyph());
    RECT title{kFrameWidth, kFrameWidth, glyph.left, frame_.captionHeight};
    SelectObject(dc, font_);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, lit ? kActiveText : kInactiveText);
    DrawTextW(dc, name_.c_str(), -1, &title, DT_WORD_ELLIPSIS | DT_NOPREFIX | DT_SINGLELINE);
    DrawCloseGlyph(dc, glyph);
}

com::Handled CTransWnd::OnMessage(const com::Message& message)
{
    switch (message.id) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: OnButtonDown(PointOf(message)); return 0;
    case WM_LBUTTONUP: OnButtonUp(PointOf(message)); return 0;
    case WM_MOUSEMOVE:
        if (drag_)
            OnDrag(PointOf(message));
        return 0;
    case WM_CAPTURECHANGED:
        drag_.reset();
        closePressed_ = false;
        return 0;
    case WM_SETCURSOR: ShowCursorShape(); return TRUE;
    case WM_SIZE: CutHole(); return 0;
    case WM_ENABLE: com::Invalidate(Handle()); return 0;
    case WM_ERASEBKGND: return TRUE;
    case WM_PAINT: Paint(); return 0;
    case WM_DESTROY:
        drag_.reset();
        closePressed_ = active_ = false;
        SendMessageW(GetParent(Handle()), UM_REGION_DESTROY, Identity(), 0);
        return 0;
    default: return com::kUnhandled;
    }
}

} // namespace korvane
