/*
 * Decides where the video window, the bar and the editors go, which part of a picture is shown
 * where, and which window hosts them. The children live in the control's own window or in one that
 * the host names through DrawHwnd; GetDrawWindow gives the current choice, and a subclass on the
 * host's window reports its size changes. Both ways lead to LayoutWindows, which places the
 * children and then stores videoArea. GetPictureRects later works from that stored area, so it has
 * to be kept up to date before a picture is drawn.
 */
#include "control/display.h"

#include "control/features/avi.h"
#include "control/features/talk.h"
#include "control/windows/bar.h"
#include "control/windows/full_screen.h"
#include "control/windows/mask_editor.h"
#include "control/windows/motion_editor.h"
#include "control/windows/region_editor.h"
#include "control/windows/zoom.h"

namespace korvane {
namespace {

constexpr LONG kMinimumSide = 150;

bool IsEditing(const CKorvaneCtrl& ctrl)
{
    return IsMotionEditMode(ctrl) || IsMaskEditMode(ctrl);
}

// Along one axis: centres a picture that is smaller than its area, and cuts the middle out of a larger one.
bool PlaceAtOwnSize(LONG& areaStart, LONG& areaEnd, LONG& sourceStart, LONG& sourceEnd)
{
    const LONG area = areaEnd - areaStart;
    const LONG picture = sourceEnd;
    // sourceStart must be 0 on entry, since sourceEnd is taken as the picture's length. A picture
    // of 320 in an area from 0 to 400 is placed from 40 to 360. A picture of 704 in an area of 320
    // leaves the area alone and shows the source from 192 to 512.
    if (area >= picture) {
        areaStart += (area - picture) / 2;
        areaEnd = areaStart + picture;
        return true;
    }
    sourceStart = (picture - area) / 2;
    sourceEnd = sourceStart + area;
    return false;
}

// Moves only the edge that is being dragged, so the opposite one stays put. With the left edge
// dragged to 480 and the right one at 600, left goes back to 450. The result says whether the
// rectangle was changed.
bool KeepMinimumSize(WPARAM edge, RECT& bounds)
{
    const RECT before = bounds;
    const bool left = edge == WMSZ_LEFT || edge == WMSZ_TOPLEFT || edge == WMSZ_BOTTOMLEFT;
    const bool right = edge == WMSZ_RIGHT || edge == WMSZ_TOPRIGHT || edge == WMSZ_BOTTOMRIGHT;
    const bool top = edge == WMSZ_TOP || edge == WMSZ_TOPLEFT || edge == WMSZ_TOPRIGHT;
    const bool bottom = edge == WMSZ_BOTTOM || edge == WMSZ_BOTTOMLEFT || edge == WMSZ_BOTTOMRIGHT;
    if (left)
        bounds.left = std::min(bounds.left, bounds.right - kMinimumSide);
    if (right)
        bounds.right = std::max(bounds.right, bounds.left + kMinimumSide);
    if (top)
        bounds.top = std::min(bounds.top, bounds.bottom - kMinimumSide);
    if (bottom)
        bounds.bottom = std::max(bounds.bottom, bounds.top + kMinimumSide);
    return !EqualRect(&bounds, &before);
}

// Servers count in the CIF picture of their television standard, or in QVGA.
SIZE ReferenceSizeOf(SIZE picture)
{
    // 704x480 gives 352x240 and 704x576 gives 352x288. A width outside the CIF family, such as
    // 640, gives 320x240 whatever the height.
    if (picture.cx != 176 && picture.cx != 352 && picture.cx != 704)
        return {320, 240};
    const bool ntsc = picture.cy == 112 || picture.cy == 120 || picture.cy == 240 || picture.cy == 480;
    return {352, ntsc ? 240 : 288};
}

void OnVideoSize(CKorvaneCtrl& ctrl, SIZE picture)
{
    ctrl.display.pictureSize = picture;
    ctrl.display.referenceSize = ReferenceSizeOf(picture);
    SetZoomVideoSize(ctrl, picture);
    FitFullScreenPicture(ctrl);
    ctrl.motionEditor.editor->PlaceWindows();
    ctrl.maskEditor.editor->PlaceWindows();
    StartPendingAviRecording(ctrl.avi, AviReach{ctrl});
}

SIZE SizeOf(const com::Message& sizeMessage)
{
    return {LOWORD(sizeMessage.lParam), HIWORD(sizeMessage.lParam)};
}

// A window cannot become the child of itself or of its own children.
bool CanHostChildren(const CKorvaneCtrl& ctrl, HWND window)
{
    return IsWindow(window) && window != ctrl.ControlWindow() && !IsChild(ctrl.ControlWindow(), window);
}

} // namespace

// WM_PAINT goes straight to DefWindowProcW, which validates the update region without drawing
// content. WM_DESTROY is still reported as unhandled after the children have moved out.
com::Handled HostDrawWindow::OnMessage(const com::Message& message)
{
    switch (message.id) {
    case WM_PAINT: return DefWindowProcW(Handle(), message.id, message.wParam, message.lParam);
    case WM_SIZE: LayoutWindows(*owner, SizeOf(message)); return 0;
    case WM_DESTROY: ReleaseDrawWindow(*owner); break; // or the children would go with it
    }
    return com::kUnhandled;
}

int GetCaptionHeight(const CKorvaneCtrl& ctrl)
{
    return ctrl.display.ignoreCaption ? 0 : kCaptionHeight;
}

int GetBorderWidth(const CKorvaneCtrl& ctrl)
{
    return ctrl.display.ignoreBorder ? 0 : kBorderWidth;
}

// An edit mode needs the caption and the border, so the ignore settings do not count while one is
// active.
int GetLayoutCaptionHeight(const CKorvaneCtrl& ctrl)
{
    return IsEditing(ctrl) ? kCaptionHeight : GetCaptionHeight(ctrl);
}

int GetLayoutBorderWidth(const CKorvaneCtrl& ctrl)
{
    return IsEditing(ctrl) ? kBorderWidth : GetBorderWidth(ctrl);
}

AvSyncInsets PictureMargins(const CKorvaneCtrl& ctrl)
{
    const int border = GetBorderWidth(ctrl);
    return {.left = border, .top = GetCaptionHeight(ctrl) + border, .right = border, .bottom = border};
}

HWND GetDrawWindow(const CKorvaneCtrl& ctrl)
{
    return ctrl.display.hostWindow ? ctrl.display.hostWindow : ctrl.ControlWindow();
}

void MoveChildrenToDrawWindow(CKorvaneCtrl& ctrl)
{
    const HWND video = ctrl.display.videoWindow;
    const HWND parent = GetDrawWindow(ctrl);
    // The parent follows from hostWindow, so callers change that first. Without a video window, or
    // with the right parent already, there is nothing to move.
    if (!video || GetParent(video) == parent)
        return;
    SetParent(video, parent);
    SetBarParent(ctrl, parent);
    LayoutWindows(ctrl);
    com::Invalidate(parent);
}

void ReleaseDrawWindow(CKorvaneCtrl& ctrl)
{
    ctrl.display.hostSubclass.Unsubclass();
    // hostWindow must be cleared before the children move, or GetDrawWindow would still name the
    // old host and they would stay there.
    com::Invalidate(std::exchange(ctrl.display.hostWindow, nullptr));
    MoveChildrenToDrawWindow(ctrl);
}

void StoreVideoArea(CKorvaneCtrl& ctrl, SIZE videoWindow)
{
    const int borders = 2 * GetLayoutBorderWidth(ctrl);
    // With a border of 2 and a caption of 20, for example, a window of 640x480 leaves an area of
    // 636x456.
    ctrl.display.videoArea = SIZE{videoWindow.cx - borders, videoWindow.cy - borders - GetLayoutCaptionHeight(ctrl)};
}

void LayoutWindows(CKorvaneCtrl& ctrl, SIZE client)
{
    if (!ctrl.display.videoWindow)
        return;
    // An editor whose Layout returns true has done the placing itself, and the motion editor is
    // asked first. Otherwise the bar is resized, and only the normal control type gives up height
    // for it. The reduced height also goes into the stored video area.
    if (!ctrl.motionEditor.editor->Layout(client) && !ctrl.maskEditor.editor->Layout(client)) {
        const LONG aboveBar = ResizeBar(ctrl, client);
        if (ctrl.display.controlType == eCtrlNormal)
            client.cy = aboveBar;
        MoveWindow(ctrl.display.videoWindow, 0, 0, client.cx, client.cy, TRUE);
    }
    // In full screen the picture's area is the screen, whatever happens to this window.
    if (!ctrl.fullScreen.active)
        StoreVideoArea(ctrl, client);
    ctrl.motionEditor.editor->PlaceWindows();
    ctrl.maskEditor.editor->PlaceWindows();
    ctrl.Repaint();
    RepaintVideo(ctrl);
}

void LayoutWindows(CKorvaneCtrl& ctrl)
{
    LayoutWindows(ctrl, com::ClientSize(GetDrawWindow(ctrl)));
}

void ApplyControlType(CKorvaneCtrl& ctrl)
{
    if (!ctrl.display.videoWindow)
        return;
    // The layout comes before ShowWindow, so the video window appears at its final place.
    // SW_SHOWNA shows it without taking the activation from the host.
    LayoutWindows(ctrl);
    ctrl.motionEditor.editor->ShowPanel();
    ctrl.maskEditor.editor->ShowPanel();
    ShowBar(ctrl, ctrl.display.controlType == eCtrlNormal && !IsMotionEditMode(ctrl));
    UpdateAudioButtons(ctrl.talk, TalkReach{ctrl});
    ShowWindow(ctrl.display.videoWindow, SW_SHOWNA);
    ApplyStretch(ctrl);
    ctrl.motionEditor.editor->Read();
    ctrl.maskEditor.editor->Read();
}

void RepaintVideo(const CKorvaneCtrl& ctrl)
{
    com::Invalidate(ctrl.display.videoWindow);
}

PictureRects GetPictureRects(CKorvaneCtrl& ctrl, SIZE picture)
{
    const AvSyncInsets margins = PictureMargins(ctrl);
    const SIZE area = ctrl.display.videoArea;
    PictureRects rects{{margins.left, margins.top, margins.left + area.cx, margins.top + area.cy},
                       {0, 0, picture.cx, picture.cy},
                       false};
    // At its own size each axis is handled apart. A picture of 704x480 in an area of 640x480 loses
    // 32 columns on either side and fits exactly in height, which already sets the flag because
    // one axis is enough.
    if (!ctrl.display.stretch && !IsMotionEditMode(ctrl)) {
        auto& [to, from, centred] = rects;
        centred |= PlaceAtOwnSize(to.left, to.right, from.left, from.right);
        centred |= PlaceAtOwnSize(to.top, to.bottom, from.top, from.bottom);
    }
    // This comes last because a zoom rectangle replaces whatever source part was chosen above.
    rects.source = GetZoomRect(ctrl).value_or(rects.source);
    return rects;
}

com::Handled OnLayoutMessage(CKorvaneCtrl& ctrl, const com::Message& message)
{
    switch (message.id) {
    case WM_SIZE:
        // With a host window, its own size changes drive the layout instead. An empty size, as
        // when minimized, is skipped so that the last video area is kept.
        if (const SIZE client = SizeOf(message); !ctrl.display.hostWindow && client.cx != 0 && client.cy != 0)
            LayoutWindows(ctrl, client);
        return 0;
    case WM_SIZING: return message.lParam && KeepMinimumSize(message.wParam, *reinterpret_cast<RECT*>(message.lParam));
    case UM_VIDEO_SIZE: OnVideoSize(ctrl, {static_cast<LONG>(message.wParam), message.lParam}); return 0;
    }
    return com::kUnhandled;
}

KORVANE_GETTER(LONG, DrawHwnd, HandleToLong(display.hostWindow ? display.hostWindow : display.videoWindow.load()))

STDMETHODIMP CKorvaneCtrl::put_DrawHwnd(LONG newVal)
{
    if (newVal != 0 && IsUntrusted())
        return E_ACCESSDENIED;
    return Run([&] {
        // The old host is released before the new handle is checked, so 0 or an unsuitable handle
        // brings the children back to the control's window.
        ReleaseDrawWindow(*this);
        const auto window = static_cast<HWND>(LongToHandle(newVal));
        if (!CanHostChildren(*this, window))
            return;
        display.hostWindow = window;
        // The owner must be set before subclassing, because HostDrawWindow::OnMessage dereferences
        // it for the first message that it handles.
        display.hostSubclass.owner = this;
        display.hostSubclass.Subclass(window);
        MoveChildrenToDrawWindow(*this);
    });
}

STDMETHODIMP CKorvaneCtrl::RestoreControlHandle(LONG* plRet)
{
    return Method(plRet, [&] { ReleaseDrawWindow(*this); });
}

} // namespace korvane
