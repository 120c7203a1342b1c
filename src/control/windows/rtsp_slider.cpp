/*
 * Subclasses a trackbar and handles its mouse messages, so that a press off the thumb also starts
 * a drag. Two flags keep the stream from moving the thumb: one during the drag, the other from the
 * release until the seek is reported done or a timer gives up. The owner supplies the tooltip's
 * text and receives the seek through messages that are sent, not posted.
 */
#include "control/windows/rtsp_slider.h"

#include "control/features/playback.h"
#include "control/windows/geometry/placement.h"

namespace korvane {
namespace {

constexpr UINT_PTR kSeekTimer = 502;
constexpr UINT kSeekPatienceMs = 5000;
constexpr Point kTipOffset{-15, -45}; // from the thumb's bottom-left corner

} // namespace

bool CRtspSlider::Create(HWND owner, HWND bar)
{
    owner_ = owner;
    return Subclass(CreateTrackbar(bar, {}, TBS_NOTICKS, 0, kSliderRange));
}

void CRtspSlider::FollowStream(int position)
{
    if (!dragging_ && !seekAwaited_)
        SetTrackbarPosition(Handle(), position);
}

// The timer frees the thumb after five seconds if nobody calls this with false. Awaiting again
// restarts it, since the timer's id is the same.
void CRtspSlider::AwaitSeek(bool awaited)
{
    seekAwaited_ = awaited;
    if (awaited)
        SetTimer(Handle(), kSeekTimer, kSeekPatienceMs, nullptr);
    else
        KillTimer(Handle(), kSeekTimer);
}

Rect CRtspSlider::Part(UINT request) const
{
    RECT part{};
    SendMessageW(Handle(), request, 0, reinterpret_cast<LPARAM>(&part));
    return ToRect(part);
}

bool CRtspSlider::Holds(Point point) const
{
    return point.In(Rect::Of(PlaceOf(Handle()).Extent()));
}

void CRtspSlider::ShowTime()
{
    // Cleared first, so that the text is empty if the owner writes nothing.
    char text[kPositionTextSize]{};
    SendMessageW(owner_, UM_RTSP_POSITION_TEXT, TrackbarPosition(Handle()), reinterpret_cast<LPARAM>(text));
    const Rect thumb = Part(TBM_GETTHUMBRECT);
    const Rect slider = ScreenRectOf(Handle());
    toolTip_.SetText(com::ToWide(text));
    toolTip_.ShowAt({slider.left + thumb.left + kTipOffset.x, slider.top + thumb.bottom + kTipOffset.y});
}

com::Handled CRtspSlider::BeginDrag(const com::Message& message)
{
    Point point = PointOf(message);
    if (!Holds(point))
        return 0;
    if (const Rect thumb = Part(TBM_GETTHUMBRECT); !point.In(thumb)) {
        if (const auto position = SliderPositionAt(point.x, Part(TBM_GETCHANNELRECT), thumb.Width(), kSliderRange))
            SetTrackbarPosition(Handle(), *position);
        // The trackbar must find the click on its thumb, or it would step a page.
        const Rect moved = Part(TBM_GETTHUMBRECT);
        point = {(moved.left + moved.right) / 2, (moved.top + moved.bottom) / 2};
    }
    const HWND window = Handle();
    Default({WM_LBUTTONDOWN, message.wParam, MAKELPARAM(point.x, point.y)});
    // The trackbar captures the mouse when it accepts the press. Without the capture, the release
    // could go to another window and leave the drag open.
    if (GetCapture() != window)
        return 0;
    dragging_ = true;
    toolTip_.Create(window, CToolTipWnd::Kind::Tracking);
    ShowTime();
    return 0;
}

void CRtspSlider::EndDrag()
{
    dragging_ = false;
    toolTip_.Destroy();
}

com::Handled CRtspSlider::FinishDrag(const com::Message& message)
{
    // Read before the next two calls: EndDrag clears the flag, and Default lets the trackbar
    // release the capture, which brings another EndDrag through WM_CAPTURECHANGED.
    const bool seek = dragging_ && Holds(PointOf(message));
    EndDrag();
    Default(message);
    if (seek) {
        // Set before sending, as the owner may already call AwaitSeek(false) while it handles the
        // message.
        AwaitSeek(true);
        SendMessageW(owner_, UM_RTSP_SEEK, TrackbarPosition(Handle()), 0);
    }
    return 0;
}

com::Handled CRtspSlider::OnMessage(const com::Message& message)
{
    switch (message.id) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: return BeginDrag(message);
    case WM_LBUTTONUP: return FinishDrag(message);
    case WM_MOUSEMOVE:
        // The trackbar must move its thumb first, because ShowTime reads the new position.
        Default(message);
        if (dragging_)
            ShowTime();
        return 0;
    case WM_CAPTURECHANGED:
    case WM_DESTROY: EndDrag(); break;
    case WM_TIMER:
        if (message.wParam != kSeekTimer)
            break;
        AwaitSeek(false);
        return 0;
    }
    return com::kUnhandled;
}

} // namespace korvane
