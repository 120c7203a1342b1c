/*
 * Runs the digital zoom's popup: a trackbar picks the factor, and a marker in the navigator picks
 * the part of the picture that is shown. The factor is kept in the pane, but the origin is kept
 * nowhere except in the marker window's place, from which GetZoomRect works it out. A marker move
 * travels up as UM_DZOOM_RECT from the navigator to the pane, which passes it to the owner as
 * UM_DZOOM_ORIGIN. These messages are sent, not posted, so the pane's state must already be right
 * when the marker is moved.
 */
#include "control/windows/zoom_pane.h"

#include "control/messages.h"
#include "control/windows/art/art.h"

namespace korvane {
namespace {

constexpr UINT UM_DZOOM_RECT = 1802;

constexpr Size kPopupSize{402, 198};
constexpr Rect kRest{-4, -6, 26, 30};
constexpr Point kButtonHome{2, kBarButtonTop};
// Added to the top of each child while the popup opens upwards: the check box then starts at 50 -
// 32 = 18.
constexpr int kShiftWhenUpwards = -32;

constexpr Rect kCheckBox{7, 50, 207, 70};
constexpr Rect kFactorLabel{7, 90, 142, 110};
constexpr Rect kValueLabel{142, 90, 202, 110};
constexpr Rect kTrackbar{2, 110, 182, 140};
constexpr Rect kLeastLabel{7, 140, 57, 160};
constexpr Rect kMostLabel{142, 140, 202, 160};
constexpr Point kNavigatorCorner{208, 34};

constexpr int kTrackbarLimit = 0x7FFF;
constexpr int kTrackbarPage = 10;
constexpr UINT_PTR kCursorTimer = 501;
constexpr UINT kCursorPeriodMs = 100;

void ShowPercent(HWND label, int value)
{
    SetWindowTextW(label, (std::to_wstring(value) + L'%').c_str());
}

} // namespace

bool CDigitalZoomRect::Create(HWND parent, HWND owner, const ZoomMap& map)
{
    owner_ = owner;
    if (!Window::Create({L"DigitalZoomRect"}, {.parent = parent}) ||
        !marker_.Create(Handle(), {.syncNotify = true}, map.Frame().bounds))
        return false;
    marker_.SetActive(true);
    return true;
}

void CDigitalZoomRect::FitTo(const ZoomMap& map, Point corner)
{
    frame_ = map.Frame();
    marker_.SetBounds(frame_.bounds);
    Place(Handle(), frame_.Outer(frame_.bounds).Moved(corner.x, corner.y));
}

void CDigitalZoomRect::Enable(bool enabled)
{
    EnableWindow(Handle(), enabled);
    EnableWindow(marker_.Handle(), enabled);
}

// The marker is placed first, because the pane answers the message by reading the marker's window
// place before this returns.
void CDigitalZoomRect::MoveMarker(const Rect& outer)
{
    Place(marker_.Handle(), frame_.MovedIntoBounds(outer));
    SendMessageW(GetParent(Handle()), UM_DZOOM_RECT, 0, 0);
}

// The marker is only a frame, so the clicks inside it arrive here too.
void CDigitalZoomRect::OnButtonDown(Point point)
{
    const Rect marker = Marker();
    // A press outside the marker centres it on the pointer, as far as the bounds allow: with a
    // marker 40 wide, a press at x = 100 puts its left edge at 80. The same press then begins a
    // drag.
    if (!point.In(marker))
        MoveMarker(Rect::At(point.x - marker.Width() / 2, point.y - marker.Height() / 2, marker.Extent()));
    marker_.BeginDrag(point);
}

void CDigitalZoomRect::Paint() const
{
    {
        // The inner block ends the painting before the owner is told to redraw, so that the black
        // fill cannot land on top of the picture.
        const com::PaintDc dc{Handle()};
        com::FillSolid(dc, ToWindowsRect(frame_.bounds), RGB(0, 0, 0));
    }
    SendMessageW(owner_, UM_DZOOM_REDRAW, 0, 0);
}

com::Handled CDigitalZoomRect::OnMessage(const com::Message& message)
{
    switch (message.id) {
    case WM_LBUTTONDOWN:
    // The second press of a quick pair arrives as a double click and has to move the marker like
    // the first.
    case WM_LBUTTONDBLCLK: OnButtonDown(PointOf(message)); return 0;
    case WM_PAINT: Paint(); return 0;
    // Moves that the marker reports itself do not pass through MoveMarker, so they are forwarded
    // from here.
    case UM_REGION_MOVED: return SendMessageW(GetParent(Handle()), UM_DZOOM_RECT, 0, 0);
    default: return com::kUnhandled;
    }
}

bool CDigitalZoomPane::Create(HWND owner, HWND bar, int maxFactor)
{
    const Design design{.windowClass = L"DigitalZoomPane",
                        .size = kPopupSize,
                        .rest = kRest,
                        .mayGoLeft = false,
                        .closedFace = {IDB_ZOOM_SPEAKER, 0},
                        .openFace = {IDB_ZOOM_SPEAKER, 4}};
    if (!PopupPane::Create(owner, bar, design))
        return false;
    SetHome(kButtonHome);
    maxFactor_ = maxFactor;
    // Limits the trackbar and its end label, not the factor: with a maximum of 40000 the trackbar
    // ends at 32767, while SetZoomFactor still accepts 40000.
    const int trackbarEnd = std::min(maxFactor, kTrackbarLimit);

    checkBox_ = CreateChild(L"BUTTON", BS_AUTOCHECKBOX | WS_TABSTOP, kCheckBox);
    // The labels get no place yet; PlaceChildren gives them one once the navigator exists too.
    for (HWND* label : {&factorLabel_, &valueLabel_, &leastLabel_, &mostLabel_})
        *label = CreateChild(L"STATIC", SS_NOPREFIX, {});
    ShowPercent(leastLabel_, kNoZoom);
    ShowPercent(mostLabel_, trackbarEnd);
    trackbar_ = CreateTrackbar(Handle(), kTrackbar, TBS_AUTOTICKS | TBS_ENABLESELRANGE, kNoZoom, trackbarEnd);
    SendMessageW(trackbar_, TBM_SETPAGESIZE, 0, kTrackbarPage);
    if (!navigator_.Create(Handle(), owner, map_))
        return false;
    PlaceChildren();
    return true;
}

void CDigitalZoomPane::PlaceChildren()
{
    // Places are worked out from the constants, not from where the children are now, so repeated
    // calls do not add up the shift.
    for (const auto& [child, place] : {std::pair{checkBox_, kCheckBox},
                                       {factorLabel_, kFactorLabel},
                                       {valueLabel_, kValueLabel},
                                       {trackbar_, kTrackbar},
                                       {leastLabel_, kLeastLabel},
                                       {mostLabel_, kMostLabel}})
        Place(child, place.Moved(0, shiftDown_));
    const Size size = map_.Navigator();
    // Centres the navigator in the room kept for the largest one: if it is 20 narrower than that,
    // its left edge is 208 + 10 = 218.
    navigator_.FitTo(map_, {kNavigatorCorner.x + (kLargestNavigator.width - size.width) / 2,
                            kNavigatorCorner.y + (kLargestNavigator.height - size.height) / 2 + shiftDown_});
}

void CDigitalZoomPane::SetTexts(std::wstring title, std::wstring hideText, const std::wstring& disableText,
                                const std::wstring& factorText)
{
    SetTitles(std::move(title), std::move(hideText));
    SetWindowTextW(checkBox_, disableText.c_str());
    SetWindowTextW(factorLabel_, factorText.c_str());
}

void CDigitalZoomPane::SetFont(HFONT font)
{
    SetWindowsFont({checkBox_, factorLabel_, valueLabel_, leastLabel_, mostLabel_}, font);
}

void CDigitalZoomPane::ShowInBar(bool shown)
{
    // The popup needs closing only when the button's parent is no longer the bar.
    if (!shown && GetParent(barButton_.Handle()) != bar_)
        HidePopup();
    Show(barButton_.Handle(), shown);
}

void CDigitalZoomPane::SetZoomFactor(int factor)
{
    // Set before the marker moves, since that move makes GetZoomRect use the new factor. The owner
    // therefore gets UM_DZOOM_ORIGIN first and UM_DZOOM_FACTOR last.
    factor_ = factor < kNoZoom || factor > maxFactor_ ? kNoZoom : factor;
    if (TrackbarPosition(trackbar_) != factor_)
        SetTrackbarPosition(trackbar_, factor_);
    ShowPercent(valueLabel_, factor_);
    navigator_.MoveMarker(map_.MarkerFor(factor_, navigator_.Marker()));
    SendMessageW(owner_, UM_DZOOM_FACTOR, 0, factor_);
}

void CDigitalZoomPane::SetMaxZoom(int factor)
{
    maxFactor_ = factor;
    // Lowering the maximum from 400 to 200 at factor 300 gives 200; a factor equal to the maximum
    // is accepted.
    if (factor_ > maxFactor_)
        SetZoomFactor(maxFactor_);
}

void CDigitalZoomPane::SetZoomOrigin(Point origin)
{
    // The owner is sent the origin read back from the marker, not the one given here.
    navigator_.MoveMarker(map_.MarkerAt(origin, factor_, navigator_.Marker()));
}

void CDigitalZoomPane::SetVideoSize(Size video)
{
    // The order matters: the map takes the new size, PlaceChildren refits the navigator's frame to
    // it, and only then can the marker be held within the new bounds.
    map_.SetVideoSize(video);
    PlaceChildren();
    navigator_.MoveMarker(map_.MarkerFor(factor_, navigator_.Marker()));
}

void CDigitalZoomPane::EnableZoomControls(bool enabled, bool checkBoxAvailable)
{
    Show(checkBox_, checkBoxAvailable);
    // The box means "disabled", so it is checked while the zoom is off. BM_SETCHECK raises no
    // click, so OnButtonClicked is not entered. The box itself stays enabled, or the user could
    // not turn the zoom back on.
    SendMessageW(checkBox_, BM_SETCHECK, enabled ? BST_UNCHECKED : BST_CHECKED, 0);
    for (const HWND child : {factorLabel_, valueLabel_, leastLabel_, mostLabel_, trackbar_})
        EnableWindow(child, enabled);
    navigator_.Enable(enabled);
}

bool CDigitalZoomPane::OnButtonClicked(HWND button)
{
    if (button != checkBox_)
        return PopupPane::OnButtonClicked(button);
    // The automatic check box has already toggled, so this reads the new state: the last argument
    // is 1 when the user has just checked it.
    SendMessageW(owner_, UM_DZOOM_ENABLE, factor_, SendMessageW(checkBox_, BM_GETCHECK, 0, 0) == BST_CHECKED);
    return true;
}

void CDigitalZoomPane::OnOpen(const Opening& opening)
{
    // Set before PlaceChildren, which reads it.
    shiftDown_ = opening.upwards ? kShiftWhenUpwards : 0;
    PlaceChildren();
    SetTimer(Handle(), kCursorTimer, kCursorPeriodMs, nullptr);
    SendMessageW(owner_, UM_DZOOM_NAVIGATOR, TRUE, 0);
}

void CDigitalZoomPane::OnClosed()
{
    KillTimer(Handle(), kCursorTimer);
    SendMessageW(owner_, UM_DZOOM_NAVIGATOR, FALSE, 0);
}

void CDigitalZoomPane::OnTrackbar()
{
    // The trackbar's range does not shrink with SetMaxZoom. With the range ending at 400 and a
    // maximum of 200, a drag to 300 becomes 200, and SetZoomFactor moves the thumb back because
    // the positions differ. Without the limit here, 300 would fall to no zoom.
    SetZoomFactor(std::min(TrackbarPosition(trackbar_), maxFactor_));
}

// The click that closes the popup must not also turn the camera, so the popup captures the mouse while it is outside.
// A child that is being dragged keeps the capture.
void CDigitalZoomPane::WatchCursor() const
{
    POINT cursor{};
    if (!IsOpen() || !GetCursorPos(&cursor))
        return;
    const bool inside = Point{cursor.x, cursor.y}.In(ScreenRectOf(Handle()));
    // Releases the capture only if the popup itself holds it, so a drag in a child goes on
    // undisturbed.
    if (inside && GetCapture() == Handle())
        ReleaseCapture();
    else if (!inside && !GetCapture())
        SetCapture(Handle());
}

com::Handled CDigitalZoomPane::OnMessage(const com::Message& message)
{
    if (message.id == UM_DZOOM_RECT) {
        const Rect shown = GetZoomRect();
        return SendMessageW(owner_, UM_DZOOM_ORIGIN, shown.left, shown.top);
    }
    // Other timers belong to the base class.
    if (message.id != WM_TIMER || message.wParam != kCursorTimer)
        return PopupPane::OnMessage(message);
    WatchCursor();
    return 0;
}

} // namespace korvane
