#include "control/windows/popup_pane.h"

#include "control/windows/pane_message_hook.h"

#include <utility>

namespace korvane {
namespace {

constexpr auto kHookUse = CPaneMessageHook::Use::DialogKeys;

Rect WorkAreaAt(Point point)
{
    MONITORINFO monitor{sizeof monitor};
    GetMonitorInfoW(MonitorFromPoint({point.x, point.y}, MONITOR_DEFAULTTONEAREST), &monitor);
    return ToRect(monitor.rcWork);
}

void SetOwner(HWND popup, HWND owner)
{
    SetWindowLongPtrW(popup, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(owner));
}

} // namespace

PopupPane::~PopupPane()
{
    CPaneMessageHook::RemoveWindow(Handle(), kHookUse);
}

bool PopupPane::Create(HWND owner, HWND bar, const Design& design)
{
    owner_ = owner;
    bar_ = bar;
    design_ = design;
    // It has an owner only while it is open, since a host may move the control to another top-level window.
    if (!Window::Create({design.windowClass}, {.bounds = ToWindowsRect(Rect::Of(design.size)),
                                               .style = WS_POPUP | WS_DLGFRAME | WS_CLIPCHILDREN,
                                               .exStyle = WS_EX_TOOLWINDOW}))
        return false;
    CPaneMessageHook::AddWindow(Handle(), kHookUse);
    return barButton_.Create(bar, kBarButtonSize, design.closedFace);
}

HWND PopupPane::CreateChild(const wchar_t* className, DWORD style, const Rect& bounds) const
{
    return com::CreateStockWindow(className, {.parent = Handle(),
                                              .bounds = ToWindowsRect(bounds),
                                              .style = WS_CHILD | WS_VISIBLE | style,
                                              .exStyle = WS_EX_NOPARENTNOTIFY});
}

void PopupPane::SetTitles(std::wstring title, std::wstring hideText)
{
    title_ = std::move(title);
    hideText_ = std::move(hideText);
    SetWindowTextW(Handle(), title_.c_str());
    UpdateButton();
}

void PopupPane::UpdateButton()
{
    barButton_.SetFace(open_ ? design_.openFace : design_.closedFace);
    barButton_.SetToolTipText(open_ ? hideText_ : title_);
}

void PopupPane::SetHome(Point home)
{
    if (home == home_)
        return;
    HidePopup();
    home_ = home;
    MoveTo(barButton_.Handle(), home);
}

Point PopupPane::ButtonCorner() const
{
    const Rect place = PlaceOf(barButton_.Handle());
    return {place.left, place.top};
}

Rect PopupPane::RestOnScreen() const
{
    POINT home{home_.x, home_.y};
    ClientToScreen(bar_, &home);
    return design_.rest.Moved(home.x, home.y);
}

void PopupPane::ShowPopup()
{
    if (open_)
        return HidePopup();
    const Rect rest = RestOnScreen();
    const Rect button = ScreenRectOf(barButton_.Handle());
    const auto [bounds, upwards, leftwards] =
        PlacePopupBeside(rest, design_.size, WorkAreaAt({button.left, button.top}), design_.mayGoLeft);
    Place(Handle(), bounds);
    SetParent(barButton_.Handle(), Handle());
    Place(barButton_.Handle(), WndUtil_ScreenRectToClient(Handle(), button));
    Open({.upwards = upwards, .leftwards = leftwards});
}

void PopupPane::ShowPopupAt(Point point)
{
    if (open_)
        return HidePopup();
    Place(Handle(), PlacePopupAt(point, RestOnScreen(), design_.size, WorkAreaAt(point)));
    Open({.atPoint = true});
}

void PopupPane::Open(const Opening& opening)
{
    open_ = true;
    UpdateButton();
    OnOpen(opening);
    SetOwner(Handle(), GetAncestor(bar_, GA_ROOT));
    SetWindowPos(Handle(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
}

void PopupPane::HidePopup()
{
    if (!std::exchange(open_, false))
        return;
    const HWND popup = Handle();
    if (GetCapture() == popup)
        ReleaseCapture();
    SetParent(barButton_.Handle(), bar_);
    MoveTo(barButton_.Handle(), home_);
    UpdateButton();
    OnClosed();
    // Last, because the host runs when its window becomes the active one again.
    ShowWindow(popup, SW_HIDE);
    SetOwner(popup, nullptr);
}

bool PopupPane::OnButtonClicked(HWND button)
{
    if (button != barButton_.Handle())
        return false;
    ShowPopup();
    return true;
}

// While the popup holds the capture, every click arrives here.
void PopupPane::OnCapturedClick(const com::Message& message)
{
    if (GetCapture() != Handle())
        return;
    ReleaseCapture();
    const Point point = PointOf(message);
    POINT at{point.x, point.y};
    const HWND under = ChildWindowFromPointEx(Handle(), at, CWP_SKIPINVISIBLE | CWP_SKIPDISABLED);
    if (!under)
        return HidePopup();
    MapWindowPoints(Handle(), under, &at, 1);
    if (under != Handle())
        PostMessageW(under, message.id, message.wParam, MAKELPARAM(at.x, at.y));
}

com::Handled PopupPane::OnMessage(const com::Message& message)
{
    const WORD low = LOWORD(message.wParam);
    switch (message.id) {
    case WM_CLOSE: HidePopup(); return 0;
    case WM_KEYDOWN:
        if (low == VK_ESCAPE)
            HidePopup();
        return 0;
    case WM_WINDOWPOSCHANGING:
        // It is placed before it is shown and belongs to its button, so nothing may move it away afterwards. Under load
        // Wine sometimes hands on a move to (0, 0) once the window manager has taken the popup, although on the screen
        // it stays where it was put: clicks aimed at its controls would then miss them.
        if (IsWindowVisible(Handle()))
            reinterpret_cast<WINDOWPOS*>(message.lParam)->flags |= SWP_NOMOVE;
        return com::kUnhandled;
    case WM_WINDOWPOSCHANGED:
        CPaneMessageHook::NoteMove(Handle(), *reinterpret_cast<const WINDOWPOS*>(message.lParam));
        return com::kUnhandled;
    case WM_ACTIVATE:
        if (low != WA_INACTIVE)
            return com::kUnhandled;
        HidePopup();
        return 0;
    case WM_COMMAND:
        if (low == IDCANCEL) // Escape, with the focus on a child
            HidePopup();
        else if (message.lParam && HIWORD(message.wParam) == BN_CLICKED)
            OnButtonClicked(reinterpret_cast<HWND>(message.lParam));
        return 0;
    case WM_LBUTTONDOWN: OnCapturedClick(message); return 0;
    case WM_HSCROLL: OnTrackbar(); return 0;
    case WM_GETDLGCODE: return DLGC_WANTALLKEYS;
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORSTATIC:
        SetBkColor(reinterpret_cast<HDC>(message.wParam), GetSysColor(COLOR_WINDOW));
        SetTextColor(reinterpret_cast<HDC>(message.wParam), GetSysColor(COLOR_WINDOWTEXT));
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
    case WM_DESTROY: CPaneMessageHook::RemoveWindow(Handle(), kHookUse); return 0;
    default: return ReflectToChild(message);
    }
}

} // namespace korvane
