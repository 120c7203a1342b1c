// What the control draws around and over the picture: the border, the caption with its title and time, the texts for
// connecting and for sound without a picture, and the host's own text.
//
// The drawing runs on the render thread under the engine's display lock, on the AVI recorder's thread and on the window
// thread. So it never waits for another thread, and nobody calls the engine while holding the overlay lock.
#pragma once

#include "avsync/avsync_types.h"
#include "com/gdi.h"
#include "control/korvane_ctrl.h"

namespace korvane {

// The text that wanders over the window while there is sound but no picture.
struct WanderingText {
    bool started = false;
    POINT position{};
    POINT step{17, 13};
    uint32_t movedAt = 0;
};

struct HostText {
    std::wstring text;
    GdiObject<HFONT> font;
    POINT position{}; // from the picture's top-left corner
    COLORREF color = 0;
    COLORREF outline = 0;
};

struct OverlayState {
    std::atomic<LONG> titleBarColor{RGB(0, 0, 0)};
    std::atomic<LONG> titleTextColor{RGB(255, 255, 255)};
    std::atomic<LONG> leftTitleSpace{2};
    std::atomic<LONG> rightTitleSpace{2};
    std::atomic<bool> hideConnectIp{false};
    std::atomic<bool> userDateFormat{false};
    std::atomic<EDisplayTimeFormat> timeFormat{eTimeFmtNormal};

    std::atomic<bool> animating{false};
    uint32_t animationStep = 0;

    CritSec lock; // guards the next three
    std::wstring serverText;
    WanderingText wandering;
    HostText hostText;
};

void DrawVideoOverlays(CKorvaneCtrl& ctrl, const TAvSyncDrawInfo& info);
// Whether DrawVideoOverlays would draw over a picture, not only in the margins around it.
bool DrawsOverVideo(CKorvaneCtrl& ctrl);
// The border, the caption and the status texts alone, for a border and a caption of these sizes.
void DrawStatusOverlay(CKorvaneCtrl& ctrl, const TAvSyncDrawInfo& info, int border, int caption);
// The transport, the media and the audio mode of a 456K server, in the corner that the bar leaves free.
void DrawPanelStatusText(CKorvaneCtrl& ctrl, HDC dc, const RECT& client);

// Any thread.
void SetServerText(CKorvaneCtrl& ctrl, std::string_view text);
void StopConnectingAnimation(CKorvaneCtrl& ctrl);

// Window thread.
void ResetOverlays(CKorvaneCtrl& ctrl);
void StartConnectingAnimation(CKorvaneCtrl& ctrl);

MessageHandler OnOverlayMessage;

} // namespace korvane
