// Full-screen mode: the engine draws into a black window that covers the primary screen, and two hooks watch the whole
// desktop's keys and clicks. One control of the process at a time. Window thread only.
#pragma once

#include "control/korvane_ctrl.h"

namespace korvane {

struct FullScreenState {
    std::atomic<bool> stretch{true};
    std::atomic<bool> active{false};
    SIZE margins{}; // of the black bars beside and above the picture
    std::shared_ptr<class CFullScreenWndCtrl> window;
};

// Null until full screen has been entered.
HWND GetFullScreenWindow(const CKorvaneCtrl& ctrl);
// When the picture's size has changed.
void FitFullScreenPicture(CKorvaneCtrl& ctrl);
// When the control's window is destroyed, while the channel still exists.
void DestroyFullScreen(CKorvaneCtrl& ctrl);

MessageHandler OnFullScreenMessage;

} // namespace korvane
