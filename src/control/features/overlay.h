// What the control draws around and over the picture: the border, the caption with its title and time, the texts for
// connecting and for sound without a picture, and the host's own text.
//
// The drawing runs on the render thread under the engine's display lock, on the AVI recorder's thread and on the window
// thread. So it never waits for another thread, and nobody calls the engine while holding the overlay lock.
#pragma once

#include "avsync/avsync_types.h"
#include "com/gdi.h"
#include "control/features/caption.h"
#include "control/korvane_ctrl.h"
#include "control/texts.h"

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

// What the overlays need of the control: the connection they tell of, the texts in its language, the picture's place
// and font, the recording and playback they show, its timers, and the windows' full screen and joystick pointer. The
// members of IKorvaneCtrl, the shell and the frame path build one around the control; it is one reference, passed by
// value, and each member reads its field as it stands.
class OverlayReach {
public:
    explicit OverlayReach(CKorvaneCtrl& ctrl) : ctrl_(ctrl) {}

    const struct ConnectionState& Connection() const;
    CaptionReach Caption() const;
    bool Closing() const;
    LCID Locale() const;
    std::wstring LangText(Text id) const;
    // "Connecting to" the server's host.
    std::wstring ConnectingToHostText() const;
    HFONT CaptionFont() const;
    int BorderWidth() const;
    int CaptionHeight() const;
    AvSyncInsets PictureMargins() const;
    HWND VideoWindow() const;
    EControlType ControlType() const;
    uint32_t PlaybackDuration() const;
    bool IsStoreRecording() const;
    bool IsTalking() const;
    WindowsFace& Windows() const;
    bool PostCtrlMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
    void StartTimer(TimerId timer, UINT milliseconds) const;
    void StopTimer(TimerId timer) const;

private:
    CKorvaneCtrl& ctrl_;
};

void DrawVideoOverlays(OverlayState& overlay, OverlayReach reach, const TAvSyncDrawInfo& info);
// Whether DrawVideoOverlays would draw over a picture, not only in the margins around it.
bool DrawsOverVideo(OverlayState& overlay, OverlayReach reach);
// The border, the caption and the status texts alone, for a border and a caption of these sizes.
void DrawStatusOverlay(OverlayState& overlay, OverlayReach reach, const TAvSyncDrawInfo& info, int border, int caption);
// The transport, the media and the audio mode of a 456K server, in the corner that the bar leaves free.
void DrawPanelStatusText(OverlayReach reach, HDC dc, const RECT& client);

// Any thread.
void SetServerText(OverlayState& overlay, std::string_view text);
void StopConnectingAnimation(OverlayState& overlay);

// Window thread.
void ResetOverlays(OverlayState& overlay);
void StartConnectingAnimation(OverlayState& overlay, OverlayReach reach);

MessageHandler OnOverlayMessage;

} // namespace korvane
