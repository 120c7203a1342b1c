// How the picture is shown, and how the window is divided between caption, border, picture, bar and editors.
// Layout runs on the window thread; the render thread reads the atomics.
#pragma once

#include "avsync/avsync_types.h"
#include "control/korvane_ctrl.h"

namespace korvane {

inline constexpr int kCaptionHeight = 20;
inline constexpr int kBorderWidth = 5;
inline constexpr int kBarHeight = 36;
inline constexpr int kPanelStatusWidth = 100; // what the bar leaves free for the status of a 456K server

// The host's window given as DrawHwnd, subclassed so that the control follows its size.
class HostDrawWindow final : public com::Window {
public:
    CKorvaneCtrl* owner = nullptr;

private:
    com::Handled OnMessage(const com::Message& message) override;
};

struct DisplayState {
    std::atomic<bool> displayOn{true};
    std::atomic<bool> stretch{true};
    std::atomic<bool> deblocking{false};
    std::atomic<bool> deinterlace{false};
    std::atomic<bool> antiTearing{true};
    std::atomic<bool> motionFrames{true};
    std::atomic<bool> keepLastImage{false};
    std::atomic<LONG> displayPeriod{0};
    std::atomic<LONG> jpegQuality{30};
    std::atomic<bool> forceGdi{false};
    std::atomic<bool> forceNonYuv{false};
    std::atomic<bool> gdiUseStretchBlt{false};
    std::atomic<bool> ddrawOnePass{false};
    std::atomic<bool> ignoreBorder{false};
    std::atomic<bool> ignoreCaption{false};
    std::atomic<EControlType> controlType{eCtrlNormal};

    std::atomic<HWND> videoWindow{nullptr}; // the child that the engine draws into
    HWND hostWindow = nullptr;
    HostDrawWindow hostSubclass;

    SIZE designSize{-1, -1};
    std::atomic<SIZE> videoArea{SIZE{-1, -1}};       // what the caption and the border leave for the picture
    std::atomic<SIZE> pictureSize{SIZE{352, 240}};   // of the last decoded picture
    std::atomic<SIZE> referenceSize{SIZE{352, 240}}; // the server's coordinate space for that picture
};

// As IgnoreCaption and IgnoreBorder have them.
int GetCaptionHeight(const CKorvaneCtrl& ctrl);
int GetBorderWidth(const CKorvaneCtrl& ctrl);
// For the video area, which always leaves room for both in the editors.
int GetLayoutCaptionHeight(const CKorvaneCtrl& ctrl);
int GetLayoutBorderWidth(const CKorvaneCtrl& ctrl);
AvSyncInsets PictureMargins(const CKorvaneCtrl& ctrl);

// The parent of the video window and the bar: DrawHwnd when it is set, else the control's window.
HWND GetDrawWindow(const CKorvaneCtrl& ctrl);
// Takes the children back from DrawHwnd and lets go of it.
void ReleaseDrawWindow(CKorvaneCtrl& ctrl);
void MoveChildrenToDrawWindow(CKorvaneCtrl& ctrl);

void LayoutWindows(CKorvaneCtrl& ctrl, SIZE client);
// For the draw window's present size.
void LayoutWindows(CKorvaneCtrl& ctrl);
void StoreVideoArea(CKorvaneCtrl& ctrl, SIZE videoWindow);
// Shows the bar or an editor, as ControlType and MDEditMode have it.
void ApplyControlType(CKorvaneCtrl& ctrl);

// Any thread.
void RepaintVideo(const CKorvaneCtrl& ctrl);

// Where the picture is in the video window, and which part of it shows there. Both are given by their corners.
struct PictureRects {
    RECT destination;
    RECT source;
    bool centred;
};
PictureRects GetPictureRects(CKorvaneCtrl& ctrl, SIZE picture);

// Send the properties to the channel: all of them, or the margins, or the stretching.
void ApplyDisplayOptions(CKorvaneCtrl& ctrl);
void ApplyMargins(CKorvaneCtrl& ctrl);
void ApplyStretch(CKorvaneCtrl& ctrl);

LONG ClampJpegQuality(LONG quality);

MessageHandler OnLayoutMessage;

} // namespace korvane
