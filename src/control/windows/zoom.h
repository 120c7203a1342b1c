// Digital zoom as the rest of the control sees it. Window thread only.
#pragma once

#include "control/korvane_ctrl.h"
#include "control/windows/geometry/zoom_map.h"

namespace korvane {

struct ZoomState {
    std::atomic<bool> enabled{false};
    std::atomic<bool> userMayDisable{true};
    std::atomic<LONG> factor{kNoZoom};
    std::atomic<LONG> maxFactor{400};
    std::atomic<LONG> x{0};
    std::atomic<LONG> y{0};
};

// At the window's creation, after the bar's.
void InitDigitalZoom(CKorvaneCtrl& ctrl);
void SetZoomVideoSize(CKorvaneCtrl& ctrl, SIZE picture);
// The corners of the part of the picture that is shown; nothing while the zoom is off.
std::optional<RECT> GetZoomRect(CKorvaneCtrl& ctrl);

MessageHandler OnZoomMessage;

} // namespace korvane
